import { existsSync, readdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { isOprDocumentLocked, oprDocumentsRepository, oprSessionsRepository } from "../../data/repositories/opr/oprRepository";
import { oprSignaturesRepository } from "../../data/repositories/opr/oprDeliveryRecords";
import { useProjectEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { addVersionFile, makeOprVersionFixture, type OprVersionFixture } from "../testing/oprVersionFixture";
import { captureOprSignature, oprSignatureProofFolder, type OprSignatureCapture } from "./oprSignatureService";
import { MAX_SIGNATURE_SOURCE_BYTES } from "./signatureImages";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));
afterEach(() => vi.restoreAllMocks());

/** A PNG signature as the drawing surface hands it over (any bytes: they are written unchanged). */
const DRAWN = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3, 250]);

const count = async (table: string) => Number((await env.db.getFirstAsync<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))!.n);

function captureOf({ session, document, version }: OprVersionFixture, over: Partial<OprSignatureCapture> = {}): OprSignatureCapture {
  return {
    sessionId: session.id,
    projectId,
    documentId: document.id,
    documentVersionId: version.id,
    versionNumber: version.versionNumber,
    kind: "drawn",
    signerName: "  Claire Martin ",
    proofPngBytes: DRAWN,
    ...over,
  };
}

/** A sparse file just over the bound of an imported signature. */
function largeFile(): string {
  const path = env.writeAccountFile("imports/immense.png", "");
  truncateSync(path, MAX_SIGNATURE_SOURCE_BYTES + 1);
  return path;
}

const proofFolderOf = (fixture: OprVersionFixture) => `${env.root}/${oprSignatureProofFolder(projectId, fixture.document.id, fixture.version.versionNumber)}`;
const proofFiles = (fixture: OprVersionFixture) => (existsSync(proofFolderOf(fixture)) ? readdirSync(proofFolderOf(fixture)) : []);

