// A sign-in state staged for tests and the gallery: a signed-in user, nothing
// under way, actions that do nothing unless replaced.
import type { AuthContextValue } from "../auth/AuthProvider";
import type { AuthUser } from "../auth/authService";

export const STAGED_USER: AuthUser = {
  id: 7,
  email: "responsable.travaux@entreprise-generale.fr",
  first_name: "Marie",
  last_name: "Curie",
  organization_id: 1,
  role: "owner",
  email_verified: true,
};

export function stagedAuth(overrides: Partial<AuthContextValue> = {}): AuthContextValue {
  const nothing = async () => undefined;
  return {
    user: STAGED_USER,
    loading: false,
    bootstrapping: false,
    localDbError: null,
    sessionNotice: null,
    dismissSessionNotice: () => undefined,
    signIn: nothing,
    signOut: nothing,
    refreshUser: nothing,
    retryLocalDbBind: nothing,
    ...overrides,
  };
}
