// The report's own labels of observation statuses and priorities, and the
// tone of their badges (they differ from those of the meeting page).

import type { ObservationPriority, ObservationStatus } from "../data/repositories/observationRules";

export const REPORT_STATUS_LABELS: Record<ObservationStatus, string> = {
  none: "",
  todo: "A faire",
  in_progress: "En cours",
  done: "Réalisé",
  non_compliant: "Non conforme",
  to_rework: "A reprendre",
  reported: "Rappel",
  cancelled: "Annule",
};

export const REPORT_PRIORITY_LABELS: Record<ObservationPriority, string> = {
  normal: "Normal",
  urgent: "Urgent",
  blocking: "Bloquant",
  last_warning: "Dernier rappel",
};

/** The label of a stored status; empty for an unknown one. */
export function reportStatusLabel(status: string): string {
  return Object.hasOwn(REPORT_STATUS_LABELS, status) ? REPORT_STATUS_LABELS[status as ObservationStatus] : "";
}

/** The label of a stored priority; empty for an unknown one. */
export function reportPriorityLabel(priority: string): string {
  return Object.hasOwn(REPORT_PRIORITY_LABELS, priority) ? REPORT_PRIORITY_LABELS[priority as ObservationPriority] : "";
}

export type ReportBadgeTone = "neutral" | "progress" | "done" | "warning" | "danger";

/** Fill and text colour of each tone. */
export const REPORT_BADGE_TONES: Record<ReportBadgeTone, { fill: string; text: string }> = {
  neutral: { fill: "#eef2f7", text: "#344054" },
  progress: { fill: "#dff3ff", text: "#075985" },
  done: { fill: "#dcfce7", text: "#166534" },
  warning: { fill: "#fff3d6", text: "#92400e" },
  danger: { fill: "#fee2e2", text: "#991b1b" },
};

/** The tone of a status or priority badge. */
export function reportBadgeTone(value: string): ReportBadgeTone {
  switch (value) {
    case "done":
      return "done";
    case "in_progress":
      return "progress";
    case "reported":
    case "last_warning":
      return "warning";
    case "urgent":
    case "blocking":
    case "non_compliant":
    case "to_rework":
      return "danger";
    default:
      return "neutral";
  }
}

/** The HTML class of a badge: "status-" and its tone. */
export function reportBadgeToneClass(value: string): string {
  return `status-${reportBadgeTone(value)}`;
}
