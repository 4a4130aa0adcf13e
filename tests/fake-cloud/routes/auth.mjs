// Authentication: sign-in, token refresh (with rotation), sign-out, verification e-mail.
import { fail, json } from "../lib/http.mjs";
import { checkFields, rules } from "../lib/validate.mjs";

const CLIENT_INFO = { client_platform: rules.exactly("desktop"), device_label: rules.nonEmptyText };

/** POST /api/auth/login {email, password, client_platform, device_label} -> {access, refresh}. */
function login(ctx) {
  const invalid = checkFields(ctx.body, { email: rules.text, password: rules.text, ...CLIENT_INFO });
  if (invalid) return invalid;
  const { email, password, device_label: deviceLabel } = ctx.body;
  const account = ctx.state.accounts.findByEmail(email);
  if (!account || !ctx.state.accounts.passwordMatches(account, password)) {
    return fail(401, "INVALID_CREDENTIALS", "Email ou mot de passe incorrect.");
  }
  if (!account.email_verified) {
    return fail(403, "EMAIL_NOT_VERIFIED", "Vérifiez votre email avant de vous connecter.");
  }
  return json(200, ctx.state.tokens.openSession(account.id, deviceLabel));
}

/** POST /api/auth/refresh {refresh, client_platform, device_label} -> a new {access, refresh}; the old refresh dies. */
function refresh(ctx) {
  const invalid = checkFields(ctx.body, { refresh: rules.nonEmptyText, ...CLIENT_INFO });
  if (invalid) return invalid;
  const result = ctx.state.tokens.rotate(ctx.body.refresh, ctx.body.device_label);
  if (result.error || !ctx.state.accounts.get(result.session.userId)) {
    return fail(401, "INVALID_REFRESH", "Session expirée. Reconnectez-vous.");
  }
  return json(200, result.tokens);
}

/** POST /api/auth/logout {refresh} (bearer): ends the session of that refresh token when it is the caller's. */
function logout(ctx) {
  const invalid = checkFields(ctx.body, { refresh: rules.text });
  if (invalid) return invalid;
  const session = ctx.state.tokens.sessionOfRefresh(ctx.body.refresh);
  if (session && session.userId === ctx.account.id) ctx.state.tokens.endSession(session.id);
  return json(200, { ok: true });
}

/** POST /api/auth/resend-verification {email}: counts a mail for an unverified account; same answer for any address. */
function resendVerification(ctx) {
  const invalid = checkFields(ctx.body, { email: rules.nonEmptyText });
  if (invalid) return invalid;
  const account = ctx.state.accounts.findByEmail(ctx.body.email);
  if (account && !account.email_verified) account.verificationMailsSent += 1;
  return json(200, { ok: true });
}

export const authModule = {
  name: "auth",
  routes: [
    { method: "POST", path: "/api/auth/login", access: "client", body: "json", handler: login },
    { method: "POST", path: "/api/auth/refresh", access: "client", body: "json", handler: refresh },
    { method: "POST", path: "/api/auth/logout", access: "bearer", body: "json", handler: logout },
    { method: "POST", path: "/api/auth/resend-verification", access: "client", body: "json", handler: resendVerification },
  ],
};
