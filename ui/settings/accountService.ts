// The account endpoints that the settings page reads: the AI quota and the
// account's team. Each call rejects with the API client's `ApiError`.

import { apiClient } from "../shell/api/apiClient";
import { usageApi, type AiUsage } from "../shell/api/usageApi";

export type TeamRole = "owner" | "admin" | "member";

export interface TeamMember {
  id: string | number;
  full_name: string;
  email: string;
  role: TeamRole | (string & {});
  status: string;
}

export interface TeamInfo {
  members: TeamMember[];
}

const TEAM_ROLE_LABELS: Readonly<Record<TeamRole, string>> = { owner: "Propriétaire", admin: "Administrateur", member: "Membre" };

/** The French label of a role; "—" for any other value or none. */
export function teamRoleLabel(role: unknown): string {
  return typeof role === "string" && Object.hasOwn(TEAM_ROLE_LABELS, role) ? TEAM_ROLE_LABELS[role as TeamRole] : "—";
}

export const accountService = {
  getAiUsage(): Promise<AiUsage | null> {
    return usageApi.getUsage();
  },
  getTeam(): Promise<TeamInfo | null> {
    return apiClient.get<TeamInfo | null>("/api/team");
  },
  /** Invites the address, trimmed, with the role (member unless told). */
  async inviteTeamMember(email: string, role: TeamRole = "member"): Promise<void> {
    await apiClient.post("/api/team/invite", { email: email.trim(), role });
  },
};
