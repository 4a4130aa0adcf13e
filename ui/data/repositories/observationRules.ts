// Observation statuses, priorities and display-order groups.

export type ObservationStatus = "none" | "todo" | "in_progress" | "non_compliant" | "to_rework" | "reported" | "done" | "cancelled";
export type ObservationPriority = "normal" | "urgent" | "blocking" | "last_warning";

export const OPEN_OBSERVATION_STATUSES: readonly ObservationStatus[] = ["todo", "in_progress", "non_compliant", "to_rework", "reported"];

export function isClosedStatus(status: string): boolean {
  return status === "done" || status === "cancelled";
}

export function isHighPriority(priority: string): boolean {
  return priority === "urgent" || priority === "blocking" || priority === "last_warning";
}

/** Normal for a high priority on a closed status, else the priority unchanged. */
export function normalizePriorityForStatus(priority: ObservationPriority, status: string): ObservationPriority {
  return isClosedStatus(status) && isHighPriority(priority) ? "normal" : priority;
}

/** An observation still open in effect (not closed) with a high priority. */
export function isCriticalObservation(observation: { status: string; priority: string }): boolean {
  return !isClosedStatus(observation.status) && isHighPriority(observation.priority);
}

export interface OrderedObservation {
  id: string;
  meetingId: string | null;
  lotId: string | null;
  subcategoryId: string | null;
  displayOrder: number;
  createdAt: string;
}

/** The display-order group: meeting, lot and subcategory. */
export function observationGroupKey(o: Pick<OrderedObservation, "meetingId" | "lotId" | "subcategoryId">): string {
  return `${o.meetingId ?? ""}::${o.lotId ?? ""}::${o.subcategoryId ?? ""}`;
}

export const OBSERVATION_ORDER = "ORDER BY display_order ASC, created_at ASC, id ASC";
