// Signatures, refusals and absences on one exact version of an inspection
// document. A drawn or imported signature leaves a PNG proof beside its
// record; the proof file is written first and removed again when the rows
// cannot be written. The rows and the session's reference finalisation share
// one transaction; the notices follow the commit.

import { getDb } from "../../data/account/accountDb";
import { accountAbsolutePath } from "../../data/account/accountPaths";
import { getFileInfo, getFileOps, makeDirectory } from "../../data/account/fileOps";
import type { Row } from "../../data/db/dbAdapter";
import { newId, nowIso, trimOrNull } from "../../data/db/ids";
import { notifyMutation } from "../../data/db/mutations";
import { withTransaction } from "../../data/db/transaction";
import { assertValidOprSignature, insertOprSignatureRow, oprSignaturesRepository, type OprSignatureInput } from "../../data/repositories/opr/oprDeliveryRecords";
import type { OprSignature, OprSignatureKind } from "../../data/repositories/opr/oprRecords";
import { finalizeOprSessionReference } from "../../data/repositories/opr/oprReferences";
import { OPR_MEDIA_TABLE, insertOprRecord } from "../../data/repositories/opr/oprRepository";
import { open } from "../../platform/dialog";
import { safePathSegment } from "../reservations/oprPhotos";
import { sha256File } from "../documents/oprDocumentVersions";
import { assertSignatureSourceSize, convertImageToPng } from "./signatureImages";

/** A recording: the signature's own fields, where it belongs, and its proof. */
export interface OprSignatureCapture extends Omit<OprSignatureInput, "mediaId" | "localUri" | "signedAt"> {
  sessionId: string;
  /** The session's project (used for the proof folder). */
  projectId: string;
  documentId: string;
  /** The version's number (used for the proof folder). */
  versionNumber: number;
  /** The current instant when absent. */
  signedAt?: string | null;
  /** A ready PNG proof (the drawn signature), written unchanged. */
  proofPngBytes?: Uint8Array | null;
  /** An image file to convert into the PNG proof (the imported signature). */
  proofSourcePath?: string | null;
}

const withProof = (kind: OprSignatureKind) => kind === "drawn" || kind === "imported";

/** The account-relative folder of a version's signature proofs; each id as one safe folder name, the number a positive integer. */
export function oprSignatureProofFolder(projectId: string, documentId: string, versionNumber: number): string {
  const id = safePathSegment;
  if (!Number.isSafeInteger(versionNumber) || versionNumber < 1) throw new Error("La version exacte du document est introuvable.");
  return `opr/projects/${id(projectId)}/documents/${id(documentId)}/v${versionNumber}/signatures/`;
}

/** The version, when it belongs to that document of that session. */
async function findSessionVersion(capture: OprSignatureCapture): Promise<{ localUri: string; contentHash: string | null } | null> {
  const row = await (await getDb()).getFirstAsync<Row>(
    `SELECT v.local_uri AS local_uri, v.content_hash AS content_hash
       FROM opr_document_versions v
       JOIN opr_documents d ON d.id = v.document_id
      WHERE v.id = ? AND d.id = ? AND d.session_id = ?;`,
    [capture.documentVersionId, capture.documentId, capture.sessionId],
  );
  return row ? { localUri: String(row.local_uri), contentHash: row.content_hash === null || row.content_hash === undefined ? null : String(row.content_hash) } : null;
}

async function assertVersionUnaltered(version: { localUri: string; contentHash: string | null }): Promise<void> {
  const info = await getFileInfo(version.localUri);
  if (!info.exists || info.isDirectory || !version.contentHash) throw new Error("Signature impossible : fichier altéré ou introuvable.");
  if ((await sha256File(version.localUri)) !== version.contentHash) throw new Error("Signature impossible : fichier altéré.");
}

/** The proof's PNG bytes: the ready ones, else the source image read whole (within its bound) and converted. */
async function proofBytes(capture: OprSignatureCapture): Promise<Uint8Array> {
  if (capture.proofPngBytes && capture.proofPngBytes.length > 0) return capture.proofPngBytes;
  const source = capture.proofSourcePath!;
  const info = await getFileInfo(source);
  if (info.exists && typeof info.size === "number") assertSignatureSourceSize(info.size);
  return convertImageToPng(await getFileOps().readFile(source));
}

