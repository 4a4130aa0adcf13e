// The signed-in account: who it is, and its deletion request.
import { authUser, cancelDeletion, requestDeletion } from "../lib/accounts.mjs";
import { fail, json } from "../lib/http.mjs";

function deletionRecord(deletion) {
  return { status: deletion.status, requested_at: deletion.requested_at, scheduled_for: deletion.scheduled_for };
}

/** GET /api/me -> the AuthUser. */
function me(ctx) {
  return json(200, authUser(ctx.account));
}

/** GET /api/me/deletion -> {deletion: {status, requested_at, scheduled_for} or null}. */
function deletionStatus(ctx) {
  const { deletion } = ctx.account;
  return json(200, { deletion: deletion ? deletionRecord(deletion) : null });
}

/** DELETE /api/me -> the pending request {status, requested_at, scheduled_for} (the same one when already pending). */
function requestAccountDeletion(ctx) {
  return json(200, deletionRecord(requestDeletion(ctx.account, ctx.now())));
}

/** POST /api/me/deletion/cancel -> the withdrawn request; 409 NO_PENDING_DELETION when none is pending. */
function cancelAccountDeletion(ctx) {
  const withdrawn = cancelDeletion(ctx.account);
  if (!withdrawn) return fail(409, "NO_PENDING_DELETION", "Aucune demande de suppression en cours.");
  return json(200, deletionRecord(withdrawn));
}

export const accountModule = {
  name: "account",
  routes: [
    { method: "GET", path: "/api/me", access: "bearer", body: "none", handler: me },
    { method: "GET", path: "/api/me/deletion", access: "bearer", body: "none", handler: deletionStatus },
    { method: "DELETE", path: "/api/me", access: "bearer", body: "none", handler: requestAccountDeletion },
    { method: "POST", path: "/api/me/deletion/cancel", access: "bearer", body: "none", handler: cancelAccountDeletion },
  ],
};
