// The host's OS information service.
import { invoke } from "./bridge";

/** The computer's host name (may be empty). */
export function hostname(): Promise<string> {
  return invoke<string>("plugin:os|hostname");
}
