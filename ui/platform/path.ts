// The host's path service.
import { invoke } from "./bridge";

/** Joins path parts with "/", resolving "." and ".."; an absolute part restarts the path. */
export function join(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}

/** The application data folder (absolute, without a trailing "/"). */
export function appDataDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: "AppData" });
}

/** The application configuration folder: the same folder as `appDataDir`. */
export function appConfigDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: "AppConfig" });
}
