// The exchange of the stored refresh token for a new pair of tokens, one at
// a time: callers that ask while an exchange runs share its outcome.

import { tokenStorage, type AuthSession } from "../auth/tokenStorage";
import { getApiBaseUrl } from "../config";
import { CLIENT_PLATFORM, getClientInfo } from "./clientInfo";
import { httpFetch } from "./transport";

let refreshInFlight: Promise<string | null> | null = null;

function isSession(value: unknown): value is AuthSession {
  const { access, refresh } = (value ?? {}) as Partial<Record<keyof AuthSession, unknown>>;
  return typeof access === "string" && access !== "" && typeof refresh === "string" && refresh !== "";
}

async function exchangeRefreshToken(): Promise<string | null> {
  try {
    const refresh = await tokenStorage.getRefresh();
    if (!refresh) return null;
    const response = await httpFetch(`${getApiBaseUrl()}/api/auth/refresh`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Client-Platform": CLIENT_PLATFORM },
      body: JSON.stringify({ refresh, ...(await getClientInfo()) }),
    });
    const text = await response.text();
    if (!response.ok) return null;
    const session: unknown = JSON.parse(text);
    if (!isSession(session)) return null;
    await tokenStorage.setSession(session);
    return session.access;
  } catch {
    // No answer, an unreadable one or a refused store: no new token.
    return null;
  }
}

/**
 * A new access token from the stored refresh token (stored with its new
 * refresh token), or null when there is no stored token or the exchange
 * fails for any reason. Never rejects and never deletes the stored tokens.
 */
export function refreshAccessToken(): Promise<string | null> {
  if (refreshInFlight) return refreshInFlight;
  const exchange = exchangeRefreshToken();
  refreshInFlight = exchange;
  void exchange.then(() => {
    if (refreshInFlight === exchange) refreshInFlight = null;
  });
  return exchange;
}
