// What the user declares of a document version: its deliveries by e-mail and
// the signatures, refusals and absences on it. Both logs are append-only; a
// confirmed delivery makes the session's reference final in its transaction.

import type { DbAdapter, Row } from "../../db/dbAdapter";
import { newId, nowIso } from "../../db/ids";
import { notifyMutationOn } from "../../db/mutations";
import { withTransaction } from "../../db/transaction";
import { boundRepository, type DbSource } from "../dbSource";
import { orNull } from "../rowValues";
import { finalizeOprSessionReference } from "./oprReferences";
import { mapOprDeliveryRow, mapOprSignatureRow, type OprDelivery, type OprDeliveryStatus, type OprSignature, type OprSignatureKind } from "./oprRecords";

export interface OprDeliveryInput {
  documentVersionId: string;
  participantId?: string | null;
  companyId?: string | null;
  recipientEmail: string;
  status: OprDeliveryStatus;
  preparedAt: string;
  sentAt?: string | null;
  failureReason?: string | null;
}

export interface OprSignatureInput {
  documentVersionId: string;
  participantId?: string | null;
  companyId?: string | null;
  kind: OprSignatureKind;
  signerName: string;
  actorRole?: string | null;
  actorName?: string | null;
  actorCompany?: string | null;
  mediaId?: string | null;
  localUri?: string | null;
  signedAt: string;
  refusalReason?: string | null;
}

/** True for a text that is not empty after trimming. */
export function hasText(value: string | null | undefined): boolean {
  return typeof value === "string" && value.trim() !== "";
}

const RECIPIENT_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** A trimmed address of 5 to 254 characters: non-blank, "@", non-blank, ".", non-blank, without blanks or a second "@". */
export function isValidRecipientEmail(value: string | null | undefined): boolean {
  if (typeof value !== "string") return false;
  const text = value.trim();
  return text.length >= 5 && text.length <= 254 && RECIPIENT_PATTERN.test(text);
}

/** The first failing message of a delivery, or null. */
export function validateOprDelivery(input: OprDeliveryInput): string | null {
  if (input.status === "prepared") return "Une diffusion OPR préparée ne doit pas être enregistrée.";
  if (!isValidRecipientEmail(input.recipientEmail)) return "Une adresse email destinataire valide est obligatoire.";
  if (input.status === "sent_confirmed" && !hasText(input.sentAt)) return "La date d’envoi est obligatoire pour une diffusion confirmée.";
  if (input.status === "failed" && !hasText(input.failureReason)) return "Le motif d’échec est obligatoire.";
  return null;
}

/** The first failing message of a signature, refusal or absence, or null. */
export function validateOprSignature(input: OprSignatureInput): string | null {
  if (!hasText(input.documentVersionId)) return "La version exacte du document est obligatoire.";
  if (!hasText(input.signerName)) return "Le nom du signataire est obligatoire.";
  if (!hasText(input.signedAt)) return "La date de signature est obligatoire.";
  const withProof = hasText(input.mediaId);
  if ((input.kind === "drawn" || input.kind === "imported") && !withProof) return "Une preuve PNG est obligatoire pour une signature tracée ou importée.";
  if ((input.kind === "refused" || input.kind === "absent") && withProof) return "Aucune preuve graphique ne doit être associée à un refus ou une absence.";
  if (input.kind === "refused" && !hasText(input.refusalReason)) return "Le motif du refus est obligatoire.";
  return null;
}

function raising<I>(validate: (input: I) => string | null): (input: I) => void {
  return (input) => {
    const message = validate(input);
    if (message) throw new Error(message);
  };
}

export const assertValidOprDelivery = raising(validateOprDelivery);
export const assertValidOprSignature = raising(validateOprSignature);

/** Reads of one append-only log by id and by version, oldest first. */
function logReads<T>(source: DbSource, table: "opr_deliveries" | "opr_signatures", map: (row: Row) => T) {
  const read = async (db: DbAdapter, id: string): Promise<T | null> => {
    const row = await db.getFirstAsync<Row>(`SELECT * FROM ${table} WHERE id=?;`, [id]);
    return row ? map(row) : null;
  };
  return {
    read,
    findById: async (id: string): Promise<T | null> => read(await source(), id),
    async findByDocumentVersionId(documentVersionId: string): Promise<T[]> {
      const rows = await (await source()).getAllAsync<Row>(`SELECT * FROM ${table} WHERE document_version_id=? ORDER BY created_at;`, [documentVersionId]);
      return rows.map(map);
    },
  };
}

export const oprDeliveriesRepository = boundRepository((source) => {
  const { read, ...reads } = logReads(source, "opr_deliveries", mapOprDeliveryRow);
  return {
    ...reads,
    /**
     * Records a delivery; a confirmed one makes the session's reference final
     * in the same transaction. Reported (delivery, then the session when its
     * reference changed). No update, no delete.
     */
    async create(input: OprDeliveryInput): Promise<OprDelivery> {
      assertValidOprDelivery(input);
      const db = await source();
      const id = await newId();
      const now = nowIso();
      const sessionId = await withTransaction(db, async (tx) => {
        await tx.runAsync(
          "INSERT INTO opr_deliveries (id, document_version_id, participant_id, company_id, recipient_email, status, prepared_at, sent_at, failure_reason, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
          [id, input.documentVersionId, orNull(input.participantId), orNull(input.companyId), input.recipientEmail, input.status, input.preparedAt, orNull(input.sentAt), orNull(input.failureReason), now, now],
        );
        return input.status === "sent_confirmed" ? finalizeOprSessionReference(tx, input.documentVersionId) : null;
      });
      const delivery = await read(db, id);
      if (!delivery) throw new Error("Création diffusion OPR impossible");
      notifyMutationOn(db, "opr_delivery", id);
      if (sessionId) notifyMutationOn(db, "opr_session", sessionId);
      return delivery;
    },
  };
});

/**
 * Inserts one opr_signatures row with the given id and instant (both times),
 * absent optional values as NULL; on the caller's handle, without a notice.
 */
export async function insertOprSignatureRow(db: DbAdapter, id: string, input: OprSignatureInput, now: string): Promise<void> {
  await db.runAsync(
    "INSERT INTO opr_signatures (id, document_version_id, participant_id, company_id, kind, signer_name, actor_role, actor_name, actor_company, media_id, local_uri, signed_at, refusal_reason, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
    [
      id,
      input.documentVersionId,
      orNull(input.participantId),
      orNull(input.companyId),
      input.kind,
      input.signerName,
      orNull(input.actorRole),
      orNull(input.actorName),
      orNull(input.actorCompany),
      orNull(input.mediaId),
      orNull(input.localUri),
      input.signedAt,
      orNull(input.refusalReason),
      now,
      now,
    ],
  );
}

export const oprSignaturesRepository = boundRepository((source) => {
  const { read, ...reads } = logReads(source, "opr_signatures", mapOprSignatureRow);
  return {
    ...reads,
    /** Records a signature, refusal or absence as one statement (no proof file, no finalisation). Reported. No update, no delete. */
    async create(input: OprSignatureInput): Promise<OprSignature> {
      assertValidOprSignature(input);
      const db = await source();
      const id = await newId();
      await insertOprSignatureRow(db, id, input, nowIso());
      const signature = await read(db, id);
      if (!signature) throw new Error("Création signature OPR impossible");
      notifyMutationOn(db, "opr_signature", id);
      return signature;
    },
  };
});
