// The meeting and company counts of the home page, read again whenever the
// signed-in user changes or a synchronisation completes.

import { useEffect, useRef, useState } from "react";

import { companiesRepository } from "../../data/repositories/companiesRepository";
import { meetingsRepository } from "../../data/repositories/meetingsRepository";

export interface DashboardCounts {
  /** Live meetings of every project, archived projects included; null until read. */
  meetings: number | null;
  /** Live companies holding at least one live lot, each once; null until read. */
  companies: number | null;
}

const UNKNOWN: DashboardCounts = { meetings: null, companies: null };

/**
 * Reads both counts on mount and whenever `userId` or `lastSyncAt` changes;
 * after a synchronisation (`lastSyncAt` set) the project list is reloaded
 * first so that every tile shows the same moment. A failed read puts both
 * counts back to unknown: the page shows "…" and reports nothing else.
 */
export function useDashboardCounts(userId: string | number | null, lastSyncAt: string | null, reloadProjects: () => Promise<void>): DashboardCounts {
  const [counts, setCounts] = useState<DashboardCounts>(UNKNOWN);
  const reloadProjectsRef = useRef(reloadProjects);
  reloadProjectsRef.current = reloadProjects;

  useEffect(() => {
    let current = true;
    const load = async () => {
      try {
        if (lastSyncAt) await reloadProjectsRef.current();
        const [meetings, companies] = await Promise.all([meetingsRepository.countAll(), companiesRepository.countWithLotAssignments()]);
        if (current) setCounts({ meetings, companies });
      } catch {
        // The tiles fall back to "…"; the failure is not reported on this page.
        if (current) setCounts(UNKNOWN);
      }
    };
    void load();
    return () => {
      current = false;
    };
  }, [userId, lastSyncAt]);

  return counts;
}
