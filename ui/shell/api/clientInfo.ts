// How this computer introduces itself to the cloud service.

import { isDesktopRuntime } from "../../platform/bridge";
import { hostname } from "../../platform/os";

/** The value of the header "X-Client-Platform" and of the body key client_platform. */
export const CLIENT_PLATFORM = "desktop";

/**
 * The label under which the cloud service lists this computer's sign-in:
 * "PC " and the host name; "PC Linux" when the name is empty or cannot be
 * read; "Navigateur (dev)" outside the desktop program. Never fails.
 */
export async function getDeviceLabel(): Promise<string> {
  if (!isDesktopRuntime()) return "Navigateur (dev)";
  try {
    const name = (await hostname()).trim();
    return name === "" ? "PC Linux" : `PC ${name}`;
  } catch {
    return "PC Linux";
  }
}

export interface ClientInfo {
  client_platform: typeof CLIENT_PLATFORM;
  device_label: string;
}

/** What the sign-in and the token refresh add to their bodies. */
export async function getClientInfo(): Promise<ClientInfo> {
  return { client_platform: CLIENT_PLATFORM, device_label: await getDeviceLabel() };
}
