// The e-mail draft of each meeting and account, kept in the web view's local
// storage so that it survives restarts of the program.

import { accountStorageKey, readAccountStoredObject } from "../../data/account/accountStorageKeys";
import type { MailDraft } from "./meetingEmailPreparationService";

export const EMAIL_DRAFT_KEY_PREFIX = "cv-desktop-email-draft:";

const DRAFT_FIELDS = ["to", "cc", "bcc", "subject", "body"] as const;

/** The key of the meeting's draft for the bound account. */
export function mailDraftKey(meetingId: string): string {
  return accountStorageKey(EMAIL_DRAFT_KEY_PREFIX, meetingId);
}

/** The stored draft (a missing field read as ""), or null when there is none or it cannot be read. */
export function loadMailDraft(meetingId: string): MailDraft | null {
  const record = readAccountStoredObject(EMAIL_DRAFT_KEY_PREFIX, meetingId);
  if (record === null) return null;
  const field = (name: (typeof DRAFT_FIELDS)[number]) => (typeof record[name] === "string" ? (record[name] as string) : "");
  return { to: field("to"), cc: field("cc"), bcc: field("bcc"), subject: field("subject"), body: field("body") };
}

/** Stores the draft; a refused write is ignored (the draft is only a convenience). */
export function saveMailDraft(meetingId: string, draft: MailDraft): void {
  try {
    const { to, cc, bcc, subject, body } = draft;
    window.localStorage.setItem(mailDraftKey(meetingId), JSON.stringify({ to, cc, bcc, subject, body }));
  } catch {
    // Ignored.
  }
}

/** Drafts of an older version of the program, which are prepared anew. */
export function isLegacyMailDraft(draft: MailDraft): boolean {
  return draft.subject.startsWith("Corvalinde —") || draft.body.includes("Pièces à joindre manuellement:");
}
