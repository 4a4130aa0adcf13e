// Accounts of the fake cloud: users, their passwords (hashed), e-mail verification and
// account deletion requests. Everything lives in memory.
import { createHash, randomBytes, timingSafeEqual } from "node:crypto";

/** The withdrawal period between a deletion request and its purge. */
export const DELETION_WITHDRAWAL_MS = 7 * 24 * 60 * 60 * 1000;

const ROLES = ["owner", "admin", "member"];

function hashPassword(password, salt) {
  return createHash("sha256").update(salt).update(password, "utf8").digest();
}

/** E-mail addresses match without regard to case; spaces are not removed (the client trims). */
function emailKey(email) {
  return email.toLowerCase();
}

export class AccountStore {
  #byId = new Map();
  #nextId = 1;

  /**
   * Adds an account from a seed record { email, password, verified?, id?, first_name?, last_name?,
   * organization_id?, role?, deletion? }. Gives { account } or { error } (bad field, e-mail or id taken).
   */
  add(seed) {
    const problem = checkSeed(seed);
    if (problem) return { error: problem };
    if (this.findByEmail(seed.email)) return { error: `email already seeded: ${seed.email}`, conflict: true };
    const id = seed.id ?? this.#nextId;
    if (this.#byId.has(id)) return { error: `id already seeded: ${id}`, conflict: true };
    this.#nextId = Math.max(this.#nextId, id + 1);
    const salt = randomBytes(16);
    const account = {
      id,
      email: seed.email,
      first_name: seed.first_name ?? null,
      last_name: seed.last_name ?? null,
      organization_id: seed.organization_id === undefined ? 1 : seed.organization_id,
      role: seed.role ?? "owner",
      email_verified: seed.verified ?? true,
      salt,
      passwordHash: hashPassword(seed.password, salt),
      deletion: seed.deletion
        ? { status: seed.deletion.status, requested_at: seed.deletion.requested_at, scheduled_for: seed.deletion.scheduled_for ?? null }
        : null,
      verificationMailsSent: 0,
    };
    this.#byId.set(id, account);
    return { account };
  }

  /** The account with this e-mail address (any case), or null. */
  findByEmail(email) {
    const key = emailKey(email);
    for (const account of this.#byId.values()) if (emailKey(account.email) === key) return account;
    return null;
  }

  /** The account with this id, or null. */
  get(id) {
    return this.#byId.get(id) ?? null;
  }

  /** Every account, in id order. */
  list() {
    return [...this.#byId.values()].sort((a, b) => a.id - b.id);
  }

  /** True when `password` is the account's password (constant-time comparison). */
  passwordMatches(account, password) {
    return timingSafeEqual(hashPassword(password, account.salt), account.passwordHash);
  }
}

/** The `AuthUser` record answered by GET /api/me. */
export function authUser(account) {
  return {
    id: account.id,
    email: account.email,
    first_name: account.first_name,
    last_name: account.last_name,
    organization_id: account.organization_id,
    role: account.role,
    email_verified: account.email_verified,
  };
}

/**
 * Starts a deletion request, or gives the one already pending unchanged. `now` is a Date.
 * Gives the request { status, requested_at, scheduled_for }.
 */
export function requestDeletion(account, now) {
  if (account.deletion?.status !== "pending") {
    account.deletion = {
      status: "pending",
      requested_at: now.toISOString(),
      scheduled_for: new Date(now.getTime() + DELETION_WITHDRAWAL_MS).toISOString(),
    };
  }
  return account.deletion;
}

/** Withdraws a pending deletion request. Gives the withdrawn request, or null when none was pending. */
export function cancelDeletion(account) {
  if (account.deletion?.status !== "pending") return null;
  account.deletion = { ...account.deletion, status: "cancelled", scheduled_for: null };
  return account.deletion;
}

/** Checks a seed record; gives a problem text or null. */
function checkSeed(seed) {
  if (typeof seed !== "object" || seed === null) return "account seed must be an object";
  if (typeof seed.email !== "string" || !seed.email.includes("@")) return "email must be an e-mail address";
  if (typeof seed.password !== "string" || seed.password === "") return "password must be a non-empty text";
  if (seed.verified !== undefined && typeof seed.verified !== "boolean") return "verified must be a boolean";
  if (seed.id !== undefined && !(Number.isSafeInteger(seed.id) && seed.id > 0)) return "id must be a positive integer";
  for (const name of ["first_name", "last_name"]) {
    if (seed[name] !== undefined && seed[name] !== null && typeof seed[name] !== "string") return `${name} must be a text or null`;
  }
  const org = seed.organization_id;
  if (org !== undefined && org !== null && !Number.isSafeInteger(org)) return "organization_id must be an integer or null";
  if (seed.role !== undefined && !ROLES.includes(seed.role)) return `role must be one of ${ROLES.join(", ")}`;
  if (seed.deletion !== undefined && seed.deletion !== null) {
    const d = seed.deletion;
    if (typeof d !== "object" || typeof d.status !== "string" || typeof d.requested_at !== "string") {
      return "deletion must be null or { status, requested_at, scheduled_for }";
    }
    if (d.scheduled_for !== undefined && d.scheduled_for !== null && typeof d.scheduled_for !== "string") {
      return "deletion.scheduled_for must be a text or null";
    }
  }
  return null;
}
