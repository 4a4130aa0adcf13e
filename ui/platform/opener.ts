// The host's opener: addresses and files handed to the desktop's default programs.
import { invoke } from "./bridge";

/** Opens a mailto:, tel:, http: or https: address; others reject with "Not allowed to open url <url>". */
export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}

/** Opens a file of the application data folder; others reject with "Not allowed to open path <path>". */
export async function openPath(path: string): Promise<void> {
  await invoke("plugin:opener|open_path", { path });
}

/** Shows an existing file or folder selected in the file manager. */
export async function revealItemInDir(path: string): Promise<void> {
  await invoke("plugin:opener|reveal_item_in_dir", { path });
}
