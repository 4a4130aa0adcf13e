import { createHash } from "node:crypto";
import { appendFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { describe, expect, it, vi } from "vitest";
import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { bridgeFileOps } from "../../data/account/fileOps";
import { oprDeliveriesRepository } from "../../data/repositories/opr/oprDeliveryRecords";
import { isOprDocumentLocked, oprDocumentsRepository } from "../../data/repositories/opr/oprRepository";
import type { OprDocumentVersion } from "../../data/repositories/opr/oprRecords";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { bodyBlocks, openDocx, wordText } from "../../reports/testing/docxPackage";
import { createOprSession } from "../sessionService";
import { planOprDocuments, type OprDocumentRequest } from "./oprDocumentPlan";
import { oprDateTimeText } from "./oprDocumentText";
import {
  base64ToBytes,
  bytesToBase64,
  generateOprDocumentVersions,
  listOprDocumentsWithVersions,
  nextOprVersionNumber,
  openOprVersion,
  oprVersionFolder,
  revealOprVersion,
  sha256File,
  verifyOprVersionFile,
} from "./oprDocumentVersions";
import { makeOprDocumentFixture, type OprDocumentFixture } from "./testing/oprDocumentFixture";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const GLOBAL_PV: OprDocumentRequest = { documentType: "pv_opr", scope: "global", companyId: null, companyName: null };
const sha256 = (path: string) => createHash("sha256").update(readFileSync(path)).digest("hex");
const documentFolder = (f: OprDocumentFixture, documentId: string) => `${env.root}/opr/projects/${f.project.id}/sessions/${f.session.id}/documents/${documentId}`;

describe("integrity of a version file", () => {
  it("hashes a file as 64 lower-case hex digits and round-trips base64", async () => {
    const path = env.writeAccountFile("opr/x.bin", "abc");
    expect(await sha256File(path)).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const bytes = new Uint8Array([0, 1, 250, 255, 62, 63]);
    expect(bytesToBase64(bytes)).toBe("AAH6/z4/");
    expect(base64ToBytes("AAH6/z4/")).toEqual(bytes);
    expect(() => base64ToBytes("AA*H")).toThrow();
    expect(nextOprVersionNumber([])).toBe(1);
    expect(nextOprVersionNumber([{ versionNumber: 2 }, { versionNumber: 7 }, { versionNumber: 3 }])).toBe(8);
  });

  it("refuses a changed byte, a missing or upper-case hash, a missing file and a folder; opens and shows only a sound file", async () => {
    const path = env.writeAccountFile("opr/doc/v1/doc-v1.pdf", "%PDF-1.4 contenu");
    const version = { localUri: path, contentHash: sha256(path) } as OprDocumentVersion;
    await verifyOprVersionFile(version);
    await openOprVersion(version);
    await revealOprVersion(version);

    const altered = "Opération bloquée : fichier altéré.";
    const missing = "Le fichier local de cette version est introuvable.";
    const cases: Array<[string, Partial<OprDocumentVersion>, string]> = [
      ["no hash", { contentHash: null }, altered],
      ["empty hash", { contentHash: "" }, altered],
      ["upper-case hash", { contentHash: sha256(path).toUpperCase() }, altered],
      ["missing file", { localUri: `${env.root}/opr/doc/v1/absent.pdf` }, missing],
      ["a folder", { localUri: `${env.root}/opr/doc/v1` }, missing],
    ];
    for (const [, change, message] of cases) {
      await expect(verifyOprVersionFile({ ...version, ...change })).rejects.toThrow(new Error(message));
      await expect(openOprVersion({ ...version, ...change })).rejects.toThrow(new Error(message));
      await expect(revealOprVersion({ ...version, ...change })).rejects.toThrow(new Error(message));
    }
    // One byte changed in place (same size).
    const bytes = readFileSync(path);
    bytes[3] ^= 1;
    writeFileSync(path, bytes);
    await expect(openOprVersion(version)).rejects.toThrow(new Error(altered));
    await expect(revealOprVersion(version)).rejects.toThrow(new Error(altered));
    rmSync(path);
    await expect(openOprVersion(version)).rejects.toThrow(new Error(missing));

    expect(await harnessControl(harness, "opener.opened")).toEqual([
      { operation: "open_path", target: path },
      { operation: "reveal_item_in_dir", target: path },
    ]);
  });

  it("maps any synchronised id to one folder name inside the account folder, and refuses a blank one", () => {
    expect(oprVersionFolder("p-1", "s_2", "d.3", 4)).toBe("opr/projects/p-1/sessions/s_2/documents/d_3/v4/");
    expect(oprVersionFolder("..", "a/b", "..\\etc", 1)).toBe("opr/projects/__/sessions/a_b/documents/___etc/v1/");
    expect(() => oprVersionFolder("p", "s", " ", 1)).toThrow("Identifiant OPR invalide.");
  });
});

describe("generation of versions", { timeout: 240_000 }, () => {
  it("makes the PDF as version 1 and the Word file as version 2, then 3 and 4 on the same record, each hashed and recorded", async () => {
    const f = await makeOprDocumentFixture(env);
    const first = await generateOprDocumentVersions(f.session.id, GLOBAL_PV);
    const { document } = first;
    expect(document).toMatchObject({ sessionId: f.session.id, documentType: "pv_opr", scope: "global", companyId: null, title: "Procès-verbal des opérations préalables à la réception" });
    expect(first.versions.map((v) => [v.versionNumber, v.fileName])).toEqual([
      [1, "Residence-Les-Erables-PV-OPR-v1.pdf"],
      [2, "Residence-Les-Erables-PV-OPR-v2.docx"],
    ]);
    for (const version of first.versions) {
      expect(version.localUri).toBe(`${documentFolder(f, document.id)}/v${version.versionNumber}/${version.fileName}`);
      expect(version.contentHash).toBe(sha256(version.localUri));
      expect(readdirSync(`${documentFolder(f, document.id)}/v${version.versionNumber}`)).toEqual([version.fileName]);
      expect(version).toMatchObject({ documentId: document.id, deliveryConfirmedAt: null, signedAt: null });
      await verifyOprVersionFile(version);
    }
    expect(readFileSync(first.versions[0].localUri).subarray(0, 5).toString()).toBe("%PDF-");
    expect(readFileSync(first.versions[1].localUri).subarray(0, 2).toString()).toBe("PK");
    // Each format's data is assembled anew, so each carries its own instant, the one its file prints.
    expect(first.versions[0].generatedAt <= first.versions[1].generatedAt).toBe(true);
    expect(execFileSync("pdftotext", [first.versions[0].localUri, "-"]).toString()).toContain(`générée le ${oprDateTimeText(first.versions[0].generatedAt)}.`);
    expect(bodyBlocks(openDocx(first.versions[1].localUri).part("word/document.xml")).map(wordText).at(-1)).toContain(`générée le ${oprDateTimeText(first.versions[1].generatedAt)}.`);
    expect(env.mutations).toEqual([`opr_document ${document.id} upsert`, ...first.versions.map((v) => `opr_document_version ${v.id} upsert`)]);

    const second = await generateOprDocumentVersions(f.session.id, GLOBAL_PV);
    expect(second.document.id).toBe(document.id);
    expect(second.versions.map((v) => v.versionNumber)).toEqual([3, 4]);
    const listed = await listOprDocumentsWithVersions(f.session.id);
    expect(listed.map((d) => [d.document.id, d.versions.map((v) => v.versionNumber)])).toEqual([[document.id, [4, 3, 2, 1]]]);
    expect(await listOprDocumentsWithVersions((await createOprSession({ projectId: f.project.id })).id)).toEqual([]);
  });

  it("makes three records, six files and six rows in mode both with two companies; a record keeps its title and takes new versions once locked", async () => {
    const f = await makeOprDocumentFixture(env);
    const plan = planOprDocuments({ documentType: "pv_reserve_lifting", mode: "both", companies: [f.builder, f.painter] });
    const made = [];
    for (const request of plan) made.push(await generateOprDocumentVersions(f.session.id, request, ["pdf", "docx"]));
    expect(made.map((m) => m.document.title)).toEqual([
      "Procès-verbal de levée des réserves",
      "Procès-verbal de levée des réserves — Bâtiment & Fils",
      "Procès-verbal de levée des réserves — L'Atelier <Peinture>",
    ]);
    expect(made.flatMap((m) => m.versions.map((v) => v.fileName))).toEqual([
      "Residence-Les-Erables-PV-levee-reserves-v1.pdf",
      "Residence-Les-Erables-PV-levee-reserves-v2.docx",
      "Residence-Les-Erables-PV-levee-reserves-Batiment-Fils-v1.pdf",
      "Residence-Les-Erables-PV-levee-reserves-Batiment-Fils-v2.docx",
      "Residence-Les-Erables-PV-levee-reserves-L-Atelier-Peinture-v1.pdf",
      "Residence-Les-Erables-PV-levee-reserves-L-Atelier-Peinture-v2.docx",
    ]);
    for (const version of made.flatMap((m) => m.versions)) expect(existsSync(version.localUri)).toBe(true);
    expect((await listOprDocumentsWithVersions(f.session.id)).map((d) => d.document.id)).toEqual(made.map((m) => m.document.id).reverse());
    const count = await env.db.getFirstAsync<{ n: number }>("SELECT COUNT(*) AS n FROM opr_document_versions;");
    expect(Number(count!.n)).toBe(6);

    // Sent: the record is locked, yet the next generation adds to it, under the title it was given.
    const builderDoc = made[1].document;
    await oprDeliveriesRepository.create({ documentVersionId: made[1].versions[0].id, recipientEmail: "chef@batiment.fr", status: "sent_confirmed", preparedAt: "2026-12-20T10:00:00.000Z", sentAt: "2026-12-20T10:00:00.000Z" });
    expect(await isOprDocumentLocked(builderDoc.id)).toBe(true);
    const renamed = await generateOprDocumentVersions(f.session.id, { ...plan[1], companyName: "Bâtiment Nouveau" }, ["pdf"]);
    expect(renamed.document).toMatchObject({ id: builderDoc.id, title: "Procès-verbal de levée des réserves — Bâtiment & Fils" });
    expect(renamed.versions.map((v) => [v.versionNumber, v.fileName])).toEqual([[3, "Residence-Les-Erables-PV-levee-reserves-Batiment-Nouveau-v3.pdf"]]);
  });

  it("keeps the PDF when the Word file fails, removing the partial file; a leftover file blocks its version untouched", async () => {
    const f = await makeOprDocumentFixture(env);
    env.files.writeFile = async (path, data) => {
      await bridgeFileOps.writeFile(path, data.subarray(0, 100));
      throw new Error("disque plein");
    };
    await expect(generateOprDocumentVersions(f.session.id, GLOBAL_PV)).rejects.toThrow("disque plein");
    const [listed] = await listOprDocumentsWithVersions(f.session.id);
    expect(listed.versions.map((v) => v.fileName)).toEqual(["Residence-Les-Erables-PV-OPR-v1.pdf"]);
    const folder = documentFolder(f, listed.document.id);
    expect(readdirSync(`${folder}/v2`)).toEqual([]);
    env.files.writeFile = bridgeFileOps.writeFile;

    mkdirSync(`${folder}/v2`, { recursive: true });
    const leftover = `${folder}/v2/Residence-Les-Erables-PV-OPR-v2.pdf`;
    writeFileSync(leftover, "ancien");
    await expect(generateOprDocumentVersions(f.session.id, GLOBAL_PV, ["pdf", "docx"])).rejects.toThrow(new Error("Cette version documentaire existe déjà."));
    expect(readFileSync(leftover).toString()).toBe("ancien");
    expect((await oprDocumentsRepository.findVersions(listed.document.id)).map((v) => v.versionNumber)).toEqual([1]);
    rmSync(leftover);
    const next = await generateOprDocumentVersions(f.session.id, GLOBAL_PV, ["docx"]);
    expect(next.versions.map((v) => v.fileName)).toEqual(["Residence-Les-Erables-PV-OPR-v2.docx"]);
    appendFileSync(next.versions[0].localUri, "x");
    await expect(openOprVersion(next.versions[0])).rejects.toThrow(new Error("Opération bloquée : fichier altéré."));
  });

  it("removes a partial PDF when printing fails, with the command's message, and writes no row", async () => {
    const f = await makeOprDocumentFixture(env);
    const print = env.host.command;
    env.host.command = async <T,>(name: string, args: Record<string, unknown>): Promise<T> => {
      if (name !== "print_html_to_pdf") return print<T>(name, args);
      writeFileSync(String(args.outputPath), "%PDF-1.4 partiel");
      throw "La génération PDF via le navigateur Chromium a échoué.";
    };
    await expect(generateOprDocumentVersions(f.session.id, GLOBAL_PV)).rejects.toThrow(new Error("La génération PDF via le navigateur Chromium a échoué."));
    const [listed] = await listOprDocumentsWithVersions(f.session.id);
    expect(listed.versions).toEqual([]);
    expect(readdirSync(`${documentFolder(f, listed.document.id)}/v1`)).toEqual([]);
  });

  it("removes the file whose row the database refuses (a version number already taken)", async () => {
    const f = await makeOprDocumentFixture(env);
    // Both formats read no earlier version, so the Word file meets the PDF's number.
    const stale = vi.spyOn(oprDocumentsRepository, "findVersions").mockResolvedValue([]);
    try {
      await expect(generateOprDocumentVersions(f.session.id, GLOBAL_PV)).rejects.toThrow(/UNIQUE/);
    } finally {
      stale.mockRestore();
    }
    const [listed] = await listOprDocumentsWithVersions(f.session.id);
    expect(listed.versions.map((v) => v.fileName)).toEqual(["Residence-Les-Erables-PV-OPR-v1.pdf"]);
    expect(readdirSync(`${documentFolder(f, listed.document.id)}/v1`)).toEqual(["Residence-Les-Erables-PV-OPR-v1.pdf"]);
  });

  it("fails with the assembly's message for a deleted session or an archived project, keeping the record made", async () => {
    const f = await makeOprDocumentFixture(env);
    await env.db.runAsync("UPDATE projects SET deleted_at=? WHERE id=?;", ["2026-12-20T10:00:00.000Z", f.project.id]);
    await expect(generateOprDocumentVersions(f.session.id, GLOBAL_PV)).rejects.toThrow(new Error("Chantier introuvable."));
    expect((await listOprDocumentsWithVersions(f.session.id)).map((d) => d.versions)).toEqual([[]]);
    await env.db.runAsync("UPDATE opr_sessions SET deleted_at=? WHERE id=?;", ["2026-12-20T10:00:00.000Z", f.session.id]);
    await expect(generateOprDocumentVersions(f.session.id, GLOBAL_PV)).rejects.toThrow(new Error("Session OPR introuvable."));
  });
});
