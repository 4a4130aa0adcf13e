// The AI quota and the team of the settings page: read once when the page
// opens (both together; either failure shows alone), and the invitation of a
// collaborator, after which the member list is read again.

import { useCallback, useEffect, useRef, useState } from "react";

import { errorMessage } from "../../shell/api/apiClient";
import type { AiUsage } from "../../shell/api/usageApi";
import { accountService, type TeamInfo } from "../../settings/accountService";

export interface QuotaAndTeam {
  loading: boolean;
  loadError: string | null;
  usage: AiUsage | null;
  team: TeamInfo | null;
  inviteAddress: string;
  setInviteAddress(address: string): void;
  inviting: boolean;
  inviteMessage: string | null;
  inviteError: string | null;
  invite(): Promise<void>;
}

export function useQuotaAndTeam(): QuotaAndTeam {
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [usage, setUsage] = useState<AiUsage | null>(null);
  const [team, setTeam] = useState<TeamInfo | null>(null);
  const [inviteAddress, setInviteAddress] = useState("");
  const [inviting, setInviting] = useState(false);
  const [inviteMessage, setInviteMessage] = useState<string | null>(null);
  const [inviteError, setInviteError] = useState<string | null>(null);
  const open = useRef(true);
  const inviteRunning = useRef(false);

  useEffect(() => {
    open.current = true;
    setLoading(true);
    setLoadError(null);
    Promise.all([accountService.getAiUsage(), accountService.getTeam()])
      .then(
        ([usageAnswer, teamAnswer]) => {
          if (!open.current) return;
          setUsage(usageAnswer);
          setTeam(teamAnswer);
        },
        (failure) => open.current && setLoadError(errorMessage(failure)),
      )
      .finally(() => open.current && setLoading(false));
    return () => {
      open.current = false;
    };
  }, []);

  const invite = useCallback(async () => {
    const address = inviteAddress.trim();
    if (address === "" || inviteRunning.current) return;
    inviteRunning.current = true;
    setInviting(true);
    setInviteError(null);
    setInviteMessage(null);
    try {
      await accountService.inviteTeamMember(address);
      if (!open.current) return;
      setInviteAddress("");
      setInviteMessage("Invitation envoyée.");
      const again = await accountService.getTeam();
      if (open.current) setTeam(again);
    } catch (failure) {
      if (open.current) setInviteError(errorMessage(failure));
    } finally {
      inviteRunning.current = false;
      if (open.current) setInviting(false);
    }
  }, [inviteAddress]);

  return { loading, loadError, usage, team, inviteAddress, setInviteAddress, inviting, inviteMessage, inviteError, invite };
}
