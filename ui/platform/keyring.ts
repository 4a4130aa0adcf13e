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

/** What the host's refresh exchange gives: the answer's status, and the access token once the new refresh token is stored. */
export interface RefreshExchange {
  status: number;
  access?: string;
}

export interface RefreshExchangeOptions {
  deviceLabel: string;
  /** Bounds the establishing of the connection, in ms. */
  connectTimeout: number;
  /** Also delete the stored token when it gets no new one (refused, or the cloud unreachable). */
  dropRefusedToken: boolean;
}

/**
 * Has the host exchange the stored refresh token at `url` and store the new
 * one as soon as the answer arrives, whether or not this page is still
 * there to read it. Null when no refresh token is stored (nothing is sent).
 * Rejects with the keyring's or the HTTP service's text.
 */
export function keyringExchangeRefresh(url: string, options: RefreshExchangeOptions): Promise<RefreshExchange | null> {
  return invoke<RefreshExchange | null>("keyring_exchange_refresh", { url, ...options });
}
