// The host's file dialogs and message box. A file picked in `open` or `save`
// may then be used with the file system service until the program ends.
import { invoke } from "./bridge";

export interface DialogFilter {
  /** "Images" */
  name: string;
  /** Without the dot: ["jpg", "png"]. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  /** Pick folders instead of files. */
  directory?: boolean;
  /** With `directory`: the folder's whole tree becomes usable, not only its direct entries. */
  recursive?: boolean;
  /** A folder to start in, or a file to preselect. */
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  /** A proposed file name, or a path with folder and name. */
  defaultPath?: string;
}

export interface MessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
}

/** The picked path(s), or null when the dialog was closed without a choice. */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

/** The chosen path, or null when the dialog was closed without a choice. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

/** Shows a modal message box; resolves once it is shown, not when it is closed. */
export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke("plugin:dialog|message", { message: text, options });
}
