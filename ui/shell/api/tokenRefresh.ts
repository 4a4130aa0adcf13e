// The exchange of the stored refresh token for a new pair of tokens, one at
// a time: callers that ask while an exchange runs share its outcome.

import { isDesktopRuntime } from "../../platform/bridge";
import { keyringExchangeRefresh } from "../../platform/keyring";
import { tokenStorage, type AuthSession } from "../auth/tokenStorage";
import { getApiBaseUrl } from "../config";
import { CLIENT_PLATFORM, getClientInfo } from "./clientInfo";
import { DEFAULT_TIMEOUT_MS, httpFetch } from "./transport";

// The exchange under way and the sign-in session it was started for.
let refreshInFlight: { session: number; exchange: Promise<string | null> } | null = null;

function isSession(value: unknown): value is AuthSession {
  const { access, refresh } = (value ?? {}) as Partial<Record<keyof AuthSession, unknown>>;
  return typeof access === "string" && access !== "" && typeof refresh === "string" && refresh !== "";
}

// In the desktop program the host sends the exchange and stores the new
// refresh token as soon as the answer arrives (and, asked to, deletes a
// refused one): the cloud retires the old token when it answers, so an
// answer lost to a page reload would leave a dead token stored and sign the
// user out at the next start. A page that goes away meanwhile rejects here
// without having learnt anything, and so decides nothing.
// The access token of an answer that arrives after its session ended (a
// sign-out, another sign-in) is dropped; the host, for its part, stores the
// new refresh token only over the one it exchanged.
async function exchangeInHost(url: string, dropRefusedToken: boolean, session: number): Promise<string | null> {
  // Read first: the first read of a run moves a token out of the older vault.
  if (!(await tokenStorage.getRefresh())) return null;
  const { device_label } = await getClientInfo();
  const exchange = await keyringExchangeRefresh(url, { deviceLabel: device_label, connectTimeout: DEFAULT_TIMEOUT_MS, dropRefusedToken });
  if (!exchange?.access) return null;
  return tokenStorage.setAccess(exchange.access, session) ? exchange.access : null;
}

async function exchangeInBrowser(url: string, of: number): Promise<string | null> {
  const refresh = await tokenStorage.getRefresh();
  if (!refresh) return null;
  const response = await httpFetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Client-Platform": CLIENT_PLATFORM },
    body: JSON.stringify({ refresh, ...(await getClientInfo()) }),
  });
  const text = await response.text();
  if (!response.ok) return null;
  const session: unknown = JSON.parse(text);
  if (!isSession(session)) return null;
  return (await tokenStorage.renewSession(of, session)) ? session.access : null;
}

async function exchangeRefreshToken(dropRefusedToken: boolean, session: number): Promise<string | null> {
  const url = `${getApiBaseUrl()}/api/auth/refresh`;
  // A sign-in kept for this run only is not in the credential store, where the host looks.
  if (isDesktopRuntime() && !tokenStorage.isKeptForThisRunOnly()) return exchangeInHost(url, dropRefusedToken, session).catch(() => null);
  // No answer, an unreadable one or a refused store: no new token.
  const access = await exchangeInBrowser(url, session).catch(() => null);
  if (!access && dropRefusedToken && tokenStorage.currentSession() === session) await tokenStorage.clear();
  return access;
}

/** Shares the exchange under way with callers of the same session; a new session starts its own. */
function singleFlight(start: (session: number) => Promise<string | null>): Promise<string | null> {
  const session = tokenStorage.currentSession();
  if (refreshInFlight?.session === session) return refreshInFlight.exchange;
  const flight = { session, exchange: start(session) };
  refreshInFlight = flight;
  void flight.exchange.then(() => {
    if (refreshInFlight === flight) refreshInFlight = null;
  });
  return flight.exchange;
}

/**
 * A new access token from the stored refresh token (stored with its new
 * refresh token), or null when there is no stored token, the exchange fails
 * for any reason, or session `of` (by default the current one) ended before
 * the call or before the answer came. Never rejects and never deletes the
 * stored tokens.
 */
export function refreshAccessToken(of: number = tokenStorage.currentSession()): Promise<string | null> {
  // A caller of an ended session (a request started before a sign-out or
  // another sign-in) gets nothing: the current session's token is not its own.
  if (of !== tokenStorage.currentSession()) return Promise.resolve(null);
  return singleFlight((session) => exchangeRefreshToken(false, session));
}

/**
 * The start-up's exchange: like `refreshAccessToken`, except that a stored
 * token that gets no new one (refused, or the cloud unreachable) is deleted,
 * so that the next start asks for the password. Never rejects.
 */
export function restoreAccessToken(): Promise<string | null> {
  return singleFlight((session) => exchangeRefreshToken(true, session));
}
