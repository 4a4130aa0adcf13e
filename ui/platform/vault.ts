// The host's encrypted vault ("plugin:vault|..."): a vault file opened with a
// pass phrase, holding clients, each a store of records (key -> bytes).
// The host opens only the program's own vault file; every call rejects with
// the host's error text.
//
//   const vault = await openVault(path, passPhrase);
//   const client = await vault.loadClient("corvalinde_auth").catch(() => vault.createClient("corvalinde_auth"));
//   const bytes = await client.get("cv_refresh_token");   // Uint8Array | null
//   await client.remove("cv_refresh_token");
//   await vault.save();
import { invoke } from "./bridge";

const op = (name: string) => `plugin:vault|${name}`;

/** One client's record store of an opened vault. */
export interface VaultClient {
  readonly name: string;
  /** The record's bytes, or null when the record does not exist. */
  get(key: string): Promise<Uint8Array | null>;
  /** Creates or replaces a record (kept in memory until the vault is saved). */
  insert(key: string, value: Uint8Array): Promise<void>;
  /** Removes a record; an absent record is no error. */
  remove(key: string): Promise<void>;
}

/** An opened vault file. */
export interface Vault {
  readonly path: string;
  /** The existing client; rejects ("client not found: ...") when the vault has none of that name. */
  loadClient(name: string): Promise<VaultClient>;
  /** Creates the client (an existing one is kept) and gives it. */
  createClient(name: string): Promise<VaultClient>;
  /** Writes the vault file (atomically). */
  save(): Promise<void>;
}

function clientOf(snapshotPath: string, client: string): VaultClient {
  return {
    name: client,
    async get(key) {
      const bytes = await invoke<number[] | null>(op("get_store_record"), { snapshotPath, client, key });
      return bytes === null ? null : Uint8Array.from(bytes);
    },
    async insert(key, value) {
      await invoke<null>(op("save_store_record"), { snapshotPath, client, key, value: Array.from(value) });
    },
    async remove(key) {
      await invoke<null>(op("remove_store_record"), { snapshotPath, client, key });
    },
  };
}

/**
 * Opens the vault file at `snapshotPath` with `password`; a missing file gives
 * an empty vault that is written only by save(). Rejects on a wrong pass
 * phrase, a damaged file or a lost salt file.
 */
export async function openVault(snapshotPath: string, password: string): Promise<Vault> {
  await invoke<null>(op("initialize"), { snapshotPath, password });
  return {
    path: snapshotPath,
    async loadClient(name) {
      await invoke<null>(op("load_client"), { snapshotPath, client: name });
      return clientOf(snapshotPath, name);
    },
    async createClient(name) {
      await invoke<null>(op("create_client"), { snapshotPath, client: name });
      return clientOf(snapshotPath, name);
    },
    async save() {
      await invoke<null>(op("save"), { snapshotPath });
    },
  };
}
