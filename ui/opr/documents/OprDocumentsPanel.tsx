// The documents section of an inspection session: generation, versions,
// delivery and the signatures panel.

import type { OprObservation, OprParticipant } from "../../data/repositories/opr/oprRecords";

export interface OprDocumentsPanelProps {
  projectId: string;
  sessionId: string;
  observations: readonly OprObservation[];
  participants: readonly OprParticipant[];
  /** False while the session is archived: no new version can be generated. */
  canGenerate: boolean;
}

export function OprDocumentsPanel(_props: OprDocumentsPanelProps) {
  return null;
}
