// The account's cloud storage and its team, and a control that replaces the AI quota's answer
// (served by the text assistance module) or the team. The storage is the one the sync status
// reports.
import { isObject, fail, json } from "../lib/http.mjs";
import { badControl, controlRoute, withBody } from "./control.mjs";

const ROLES = new Set(["owner", "admin", "member"]);
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function createState() {
  return {
    /** Members beyond the signed-in account, who comes first in the team list. */
    members: [],
  };
}

/** GET /api/usage/storage -> {usedMb, quotaMb}, as the sync status reports them. */
function storage(ctx) {
  const { usedMb, quotaMb } = ctx.state.modules.sync.status.storage;
  return json(200, { usedMb, quotaMb });
}

function ownMember(account) {
  const fullName = [account.first_name, account.last_name].filter((part) => part).join(" ");
  return { id: account.id, full_name: fullName, email: account.email, role: account.role, status: "active" };
}

/** GET /api/team -> {members}: the signed-in account, then the others in the order added. */
function team(ctx) {
  return json(200, { members: [ownMember(ctx.account), ...ctx.state.modules.usage.members] });
}

/** POST /api/team/invite {email, role} -> 201 {ok}; 400 for a malformed address or role, 409 for one already in the team. */
function invite(ctx) {
  const { email, role } = ctx.body;
  if (typeof email !== "string" || !EMAIL.test(email)) return fail(400, "VALIDATION_ERROR", "Adresse email invalide.", { errors: { email: "invalid" } });
  if (!ROLES.has(role)) return fail(400, "VALIDATION_ERROR", "Rôle invalide.", { errors: { role: "invalid" } });
  const state = ctx.state.modules.usage;
  const lower = email.toLowerCase();
  if (ctx.account.email.toLowerCase() === lower || state.members.some((m) => m.email.toLowerCase() === lower)) {
    return fail(409, "ALREADY_MEMBER", "Cette adresse fait déjà partie de l'équipe.");
  }
  state.members.push({ id: `inv-${state.members.length + 1}`, full_name: "", email, role, status: "invited" });
  return json(201, { ok: true });
}

/**
 * Control PUT /usage {usage?, members?}: replaces the answer of GET /api/usage as it stands (null
 * answers no body; the AI calls no longer change it) and the other members.
 */
function setUsage(ctx, changes) {
  const state = ctx.state.modules.usage;
  const ai = ctx.state.modules.ai;
  if (changes.usage !== undefined && changes.usage !== null && !isObject(changes.usage)) return badControl("usage must be an object or null");
  if (changes.members !== undefined && !Array.isArray(changes.members)) return badControl("members must be a list");
  if (changes.usage !== undefined) ai.usageAnswer = changes.usage;
  if (changes.members !== undefined) state.members = changes.members;
  return json(200, { usage: ai.usageAnswer === undefined ? null : ai.usageAnswer, members: state.members });
}

export const usageModule = {
  name: "usage",
  createState,
  routes: [
    { method: "GET", path: "/api/usage/storage", access: "bearer", body: "none", handler: storage },
    { method: "GET", path: "/api/team", access: "bearer", body: "none", handler: team },
    { method: "POST", path: "/api/team/invite", access: "bearer", body: "json", handler: invite },
  ],
  controlRoutes: [controlRoute("PUT", "/usage", withBody(setUsage))],
};
