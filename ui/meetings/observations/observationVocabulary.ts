// How the meeting page names and colours an observation's status and
// priority. The report has words of its own.

import type { ObservationPriority, ObservationStatus } from "../../data/repositories/observationRules";

/** Every status, in the order of every list, select and picker of the meeting page. */
export const OBSERVATION_STATUS_OPTIONS: ReadonlyArray<{ value: ObservationStatus; label: string }> = [
  { value: "none", label: "Sans statut" },
  { value: "todo", label: "À faire" },
  { value: "in_progress", label: "En cours" },
  { value: "done", label: "Réalisé" },
  { value: "non_compliant", label: "Non conforme" },
  { value: "to_rework", label: "À reprendre" },
  { value: "reported", label: "Rappel" },
  { value: "cancelled", label: "Annulé" },
];

export const OBSERVATION_STATUS_COLORS: Readonly<Record<ObservationStatus, string>> = {
  none: "#7a8895",
  todo: "#6f7e8b",
  in_progress: "#2f6b94",
  done: "#1f9d55",
  non_compliant: "#8a6568",
  to_rework: "#b7791f",
  reported: "#7a5c99",
  cancelled: "#9aa6b2",
};

/** The colour of a status this version does not know (written by another device): the muted text colour. */
export const UNKNOWN_STATUS_COLOR = "#7a8895";

export const OBSERVATION_PRIORITY_OPTIONS: ReadonlyArray<{ value: ObservationPriority; label: string }> = [
  { value: "normal", label: "Normale" },
  { value: "urgent", label: "Urgente" },
  { value: "blocking", label: "Bloquante" },
  { value: "last_warning", label: "Dernier rappel" },
];

function labelIn(options: ReadonlyArray<{ value: string; label: string }>, value: string): string {
  return options.find((option) => option.value === value)?.label ?? value;
}

/** The label of a status, or the value itself when it is not in the list. */
export function observationStatusLabel(status: string): string {
  return labelIn(OBSERVATION_STATUS_OPTIONS, status);
}

/** The label of a priority, or the value itself when it is not in the list. */
export function observationPriorityLabel(priority: string): string {
  return labelIn(OBSERVATION_PRIORITY_OPTIONS, priority);
}

export function observationStatusColor(status: string): string {
  return Object.hasOwn(OBSERVATION_STATUS_COLORS, status) ? OBSERVATION_STATUS_COLORS[status as ObservationStatus] : UNKNOWN_STATUS_COLOR;
}

/** The background of a status: its colour at alpha "20", or "30" when emphasised. */
export function observationStatusTint(status: string, emphasised = false): string {
  return `${observationStatusColor(status)}${emphasised ? "30" : "20"}`;
}

/** The border of a status badge: its colour at alpha "55". */
export function observationStatusBorder(status: string): string {
  return `${observationStatusColor(status)}55`;
}
