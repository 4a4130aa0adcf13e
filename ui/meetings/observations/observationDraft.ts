// The observation editor's form and its copy in the web view's local storage,
// one per meeting and account, so that nothing typed is lost when the page
// is left.

import type { Observation } from "../../data/repositories/observationRecords";
import type { ObservationPriority, ObservationStatus } from "../../data/repositories/observationRules";
import { accountStorageKey, readAccountStoredObject } from "../../data/account/accountStorageKeys";

export interface ObservationDraft {
  /** The observation being changed; null for a new one. */
  id: string | null;
  rawText: string;
  formattedText: string;
  status: ObservationStatus;
  priority: ObservationPriority;
  /** Empty: Généralités (no lot). */
  lotId: string;
  companyId: string;
  subcategoryId: string;
  /** Empty or YYYY-MM-DD. */
  dueDate: string;
  isIncludedInReport: boolean;
}

export const EMPTY_OBSERVATION_DRAFT: ObservationDraft = {
  id: null,
  rawText: "",
  formattedText: "",
  status: "todo",
  priority: "normal",
  lotId: "",
  companyId: "",
  subcategoryId: "",
  dueDate: "",
  isIncludedInReport: true,
};

export const OBSERVATION_DRAFT_KEY_PREFIX = "cv-desktop-observation-draft:";

/** The key of the meeting's draft for the bound account. */
export const observationDraftKey = (meetingId: string) => accountStorageKey(OBSERVATION_DRAFT_KEY_PREFIX, meetingId);

/** True when the form holds anything that differs from an empty new observation. */
export function hasObservationDraftContent(draft: ObservationDraft): boolean {
  return (
    Boolean(draft.id) ||
    draft.rawText.trim() !== "" ||
    draft.formattedText.trim() !== "" ||
    draft.lotId !== "" ||
    draft.companyId !== "" ||
    draft.subcategoryId !== "" ||
    draft.dueDate !== "" ||
    draft.status !== "todo" ||
    draft.priority !== "normal" ||
    !draft.isIncludedInReport
  );
}

/** The form of a stored observation; absent texts and ids as empty text. */
export function draftFromObservation(o: Observation): ObservationDraft {
  return {
    id: o.id,
    rawText: o.rawText,
    formattedText: o.formattedText ?? "",
    status: o.status,
    priority: o.priority,
    lotId: o.lotId ?? "",
    companyId: o.companyId ?? "",
    subcategoryId: o.subcategoryId ?? "",
    dueDate: o.dueDate ?? "",
    isIncludedInReport: o.isIncludedInReport,
  };
}

/** The stored value of a field when present and not null, else its empty value. */
function storedOr<K extends keyof ObservationDraft>(stored: Record<string, unknown>, key: K): ObservationDraft[K] {
  const value = stored[key];
  return value === undefined || value === null ? EMPTY_OBSERVATION_DRAFT[key] : (value as ObservationDraft[K]);
}

/** The stored draft of the meeting as a form; null when there is none or it cannot be read as an object. */
export function readObservationDraft(meetingId: string): ObservationDraft | null {
  const fields = readAccountStoredObject(OBSERVATION_DRAFT_KEY_PREFIX, meetingId);
  if (fields === null) return null;
  try {
    const id = storedOr(fields, "id");
    return {
      id: id === null ? null : String(id),
      rawText: String(storedOr(fields, "rawText")),
      formattedText: String(storedOr(fields, "formattedText")),
      status: storedOr(fields, "status"),
      priority: storedOr(fields, "priority"),
      lotId: String(storedOr(fields, "lotId")),
      companyId: String(storedOr(fields, "companyId")),
      subcategoryId: String(storedOr(fields, "subcategoryId")),
      dueDate: String(storedOr(fields, "dueDate")),
      isIncludedInReport: fields.isIncludedInReport !== false,
    };
  } catch {
    return null;
  }
}

/** Stores the form with the instant of the write; storage errors are ignored. */
export function writeObservationDraft(meetingId: string, draft: ObservationDraft): void {
  try {
    window.localStorage.setItem(observationDraftKey(meetingId), JSON.stringify({ ...draft, savedAt: new Date().toISOString() }));
  } catch {
    // A full or unavailable storage only loses the copy, never the form.
  }
}

export function clearObservationDraft(meetingId: string): void {
  try {
    window.localStorage.removeItem(observationDraftKey(meetingId));
  } catch {
    // Nothing to remove from an unavailable storage.
  }
}
