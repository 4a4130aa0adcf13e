// Sessions and tokens of the fake cloud. A sign-in opens a session; the session holds one
// live refresh token, which every refresh replaces (rotation: the old one stops working at
// once), and any number of access tokens, each valid until it expires. Sign-out ends the
// session and with it all its tokens.
import { randomBytes } from "node:crypto";

/** Default lifetimes; tests shorten them through the config control. */
export const DEFAULT_ACCESS_TTL_MS = 15 * 60 * 1000;
export const DEFAULT_REFRESH_TTL_MS = 30 * 24 * 60 * 60 * 1000;

function newToken(prefix) {
  return `${prefix}_${randomBytes(24).toString("base64url")}`;
}

export class TokenStore {
  #config;
  #sessions = new Map(); // session id -> { id, userId, deviceLabel, refresh }
  #access = new Map(); // access token -> { sessionId, expiresAt }
  #refresh = new Map(); // refresh token -> { sessionId, expiresAt }
  #nextSession = 1;

  /** `config` is read at each issue, so lifetime changes apply to the next tokens. */
  constructor(config) {
    this.#config = config;
  }

  /** Opens a session for a user and gives its first { access, refresh }. */
  openSession(userId, deviceLabel, now = Date.now()) {
    const session = { id: this.#nextSession++, userId, deviceLabel, refresh: null };
    this.#sessions.set(session.id, session);
    return this.#issue(session, now);
  }

  /**
   * Exchanges a refresh token for a new { access, refresh } of the same session; the given
   * refresh token stops working. Gives { tokens, session } or { error } when the token is
   * unknown, already used, revoked or expired.
   */
  rotate(refreshToken, deviceLabel, now = Date.now()) {
    const entry = this.#refresh.get(refreshToken);
    if (!entry) return { error: "unknown or already used refresh token" };
    this.#refresh.delete(refreshToken);
    const session = this.#sessions.get(entry.sessionId);
    if (!session) return { error: "session ended" };
    if (entry.expiresAt <= now) return { error: "refresh token expired" };
    session.deviceLabel = deviceLabel;
    return { tokens: this.#issue(session, now), session };
  }

  /** Gives { userId, sessionId } for a live access token, else { error } ("invalid" or "expired"). */
  authenticate(accessToken, now = Date.now()) {
    const entry = this.#access.get(accessToken);
    if (!entry || !this.#sessions.has(entry.sessionId)) return { error: "invalid" };
    if (entry.expiresAt <= now) return { error: "expired" };
    return { userId: this.#sessions.get(entry.sessionId).userId, sessionId: entry.sessionId };
  }

  /** The session that this refresh token belongs to, or null. */
  sessionOfRefresh(refreshToken) {
    const entry = this.#refresh.get(refreshToken);
    return entry ? this.#sessions.get(entry.sessionId) ?? null : null;
  }

  /** Ends a session: its refresh token and every access token stop working. */
  endSession(sessionId) {
    const session = this.#sessions.get(sessionId);
    if (!session) return;
    this.#refresh.delete(session.refresh);
    for (const [token, entry] of this.#access) if (entry.sessionId === sessionId) this.#access.delete(token);
    this.#sessions.delete(sessionId);
  }

  /** Makes every access token expired now; gives how many there were. */
  expireAllAccess() {
    for (const entry of this.#access.values()) entry.expiresAt = 0;
    return this.#access.size;
  }

  /** Ends every session (of one user when `userId` is given); gives how many ended. */
  endSessions(userId = null) {
    const ids = [...this.#sessions.values()].filter((s) => userId === null || s.userId === userId).map((s) => s.id);
    for (const id of ids) this.endSession(id);
    return ids.length;
  }

  /** The live sessions { id, userId, deviceLabel }. */
  sessions() {
    return [...this.#sessions.values()].map(({ id, userId, deviceLabel }) => ({ id, userId, deviceLabel }));
  }

  #issue(session, now) {
    const access = newToken("fca");
    const refresh = newToken("fcr");
    this.#access.set(access, { sessionId: session.id, expiresAt: now + this.#config.accessTtlMs });
    this.#refresh.delete(session.refresh);
    this.#refresh.set(refresh, { sessionId: session.id, expiresAt: now + this.#config.refreshTtlMs });
    session.refresh = refresh;
    return { access, refresh };
  }
}
