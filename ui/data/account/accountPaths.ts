// Where each account's folder and database lie, relative to the application
// configuration folder, and the folders of the bound account.

import { getDataHost } from "../db/dataHost";

const NO_ACCOUNT_STORAGE = "Aucun compte connecté : stockage local indisponible.";

/** Ids that are safe as one folder-name segment. */
const SAFE_USER_ID = /^[A-Za-z0-9_-]{1,128}$/;

/** The six subfolders of an account folder, in creation order. */
export const ACCOUNT_SUBFOLDERS = ["photos", "reports", "covers", "cache", "cache/pdf-images", "sync"] as const;

/**
 * The user id as text, checked: it becomes a folder and file name, so only
 * letters, digits, "_" and "-" (1 to 128) are accepted; anything else fails.
 */
export function checkedUserId(userId: string | number): string {
  const text = String(userId);
  if (!SAFE_USER_ID.test(text)) throw new Error("Identifiant d'utilisateur invalide pour le dossier local du compte.");
  return text;
}

export function accountFolderName(userId: string | number): string {
  return `u${checkedUserId(userId)}`;
}

export function accountDirRelative(userId: string | number): string {
  return `accounts/${accountFolderName(userId)}`;
}

export function accountDbFileName(userId: string | number): string {
  return `corvalinde-desktop-u${checkedUserId(userId)}.db`;
}

export function accountDbRelativePath(userId: string | number): string {
  return `${accountDirRelative(userId)}/${accountDbFileName(userId)}`;
}

/** The absolute account folder: the path service's join of the configuration folder, "accounts" and the folder name. */
export async function accountDirAbsolute(userId: string | number): Promise<string> {
  const host = getDataHost();
  return host.joinPath(await host.configDir(), "accounts", accountFolderName(userId));
}

let boundFolders: { absolute: string; relative: string } | null = null;

function bound(): { absolute: string; relative: string } {
  if (!boundFolders) throw new Error(NO_ACCOUNT_STORAGE);
  return boundFolders;
}

/**
 * The account-relative path with its leading slashes removed and "\\" as
 * "/". Fails when a segment is ".", ".." or empty (a trailing "/" aside):
 * such a path, often built from an id or a stored value, could leave the
 * account folder or name another file than meant.
 */
function accountRelative(path: string): string {
  const relative = path.replace(/\\/g, "/").replace(/^\/+/, "");
  const segments = relative.split("/");
  const unsafe = (segment: string, index: number) => segment === "." || segment === ".." || (segment === "" && index < segments.length - 1);
  if (segments.some(unsafe)) {
    throw new Error(`Chemin invalide dans le dossier du compte : ${path}`);
  }
  return relative;
}

export function getAccountRootAbsolute(): string {
  return bound().absolute;
}

export function getAccountRootRelative(): string {
  return bound().relative;
}

/** The bound account folder (relative to the configuration folder), "/", the account-relative path. */
export function accountConfigPath(path: string): string {
  return `${bound().relative}/${accountRelative(path)}`;
}

/** The bound absolute account folder without trailing separators, "/", the account-relative path. */
export function accountAbsolutePath(path: string): string {
  return `${bound().absolute.replace(/[/\\]+$/, "")}/${accountRelative(path)}`;
}

/**
 * Creates "accounts", the account folder and its six subfolders (existing
 * ones are fine) in one call of the host, remembers them as the bound
 * folders and yields the absolute folder. Fails with the host's error.
 */
export async function prepareAccountFolders(userId: string | number): Promise<string> {
  const databasePath = await ensureAccountDbDirs(userId, ACCOUNT_SUBFOLDERS);
  const absolute = databasePath.slice(0, databasePath.length - accountDbFileName(userId).length).replace(/[/\\]+$/, "");
  boundFolders = { absolute, relative: accountDirRelative(userId) };
  return absolute;
}

/** Forgets the bound folders. */
export function clearAccountFolders(): void {
  boundFolders = null;
}

/**
 * Creates "accounts", the account folder (the database's parents) and the
 * given subfolders of the account folder through the host; yields the
 * database file's absolute path. Fails with the host's error.
 */
export async function ensureAccountDbDirs(userId: string | number, subfolders: readonly string[] = []): Promise<string> {
  const relativeDbPath = accountDbRelativePath(userId);
  return getDataHost().command<string>("ensure_account_db_dirs", subfolders.length > 0 ? { relativeDbPath, subfolders } : { relativeDbPath });
}

/** True when the database file exists; a failing call counts as absent. */
export async function accountDbFileExists(userId: string | number): Promise<boolean> {
  try {
    return await getDataHost().exists(accountDbRelativePath(userId));
  } catch {
    return false;
  }
}