/**
 * Records a signature, refusal or absence on an exact version, after checking
 * the version file against its content hash; makes the session's reference
 * final. Fails with the validator's message or the French messages below;
 * nothing is left behind by a failure but folders.
 */
export async function captureOprSignature(capture: OprSignatureCapture): Promise<OprSignature> {
  const id = await newId();
  const mediaId = withProof(capture.kind) ? await newId() : null;
  const signedAt = trimOrNull(capture.signedAt) ?? nowIso();
  const signerName = (capture.signerName ?? "").trim();
  const refusalReason = trimOrNull(capture.refusalReason);
  assertValidOprSignature({ documentVersionId: capture.documentVersionId, kind: capture.kind, signerName, signedAt, refusalReason, mediaId });
  const hasProofInput = (capture.proofPngBytes?.length ?? 0) > 0 || trimOrNull(capture.proofSourcePath) !== null;
  if (mediaId && !hasProofInput) throw new Error("La preuve PNG est introuvable.");

  const version = await findSessionVersion(capture);
  if (!version) throw new Error("La version exacte du document est introuvable.");
  await assertVersionUnaltered(version);
  const now = nowIso();

  let proof: { path: string; fileName: string; size: number } | null = null;
  let written: string | null = null;
  try {
    if (mediaId) {
      const folder = accountAbsolutePath(oprSignatureProofFolder(capture.projectId, capture.documentId, capture.versionNumber));
      await makeDirectory(folder, { intermediates: true });
      const fileName = `${id}.png`;
      const path = folder + fileName;
      if (await getFileOps().exists(path)) throw new Error("La preuve de signature existe déjà.");
      const bytes = await proofBytes(capture);
      await getFileOps().writeFile(path, bytes);
      written = path;
      proof = { path, fileName, size: bytes.length };
    }
    const record: OprSignatureInput = {
      documentVersionId: capture.documentVersionId,
      participantId: capture.participantId ?? null,
      companyId: capture.companyId ?? null,
      kind: capture.kind,
      signerName,
      actorRole: trimOrNull(capture.actorRole),
      actorName: trimOrNull(capture.actorName) ?? signerName,
      actorCompany: trimOrNull(capture.actorCompany),
      mediaId,
      localUri: proof?.path ?? null,
      signedAt,
      refusalReason,
    };
    await withTransaction(await getDb(), async (tx) => {
      if (mediaId && proof) {
        await insertOprRecord(
          tx,
          OPR_MEDIA_TABLE,
          {
            sessionId: capture.sessionId,
            observationId: null,
            documentVersionId: capture.documentVersionId,
            usage: "signature",
            localUri: proof.path,
            fileName: proof.fileName,
            mimeType: "image/png",
            sizeBytes: proof.size,
            caption: null,
          },
          { id: mediaId, now },
        );
      }
      await insertOprSignatureRow(tx, id, record, now);
      await finalizeOprSessionReference(tx, capture.documentVersionId);
    });
    if (mediaId) notifyMutation("opr_media", mediaId, "upsert");
    notifyMutation("opr_signature", id, "upsert");
    notifyMutation("opr_session", capture.sessionId, "upsert");
    return {
      id,
      documentVersionId: record.documentVersionId,
      participantId: record.participantId ?? null,
      companyId: record.companyId ?? null,
      kind: record.kind,
      signerName,
      actorRole: record.actorRole ?? null,
      actorName: record.actorName ?? null,
      actorCompany: record.actorCompany ?? null,
      mediaId,
      localUri: record.localUri ?? null,
      signedAt,
      refusalReason,
      serverId: null,
      cloudVersion: 0,
      createdAt: now,
      updatedAt: now,
    };
  } catch (error) {
    if (written) await getFileOps().remove(written, false).catch(() => undefined);
    throw error;
  }
}

/** The file dialog for one signature image; the chosen path, or null when closed without a choice. */
export async function pickSignatureImage(): Promise<string | null> {
  const picked = await open({ multiple: false, directory: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "bmp"] }] });
  return typeof picked === "string" ? picked : null;
}

/** The signatures of one version, oldest first. */
export function listOprSignatures(documentVersionId: string): Promise<OprSignature[]> {
  return oprSignaturesRepository.findByDocumentVersionId(documentVersionId);
}
