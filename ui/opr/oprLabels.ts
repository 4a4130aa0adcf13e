// French labels of the inspection value sets, shared by every page and document.

import type {
  OprAccountability,
  OprAttendanceStatus,
  OprDocumentType,
  OprNature,
  OprObservationStatus,
  OprParticipantCategory,
  OprReceptionProposal,
  OprSessionStatus,
  OprSeverity,
  OprSignatureKind,
} from "../data/repositories/opr/oprRecords";

export const OPR_SESSION_STATUS_LABELS: Readonly<Record<OprSessionStatus, string>> = {
  draft: "Brouillon",
  prepared: "Préparée",
  in_progress: "En cours",
  closed: "Clôturée",
  archived: "Archivée",
};

export const OPR_OBSERVATION_STATUS_LABELS: Readonly<Record<OprObservationStatus, string>> = {
  open: "Ouverte",
  correction_declared: "Correction déclarée",
  to_check: "À contrôler",
  insufficient_rework: "Reprise insuffisante",
  disputed: "Contestée",
  lifted: "Levée",
  cancelled: "Annulée",
};

export const OPR_NATURE_LABELS: Readonly<Record<OprNature, string>> = {
  unfinished: "Travaux inachevés",
  imperfection: "Imperfection",
  defect: "Défaut",
  non_compliance: "Non-conformité",
  missing_test: "Essai manquant",
  missing_document: "Document manquant",
  cleaning: "Nettoyage",
  site_clearance: "Repli de chantier",
};

export const OPR_SEVERITY_LABELS: Readonly<Record<OprSeverity, string>> = {
  blocking: "Bloquante",
  proposed_reservation: "Réserve proposée",
  minor: "Mineure",
};

export const OPR_ACCOUNTABILITY_LABELS: Readonly<Record<OprAccountability, string>> = {
  confirmed: "Imputabilité confirmée",
  to_confirm: "Imputabilité à confirmer",
  shared: "Imputabilité partagée",
  disputed: "Imputabilité contestée",
};

export const OPR_PARTICIPANT_CATEGORY_LABELS: Readonly<Record<OprParticipantCategory, string>> = {
  moa: "Maîtrise d’ouvrage",
  moe: "Maîtrise d’œuvre",
  enterprise: "Entreprise",
};

export const OPR_ATTENDANCE_LABELS: Readonly<Record<OprAttendanceStatus, string>> = {
  unspecified: "Non renseignée",
  present: "Présent",
  absent: "Absent",
  represented: "Représenté",
};

export const OPR_RECEPTION_PROPOSAL_LABELS: Readonly<Record<OprReceptionProposal, string>> = {
  without_reservations: "Réception sans réserves",
  with_reservations: "Réception avec réserves",
  not_recommended: "Réception non recommandée",
};

export const OPR_DOCUMENT_TYPE_LABELS: Readonly<Record<OprDocumentType, string>> = {
  pv_opr: "PV des OPR",
  reception_proposal: "Proposition de réception",
  pv_reserve_lifting: "PV de levée des réserves",
};

/** The ways a signature is given, in the order they are offered. */
export const OPR_SIGNATURE_KIND_OPTIONS: ReadonlyArray<{ value: OprSignatureKind; label: string }> = [
  { value: "drawn", label: "Dessiner" },
  { value: "imported", label: "Importer" },
  { value: "refused", label: "Refus" },
  { value: "absent", label: "Absent" },
];

/** The kind's label, or the raw value for a kind outside the list. */
export function oprSignatureKindLabel(kind: string): string {
  return OPR_SIGNATURE_KIND_OPTIONS.find((option) => option.value === kind)?.label ?? kind;
}