describe("recording a signature", () => {
  it("writes a drawn proof byte for byte, its media row, the signature row, and finalises the reference", async () => {
    const fixture = await makeOprVersionFixture(env, projectId);
    const before = new Date().toISOString();
    const signature = await captureOprSignature(captureOf(fixture, { actorName: "  ", actorRole: " ", actorCompany: " Atelier Nord " }));

    const path = `${proofFolderOf(fixture)}${signature.id}.png`;
    expect(path).toBe(`${env.root}/opr/projects/${projectId}/documents/${fixture.document.id}/v1/signatures/${signature.id}.png`);
    expect(new Uint8Array(readFileSync(path))).toEqual(DRAWN);
    expect(signature).toMatchObject({ signerName: "Claire Martin", actorName: "Claire Martin", actorRole: null, actorCompany: "Atelier Nord", localUri: path, kind: "drawn", cloudVersion: 0, serverId: null });
    expect(signature.signedAt! >= before && signature.signedAt! <= signature.createdAt).toBe(true);
    expect(await oprSignaturesRepository.findById(signature.id)).toEqual(signature);

    const media = await env.db.getFirstAsync<Record<string, unknown>>("SELECT * FROM opr_media WHERE id=?", [signature.mediaId]);
    expect(media).toMatchObject({
      session_id: fixture.session.id,
      observation_id: null,
      document_version_id: fixture.version.id,
      usage: "signature",
      local_uri: path,
      file_name: `${signature.id}.png`,
      mime_type: "image/png",
      size_bytes: DRAWN.length,
      caption: null,
      created_at: signature.createdAt,
      updated_at: signature.createdAt,
    });
    expect((await oprSessionsRepository.findById(fixture.session.id))!.reference).toBe("ABC-OPR-0001");
    expect(env.mutations).toEqual([`opr_media ${signature.mediaId} upsert`, `opr_signature ${signature.id} upsert`, `opr_session ${fixture.session.id} upsert`]);
  });

  it("records refusals and absences without proof; both kept oldest first; the session notice even when already final; the document locked", async () => {
    const fixture = await makeOprVersionFixture(env, projectId);
    const absent = await captureOprSignature(captureOf(fixture, { kind: "absent", proofPngBytes: null, signedAt: "2026-03-02T08:00:00.000Z" }));
    expect((await oprSessionsRepository.findById(fixture.session.id))!.reference).toBe("ABC-OPR-0001");
    expect(await isOprDocumentLocked(fixture.document.id)).toBe(true);
    env.mutations.length = 0;
    const refusal = await captureOprSignature(captureOf(fixture, { kind: "refused", proofPngBytes: null, refusalReason: "  Réserves contestées " }));
    expect(refusal).toMatchObject({ mediaId: null, localUri: null, refusalReason: "Réserves contestées" });
    expect(env.mutations).toEqual([`opr_signature ${refusal.id} upsert`, `opr_session ${fixture.session.id} upsert`]);
    expect(absent).toMatchObject({ signedAt: "2026-03-02T08:00:00.000Z", refusalReason: null, mediaId: null });
    expect((await oprSignaturesRepository.findByDocumentVersionId(fixture.version.id)).map((s) => s.id)).toEqual([absent.id, refusal.id]);
    expect(await count("opr_media")).toBe(0);
    expect(proofFiles(fixture)).toEqual([]);
    await expect(oprDocumentsRepository.update(fixture.document.id, { title: "Autre" })).rejects.toThrow("Document OPR immuable après diffusion ou signature.");
  });

  it.each<[string, (f: OprVersionFixture) => Promise<Partial<OprSignatureCapture>> | Partial<OprSignatureCapture>, string]>([
    ["a refusal with a blank reason", () => ({ kind: "refused", proofPngBytes: null, refusalReason: "  " }), "Le motif du refus est obligatoire."],
    ["a blank signer, before the missing image", () => ({ kind: "imported", signerName: " ", proofPngBytes: null }), "Le nom du signataire est obligatoire."],
    ["an import without an image", () => ({ kind: "imported", proofPngBytes: null, proofSourcePath: " " }), "La preuve PNG est introuvable."],
    ["a drawing without bytes", () => ({ proofPngBytes: new Uint8Array() }), "La preuve PNG est introuvable."],
    ["a version of another session's document", async () => ({ sessionId: (await makeOprVersionFixture(env, projectId)).session.id }), "La version exacte du document est introuvable."],
    ["a version file changed by one byte", (f) => (writeFileSync(f.version.localUri, "%PDF-1.7 PW"), {}), "Signature impossible : fichier altéré."],
    ["a version file removed", (f) => (rmSync(f.version.localUri), {}), "Signature impossible : fichier altéré ou introuvable."],
    ["a participant that does not exist (insert refused after the proof was written)", () => ({ participantId: "absent" }), "FOREIGN KEY constraint failed"],
  ])("refuses %s and leaves nothing", async (_name, change, message) => {
    const fixture = await makeOprVersionFixture(env, projectId);
    await expect(captureOprSignature(captureOf(fixture, await change(fixture)))).rejects.toThrow(message);
    expect(await count("opr_signatures")).toBe(0);
    expect(await count("opr_media")).toBe(0);
    expect(proofFiles(fixture)).toEqual([]);
    expect((await oprSessionsRepository.findById(fixture.session.id))!.reference).toMatch(/-P/);
  });

  it("signs with a synchronised project id holding \"..\": the proof lands in one folder inside the account folder", async () => {
    const fixture = await makeOprVersionFixture(env, projectId);
    const signature = await captureOprSignature(captureOf(fixture, { projectId: "../.." }));
    expect(signature.localUri).toBe(`${env.root}/opr/projects/_____/documents/${fixture.document.id}/v1/signatures/${signature.id}.png`);
    expect(new Uint8Array(readFileSync(signature.localUri!))).toEqual(DRAWN);
  });

  it("refuses a version without content hash even when its file is there", async () => {
    const fixture = await makeOprVersionFixture(env, projectId);
    const unhashed = await addVersionFile(env, fixture.document, projectId, "%PDF v2", null);
    await expect(captureOprSignature(captureOf(fixture, { documentVersionId: unhashed.id, versionNumber: 2 }))).rejects.toThrow("Signature impossible : fichier altéré ou introuvable.");
  });

  it("refuses an imported file too large to read whole before reading it", async () => {
    const fixture = await makeOprVersionFixture(env, projectId);
    const reads = vi.spyOn(env.files, "readFile");
    const source = largeFile();
    await expect(captureOprSignature(captureOf(fixture, { kind: "imported", proofPngBytes: null, proofSourcePath: source }))).rejects.toThrow("Export PNG impossible.");
    expect(reads.mock.calls.map(([path]) => path)).not.toContain(source);
    expect(proofFiles(fixture)).toEqual([]);
    expect(await count("opr_signatures")).toBe(0);
  });

  it("leaves a file already at the proof path untouched", async () => {
    const fixture = await makeOprVersionFixture(env, projectId);
    const taken = "00000000-0000-4000-8000-000000000001";
    const standing = env.writeAccountFile(`${oprSignatureProofFolder(projectId, fixture.document.id, 1)}${taken}.png`, "déjà là");
    vi.spyOn(crypto, "randomUUID").mockReturnValueOnce(taken);
    await expect(captureOprSignature(captureOf(fixture))).rejects.toThrow("La preuve de signature existe déjà.");
    expect(readFileSync(standing, "utf8")).toBe("déjà là");
    expect(await count("opr_signatures")).toBe(0);
  });
});
