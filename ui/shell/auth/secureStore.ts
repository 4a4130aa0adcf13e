// The older encrypted vault: where earlier versions kept the refresh token,
// still a small store of secret texts. It lies beside the application data
// folder, named after it followed by "vault.hold", and every installation
// wrote it with the same pass phrase, which is a setting of the program
// (config/legacy_vault.json), not of the user.

import legacyVault from "../../../config/legacy_vault.json";
import { keyringGetRefresh, keyringSetRefresh } from "../../platform/keyring";
import { appDataDir } from "../../platform/path";
import { openVault, type Vault, type VaultClient } from "../../platform/vault";

const VAULT_CLIENT = "corvalinde_auth";
const LEGACY_REFRESH_KEY = "cv_refresh_token";

export interface SecureStoreHandle {
  vault: Vault;
  client: VaultClient;
}

let handle: SecureStoreHandle | null = null;
let legacyMoveDone = false;

/** Opens the vault file beside the application data folder `folder`. */
async function openVaultIn(folder: Promise<string>): Promise<Vault> {
  return openVault(`${await folder}vault.hold`, legacyVault.passPhrase);
}

/**
 * The older vault, opened once per run (a missing file gives an empty vault
 * that nothing writes until a save). Rejects when the file cannot be opened
 * (another pass phrase, a lost salt file, a damaged file), and the next call
 * tries again.
 */
export async function openSecureStore(folder: Promise<string> = appDataDir()): Promise<SecureStoreHandle> {
  if (handle) return handle;
  const vault = await openVaultIn(folder);
  const client = await vault.loadClient(VAULT_CLIENT).catch(() => vault.createClient(VAULT_CLIENT));
  handle = { vault, client };
  return handle;
}

/**
 * The record's text, or null when the record does not exist; the vault is
 * opened in the application-data folder `folder` when it is not open yet.
 * A read creates nothing: a vault without the program's client (that of a
 * machine where no earlier version kept a token) holds no record, and
 * saying so takes two calls to the host rather than four, at every start
 * that shows the sign-in form.
 */
export async function secureStoreGet(key: string, folder?: Promise<string>): Promise<string | null> {
  if (!handle) {
    const vault = await openVaultIn(folder ?? appDataDir());
    const client = await vault.loadClient(VAULT_CLIENT).catch(() => null);
    if (!client) return null;
    handle = { vault, client };
  }
  const bytes = await handle.client.get(key);
  return bytes === null ? null : new TextDecoder().decode(bytes);
}

/** Writes the record (created or replaced), then saves the vault file. */
export async function secureStoreSet(key: string, value: string): Promise<void> {
  const { vault, client } = await openSecureStore();
  await client.insert(key, new TextEncoder().encode(value));
  await vault.save();
}

/** Removes the record and saves the vault file; does nothing when the vault cannot be opened. */
export async function secureStoreRemove(key: string): Promise<void> {
  let opened: SecureStoreHandle;
  try {
    opened = await openSecureStore();
  } catch {
    return;
  }
  await opened.client.remove(key);
  await opened.vault.save();
}

/**
 * Moves a refresh token left in the older vault into the credential store,
 * at most once per run; the vault is not opened when the store already
 * holds a token. A failure leaves the move to be done again at the next call.
 * Resolves with the credential store's token as the move leaves it (read
 * just now, or the one moved), or undefined when the move was done earlier
 * in the run and the store was not asked.
 */
export async function migrateLegacyRefreshToken(): Promise<string | null | undefined> {
  if (legacyMoveDone) return undefined;
  // The vault's folder is asked alongside the credential store (asking it
  // opens nothing), so that a store without a token does not wait one more
  // round trip before the vault is opened.
  const folder = handle ? undefined : appDataDir();
  folder?.catch(() => undefined);
  const stored = await keyringGetRefresh();
  if (stored) {
    legacyMoveDone = true;
    return stored;
  }
  const legacy = await secureStoreGet(LEGACY_REFRESH_KEY, folder);
  if (legacy) {
    await keyringSetRefresh(legacy);
    await secureStoreRemove(LEGACY_REFRESH_KEY);
  }
  legacyMoveDone = true;
  return legacy || null;
}
