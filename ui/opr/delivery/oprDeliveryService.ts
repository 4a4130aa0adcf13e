// Sending one exact version of an inspection document by e-mail, in two
// stages: the preparation checks the recipient and the version file, fills the
// message and opens the mail client with the file attached, storing nothing;
// the user's declaration afterwards (sent, failed, cancelled) stores one
// append-only delivery record, or nothing for a cancellation. The mail client
// gives no proof of sending: a record says what the user declared.

import { getFileInfo } from "../../data/account/fileOps";
import type { AppSettings } from "../../data/repositories/appSettingsRecord";
import { nowIso } from "../../data/db/ids";
import { assertValidOprDelivery, isValidRecipientEmail, oprDeliveriesRepository, type OprDeliveryInput } from "../../data/repositories/opr/oprDeliveryRecords";
import type { OprDelivery, OprDocument, OprDocumentVersion, OprSession } from "../../data/repositories/opr/oprRecords";
import { oprSessionsRepository } from "../../data/repositories/opr/oprRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { settingsRepository } from "../../data/repositories/settingsRepository";
import { mergeEmailLists, openMailClient } from "../../reports/email/meetingEmailPreparationService";
import { oprDateText } from "../documents/oprDocumentText";
import { sha256File } from "../documents/oprDocumentVersions";
import { OPR_DOCUMENT_TYPE_LABELS } from "../oprLabels";
import { renderOprMail, type OprMailPlaceholders } from "../oprMail";

export interface OprDeliveryRecipient {
  /** The chosen participant's id, or "" for an address typed freely. */
  id: string;
  companyId: string | null;
  /** As typed or filled in, not yet trimmed. */
  email: string;
}

export interface OprPreparedDelivery {
  document: OprDocument;
  version: OprDocumentVersion;
  recipient: OprDeliveryRecipient;
  /** Taken once the mail client has been opened. */
  preparedAt: string;
  /** What the hand-off said: the file attached, or how to attach it. */
  handOffMessage: string;
}

export type OprDeliveryOutcome = "sent_confirmed" | "failed" | "cancelled";

export const OPR_DECLARED_FAILURE_REASON = "Échec déclaré par l’utilisateur après retour du client mail.";

/** Fails unless the version file exists and its bytes still give the stored content hash. */
export async function verifyOprVersionBeforeSend(version: OprDocumentVersion): Promise<void> {
  const info = await getFileInfo(version.localUri);
  if (!info.exists || info.isDirectory) throw new Error("Le fichier sélectionné est introuvable.");
  if (!version.contentHash) throw new Error("L’empreinte du fichier sélectionné est indisponible.");
  if ((await sha256File(version.localUri)) !== version.contentHash) throw new Error("Envoi bloqué : fichier altéré.");
}

/**
 * The company named by a company document's title: the part after its first
 * " — ", else after its first " - ", as "Entreprise : <name>"; empty for a
 * global document or when nothing follows a separator.
 */
export function oprMailCompanyLine(document: Pick<OprDocument, "scope" | "title">): string {
  if (document.scope !== "company") return "";
  for (const separator of [" — ", " - "]) {
    const at = document.title.indexOf(separator);
    if (at < 0) continue;
    const name = document.title.slice(at + separator.length).trim();
    return name === "" ? "" : `Entreprise : ${name}`;
  }
  return "";
}

/** The planned date as DD/MM/YYYY in local time; empty without a planned date. */
export function oprMailSessionDate(scheduledAt: string | null): string {
  return (scheduledAt ?? "").trim() === "" ? "" : oprDateText(scheduledAt);
}

export function buildOprMailPlaceholders(input: { projectName: string; session: OprSession; document: OprDocument; mailSignature: string | null }): OprMailPlaceholders {
  return {
    projectName: input.projectName,
    oprReference: input.session.reference,
    documentType: OPR_DOCUMENT_TYPE_LABELS[input.document.documentType] ?? input.document.documentType,
    companyName: oprMailCompanyLine(input.document),
    sessionDate: oprMailSessionDate(input.session.scheduledAt),
    signature: (input.mailSignature ?? "").trim(),
  };
}

/**
 * The address lines of the message: the recipient first, then the default
 * To addresses; the default Cc and Bcc. Invalid entries and later duplicates
 * (letter case aside) are dropped; entries joined with "; ".
 */
export function oprDeliveryAddresses(recipientEmail: string, defaults: Pick<AppSettings, "mailDefaultTo" | "mailDefaultCc" | "mailDefaultBcc">): { to: string; cc: string; bcc: string } {
  return {
    to: mergeEmailLists([recipientEmail], defaults.mailDefaultTo).join("; "),
    cc: mergeEmailLists(defaults.mailDefaultCc).join("; "),
    bcc: mergeEmailLists(defaults.mailDefaultBcc).join("; "),
  };
}

/**
 * Checks the address and the version file, fills the message and hands it to
 * the mail client with the version file attached. Stores nothing; the result
 * lives in memory until the user declares the outcome.
 */
export async function prepareOprDelivery(document: OprDocument, version: OprDocumentVersion, recipient: OprDeliveryRecipient): Promise<OprPreparedDelivery> {
  if (!isValidRecipientEmail(recipient.email)) throw new Error("Saisissez une adresse email valide.");
  await verifyOprVersionBeforeSend(version);
  const [session, settings] = await Promise.all([oprSessionsRepository.findById(document.sessionId), settingsRepository.create()]);
  if (!session) throw new Error("Session OPR introuvable.");
  const project = await projectsRepository.findById(session.projectId);
  if (!project) throw new Error("Chantier introuvable.");
  const { subject, body } = renderOprMail(buildOprMailPlaceholders({ projectName: project.name, session, document, mailSignature: settings.mailSignature }));
  const draft = { ...oprDeliveryAddresses(recipient.email, settings), subject, body };
  const handOffMessage = await openMailClient({ draft, attachmentPaths: [version.localUri] });
  return { document, version, recipient, preparedAt: nowIso(), handOffMessage };
}

/** The record a declaration stores (sent or failed). */
export function oprDeliveryRecord(prepared: OprPreparedDelivery, outcome: "sent_confirmed" | "failed", declaredAt: string): OprDeliveryInput {
  return {
    documentVersionId: prepared.version.id,
    participantId: prepared.recipient.id === "" ? null : prepared.recipient.id,
    companyId: prepared.recipient.companyId ?? prepared.document.companyId ?? null,
    recipientEmail: prepared.recipient.email.trim(),
    status: outcome,
    preparedAt: prepared.preparedAt,
    sentAt: outcome === "sent_confirmed" ? declaredAt : null,
    failureReason: outcome === "failed" ? OPR_DECLARED_FAILURE_REASON : null,
  };
}

/**
 * Stores the user's declaration: nothing for "cancelled" (null); else one
 * delivery record, a confirmed one making the session's reference final in
 * the same transaction.
 */
export async function recordOprDeliveryOutcome(prepared: OprPreparedDelivery, outcome: OprDeliveryOutcome): Promise<OprDelivery | null> {
  if (outcome === "cancelled") return null;
  const record = oprDeliveryRecord(prepared, outcome, nowIso());
  assertValidOprDelivery(record);
  return oprDeliveriesRepository.create(record);
}

/** The deliveries of one version, oldest first. */
export function listOprDeliveries(documentVersionId: string): Promise<OprDelivery[]> {
  return oprDeliveriesRepository.findByDocumentVersionId(documentVersionId);
}
