// The signatures of an inspection session's document versions.

import type { OprDocument, OprDocumentVersion, OprParticipant } from "../../data/repositories/opr/oprRecords";

export interface OprSignaturesPanelProps {
  projectId: string;
  sessionId: string;
  /** The session's documents, newest first, each with its versions, highest number first. */
  groups: readonly { document: OprDocument; versions: readonly OprDocumentVersion[] }[];
  participants: readonly OprParticipant[];
  onChanged: () => void | Promise<void>;
}

export function OprSignaturesPanel(_props: OprSignaturesPanelProps) {
  return null;
}
