// A session of project "ABC" holding one document with one version whose file
// lies in the account folder with its SHA-256, for the tests of sending and
// signing. Built through the repositories, without the document generation.

import { createHash } from "node:crypto";
import { writeFileSync } from "node:fs";
import type { OprDocument, OprDocumentScope, OprDocumentVersion, OprSession } from "../../data/repositories/opr/oprRecords";
import { oprDocumentsRepository } from "../../data/repositories/opr/oprRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import type { RepoTestEnv } from "../../data/testing/repoTestEnv";
import { createOprSession } from "../sessionService";

export interface OprVersionFixture {
  session: OprSession;
  document: OprDocument;
  version: OprDocumentVersion;
}

export const sha256Hex = (content: string | Uint8Array) => createHash("sha256").update(content).digest("hex");

/** Adds a version numbered after the document's others, its file written with `content` and hashed (or with `hash` as given). */
export async function addVersionFile(env: RepoTestEnv, document: OprDocument, projectId: string, content = "%PDF-1.7 PV", hash?: string | null): Promise<OprDocumentVersion> {
  const versionNumber = (await oprDocumentsRepository.findVersions(document.id)).length + 1;
  const fileName = `PV-OPR_v${versionNumber}.pdf`;
  const localUri = env.writeAccountFile(`opr/projects/${projectId}/sessions/${document.sessionId}/documents/${document.id}/v${versionNumber}/${fileName}`);
  writeFileSync(localUri, content);
  return oprDocumentsRepository.createVersion({
    documentId: document.id,
    versionNumber,
    localUri,
    fileName,
    contentHash: hash === undefined ? sha256Hex(content) : hash,
    generatedAt: "2026-03-01T10:00:00.000Z",
  });
}

/** A new session of the project (reference "ABC") with one document and its version 1; no mutation recorded afterwards. */
export async function makeOprVersionFixture(
  env: RepoTestEnv,
  projectId: string,
  options: { scope?: OprDocumentScope; companyId?: string | null; title?: string; scheduledAt?: string | null } = {},
): Promise<OprVersionFixture> {
  await projectsRepository.update(projectId, { reference: "ABC" });
  const session = await createOprSession({ projectId, scheduledAt: options.scheduledAt ?? null });
  const document = await oprDocumentsRepository.create({
    sessionId: session.id,
    companyId: options.companyId ?? null,
    documentType: "pv_opr",
    scope: options.scope ?? "global",
    title: options.title ?? "Procès-verbal des opérations préalables à la réception",
  });
  const version = await addVersionFile(env, document, projectId);
  env.mutations.length = 0;
  return { session, document, version };
}
