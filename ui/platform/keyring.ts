// The refresh-token entry of the credential store, through the host's three
// native commands. Each rejects with the host's text, which begins
// "keyring init failed: ", "keyring read failed: ", "keyring write failed: "
// or "keyring delete failed: ".
import { invoke } from "./bridge";

/** The stored refresh token, or null when none is stored. */
export function keyringGetRefresh(): Promise<string | null> {
  return invoke<string | null>("keyring_get_refresh");
}

/** Stores the refresh token (at most 1,280 UTF-16 code units), replacing any earlier one. */
export async function keyringSetRefresh(value: string): Promise<void> {
  await invoke<null>("keyring_set_refresh", { value });
}

/** Deletes the stored refresh token; resolves also when none is stored. */
export async function keyringDeleteRefresh(): Promise<void> {
  await invoke<null>("keyring_delete_refresh");
}
