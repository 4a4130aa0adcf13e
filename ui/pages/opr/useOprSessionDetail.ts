// What the session page holds: the project's name and the session with its
// participants, locations, reservations and media, read together.

import { useCallback, useEffect, useRef, useState } from "react";

import { oprObservationsRepository } from "../../data/repositories/opr/oprObservationsRepository";
import type { OprLocation, OprMedia, OprObservation, OprParticipant, OprSession } from "../../data/repositories/opr/oprRecords";
import { oprLocationsRepository, oprMediaRepository, oprParticipantsRepository, oprSessionsRepository } from "../../data/repositories/opr/oprRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { failureText } from "../projects/failureText";

export interface OprSessionDetail {
  projectName: string;
  session: OprSession;
  participants: OprParticipant[];
  locations: OprLocation[];
  observations: OprObservation[];
  media: OprMedia[];
}

async function readDetail(projectId: string, sessionId: string): Promise<OprSessionDetail> {
  const [project, session, participants, locations, observations, media] = await Promise.all([
    projectsRepository.findById(projectId),
    oprSessionsRepository.findById(sessionId),
    oprParticipantsRepository.findBySessionId(sessionId),
    oprLocationsRepository.findBySessionId(sessionId),
    oprObservationsRepository.findBySessionId(sessionId),
    oprMediaRepository.findBySessionId(sessionId),
  ]);
  if (!session || session.projectId !== projectId) throw new Error("Session OPR introuvable pour ce chantier.");
  return { projectName: project?.name ?? "", session, participants, locations, observations, media };
}

export function useOprSessionDetail(projectId: string, sessionId: string) {
  const [detail, setDetail] = useState<OprSessionDetail | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);

  /** Reads everything again; with the indicator on the first load and after "Réessayer", silently after a change. */
  const load = useCallback(
    async (withIndicator: boolean) => {
      if (!projectId || !sessionId) return;
      const ticket = ++latest.current;
      if (withIndicator) setLoading(true);
      setError(null);
      try {
        const read = await readDetail(projectId, sessionId);
        if (ticket === latest.current) setDetail(read);
      } catch (failure) {
        if (ticket === latest.current) setError(failureText(failure, "Chargement OPR impossible."));
      } finally {
        if (ticket === latest.current) setLoading(false);
      }
    },
    [projectId, sessionId],
  );
  useEffect(() => {
    setDetail(null);
    void load(true);
  }, [load]);

  return { detail, loading, error, load };
}
