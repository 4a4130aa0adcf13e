// The versions of an inspection document: each generation adds one version
// per format (PDF, then Word), each in a folder of its own holding one file,
// hashed before its append-only row is written. A version file is checked
// (present, same SHA-256) before it is opened or shown; sending and signing
// use the same check.

import { accountAbsolutePath } from "../../data/account/accountPaths";
import { getFileInfo, getFileOps, makeDirectory } from "../../data/account/fileOps";
import { getDataHost } from "../../data/db/dataHost";
import { oprDocumentsRepository } from "../../data/repositories/opr/oprRepository";
import type { OprDocument, OprDocumentVersion } from "../../data/repositories/opr/oprRecords";
import { reportErrorText } from "../../reports/reportErrors";
import { safePathSegment } from "../reservations/oprPhotos";
import { openPath, revealItemInDir } from "../../platform/opener";
import { buildOprDocumentData, embedOprImages, type OprDocumentData } from "./oprDocumentData";
import { oprDocumentFileBase, oprDocumentTitle, type OprDocumentRequest } from "./oprDocumentPlan";
import { renderOprDocumentHtml } from "./oprDocumentHtml";

export { bytesToBase64 } from "../../reports/reportImages";

/** A version's format, which is also its file extension. */
export type OprDocumentFormat = "pdf" | "docx";

export interface OprDocumentWithVersions {
  document: OprDocument;
  versions: OprDocumentVersion[];
}

const VERSION_FILE_MISSING = "Le fichier local de cette version est introuvable.";
const VERSION_FILE_ALTERED = "Opération bloquée : fichier altéré.";

