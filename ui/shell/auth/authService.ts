// The account calls of the cloud API. Each rejects with the client's
// `ApiError`.

import { apiClient } from "../api/apiClient";
import { getClientInfo } from "../api/clientInfo";
import { tokenStorage, type AuthSession } from "./tokenStorage";

/** The signed-in user, as GET /api/me gives it. */
export interface AuthUser {
  /** Names the account's folder and database file. */
  id: string | number;
  email: string;
  first_name: string | null;
  last_name: string | null;
  organization_id: string | number | null;
  role: "owner" | "admin" | "member" | (string & {});
  email_verified: boolean;
  [field: string]: unknown;
}

export interface Credentials {
  email: string;
  password: string;
}

export interface AccountDeletion {
  /** "pending" when a deletion is planned for scheduled_for. */
  status: string;
  requested_at: string;
  scheduled_for: string | null;
}

export const authService = {
  /** Signs in; the tokens are stored before it resolves with them. */
  async login(credentials: Credentials): Promise<AuthSession> {
    const session = await apiClient.post<AuthSession>("/api/auth/login", { ...credentials, ...(await getClientInfo()) }, { withAuth: false });
    await tokenStorage.setSession(session);
    return session;
  },

  /**
   * Tells the cloud service when a refresh token is stored (any failure of
   * that request is ignored), then drops the tokens.
   */
  async logout(): Promise<void> {
    try {
      const refresh = await tokenStorage.getRefresh();
      if (refresh) await apiClient.post("/api/auth/logout", { refresh });
    } catch {
      // Offline or refused: the tokens are dropped all the same.
    }
    await tokenStorage.clear();
  },

  me(): Promise<AuthUser> {
    return apiClient.get<AuthUser>("/api/me");
  },

  async resendVerification(email: string): Promise<void> {
    await apiClient.post("/api/auth/resend-verification", { email }, { withAuth: false });
  },

  getDeletionStatus(): Promise<{ deletion: AccountDeletion | null }> {
    return apiClient.get("/api/me/deletion");
  },

  requestAccountDeletion(): Promise<AccountDeletion> {
    return apiClient.delete("/api/me");
  },

  async cancelAccountDeletion(): Promise<void> {
    await apiClient.post("/api/me/deletion/cancel");
  },
};