/** The bytes of standard base64 text (RFC 4648, section 4); fails on anything else. */
export function base64ToBytes(text: string): Uint8Array {
  const native = (Uint8Array as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
  if (typeof native === "function") return native.call(Uint8Array, text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Each byte, in order, as two lower-case hexadecimal digits. */
export function toHex(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

/** The SHA-256 of the file's whole content as 64 lower-case hexadecimal digits; fails with the file system's error. */
export async function sha256File(path: string): Promise<string> {
  const bytes = await getFileOps().readFile(path);
  return toHex(new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as BufferSource)));
}

/** Fails with "Le fichier local de cette version est introuvable." when no file is at its path, and with "Opération bloquée : fichier altéré." when it has no hash or the file's differs. */
export async function verifyOprVersionFile(version: Pick<OprDocumentVersion, "localUri" | "contentHash">): Promise<void> {
  const info = await getFileInfo(version.localUri);
  if (!info.exists || info.isDirectory) throw new Error(VERSION_FILE_MISSING);
  const stored = version.contentHash ?? "";
  if (stored === "" || (await sha256File(version.localUri)) !== stored) throw new Error(VERSION_FILE_ALTERED);
}

/** Checks the version's file, then opens it in the desktop's program for its type. */
export async function openOprVersion(version: OprDocumentVersion): Promise<void> {
  await verifyOprVersionFile(version);
  await openPath(version.localUri);
}

/** Checks the version's file, then shows it selected in its folder. */
export async function revealOprVersion(version: OprDocumentVersion): Promise<void> {
  await verifyOprVersionFile(version);
  await revealItemInDir(version.localUri);
}

/** The largest version number plus 1; 1 when there is none. */
export function nextOprVersionNumber(versions: ReadonlyArray<Pick<OprDocumentVersion, "versionNumber">>): number {
  return versions.reduce((highest, version) => Math.max(highest, version.versionNumber), 0) + 1;
}

/** The session's live document of the request's type, scope and company, else a new one titled after the request. */
export async function ensureOprDocument(sessionId: string, request: OprDocumentRequest): Promise<OprDocument> {
  const companyId = request.companyId ?? null;
  const documents = await oprDocumentsRepository.findBySessionId(sessionId);
  const found = documents.find((d) => d.documentType === request.documentType && d.scope === request.scope && (d.companyId ?? null) === companyId);
  if (found) return found;
  return oprDocumentsRepository.create({ sessionId, companyId, documentType: request.documentType, scope: request.scope, title: oprDocumentTitle(request) });
}

/** The version's folder, account-relative, ending in "/"; each id as one safe folder name (synchronised ids may hold anything). */
export function oprVersionFolder(projectId: string, sessionId: string, documentId: string, versionNumber: number): string {
  const id = safePathSegment;
  return `opr/projects/${id(projectId)}/sessions/${id(sessionId)}/documents/${id(documentId)}/v${versionNumber}/`;
}

/** Prints the document's HTML (pictures inline) to a PDF file at `path`. */
async function writePdf(data: OprDocumentData, versionNumber: number, path: string): Promise<void> {
  await embedOprImages(data);
  await getDataHost().command("print_html_to_pdf", { html: renderOprDocumentHtml(data, versionNumber), outputPath: path });
}

/** Writes the document's Word file at `path`; the writer loads the first time a Word file is made. */
async function writeDocx(data: OprDocumentData, versionNumber: number, path: string): Promise<void> {
  const { oprDocumentDocxBase64 } = await import("./oprDocumentDocxBase64");
  await getFileOps().writeFile(path, base64ToBytes(await oprDocumentDocxBase64(data, versionNumber)));
}

async function removeQuietly(path: string): Promise<void> {
  try {
    await getFileOps().remove(path, false);
  } catch {
    // Nothing was there, or it cannot go: the failure reported is the step's.
  }
}

/** Makes, hashes and records one version of the document in the format; a failure after the file was begun removes it. */
async function generateVersion(sessionId: string, request: OprDocumentRequest, document: OprDocument, format: OprDocumentFormat): Promise<OprDocumentVersion> {
  const versionNumber = nextOprVersionNumber(await oprDocumentsRepository.findVersions(document.id));
  const data = await buildOprDocumentData(sessionId, request);
  const fileName = `${oprDocumentFileBase(data, versionNumber)}.${format}`;
  const folder = accountAbsolutePath(oprVersionFolder(data.project.id, sessionId, document.id, versionNumber));
  await makeDirectory(folder, { intermediates: true });
  const path = `${folder}${fileName}`;
  if (await getFileOps().exists(path)) throw new Error("Cette version documentaire existe déjà.");
  try {
    if (format === "pdf") await writePdf(data, versionNumber, path);
    else await writeDocx(data, versionNumber, path);
    const contentHash = await sha256File(path);
    return await oprDocumentsRepository.createVersion({ documentId: document.id, versionNumber, localUri: path, fileName, contentHash, generatedAt: data.generatedAt });
  } catch (error) {
    await removeQuietly(path);
    // The host's commands reject with their message alone.
    throw error instanceof Error ? error : new Error(reportErrorText(error));
  }
}

/**
 * Adds one version per format (PDF then Word by default), one after the
 * other, to the request's document (found or made); gives the document and
 * the versions made. The first failure ends the call with its error; the
 * versions made before it stay.
 */
export async function generateOprDocumentVersions(sessionId: string, request: OprDocumentRequest, formats: readonly OprDocumentFormat[] = ["pdf", "docx"]): Promise<OprDocumentWithVersions> {
  const document = await ensureOprDocument(sessionId, request);
  const versions: OprDocumentVersion[] = [];
  for (const format of formats) versions.push(await generateVersion(sessionId, request, document, format));
  return { document, versions };
}

/** The session's live documents, newest first, each with all its versions, highest number first. */
export async function listOprDocumentsWithVersions(sessionId: string): Promise<OprDocumentWithVersions[]> {
  const documents = await oprDocumentsRepository.findBySessionId(sessionId);
  const versions = await Promise.all(documents.map((document) => oprDocumentsRepository.findVersions(document.id)));
  return documents.map((document, index) => ({ document, versions: versions[index] }));
}
