import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { bodyBlocks, convertWithLibreOffice, elements, openDocx, wordText, wordValue, type DocxPackage } from "../../reports/testing/docxPackage";
import { buildOprDocumentData, type OprDocumentData } from "./oprDocumentData";
import { oprDocumentDocxBase64 } from "./oprDocumentDocxBase64";
import { loadImageBytes } from "./oprDocumentDocx";
import type { OprDocumentRequest } from "./oprDocumentPlan";
import { oprDateText, oprDateTimeText } from "./oprDocumentText";
import { base64ToBytes } from "./oprDocumentVersions";
import { makeOprDocumentFixture } from "./testing/oprDocumentFixture";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const EMU_PER_PIXEL = 9525;
const LIFTING: OprDocumentRequest = { documentType: "pv_reserve_lifting", scope: "global", companyId: null, companyName: null };

async function packed(data: OprDocumentData, versionNumber: number): Promise<DocxPackage> {
  const path = join(mkdtempSync(join(tmpdir(), "cv-opr-docx-")), "document.docx");
  writeFileSync(path, base64ToBytes(await oprDocumentDocxBase64(data, versionNumber)));
  return openDocx(path);
}

/** A paragraph's spacing before and after, bold runs, size and colour. */
const kind = (p: Element) => [wordValue(p, "w:spacing", "w:before"), wordValue(p, "w:spacing", "w:after"), elements(p, "w:b").length, wordValue(p, "w:sz"), wordValue(p, "w:color")];

/** Each row of the table as its cells' texts. */
const rows = (table: Element) => elements(table, "w:tr").map((tr) => elements(tr, "w:tc").map(wordText));

describe("the Word document", () => {
  it("holds a lifting PV's blocks with their sizes, shading, pictures and footer, and converts in LibreOffice", { timeout: 240_000 }, async () => {
    const f = await makeOprDocumentFixture(env);
    const data = await buildOprDocumentData(f.session.id, LIFTING);
    const pkg = await packed(data, 4);
    const doc = pkg.part("word/document.xml");
    const blocks = bodyBlocks(doc);
    const texts = blocks.map((block) => (block.tagName === "w:tbl" ? rows(block) : wordText(block)));

    // The logo first, at 170 × 60 pixels; then the long title in the heading kind.
    expect(elements(blocks[0], "wp:extent").map((e) => [e.getAttribute("cx"), e.getAttribute("cy")])).toEqual([["1619250", "571500"]]);
    expect(texts[1]).toBe("Procès-verbal de levée des réserves");
    expect(wordValue(blocks[1], "w:spacing", "w:before")).toBe("80");
    expect(wordValue(blocks[1], "w:spacing", "w:after")).toBe("100");
    expect(wordValue(blocks[1], "w:sz")).toBe("34");
    expect(wordValue(blocks[1], "w:color")).toBe("173F5F");
    expect(elements(blocks[1], "w:b")).toHaveLength(1);
    expect(elements(blocks[1], "w:rFonts")).toHaveLength(0);

    expect(texts[2]).toEqual([
      ["Opération", "Résidence Les Érables"],
      ["Référence marché", "MARCHE-12"],
      ["Adresse", "12 rue des Lilas 69003 Lyon"],
      ["Session", f.session.reference],
      ["Date", "14/12/2026"],
      ["Périmètre", "Bâtiment A"],
      ["Maître d’ouvrage", "SCI Lilas"],
      ["Maître d’œuvre", "Atelier Nord"],
    ]);
    // Label cells 32 % (in fiftieths of a percent) shaded EAF2F6 and bold, value cells 50 %; every border single, size 1, B8C9D3; text size 9 pt.
    const [label, value] = elements(elements(blocks[2], "w:tr")[0], "w:tc");
    expect([wordValue(label, "w:tcW", "w:w"), wordValue(label, "w:tcW", "w:type"), wordValue(label, "w:shd", "w:fill")]).toEqual(["1600", "pct", "EAF2F6"]);
    expect([wordValue(value, "w:tcW", "w:w"), elements(value, "w:shd").length, elements(value, "w:b").length]).toEqual(["2500", 0, 0]);
    expect(elements(label, "w:b")).toHaveLength(1);
    for (const side of ["w:top", "w:bottom", "w:left", "w:right"]) {
      const edge = elements(elements(value, "w:tcBorders")[0], side)[0];
      expect([edge.getAttribute("w:val"), edge.getAttribute("w:sz"), edge.getAttribute("w:color")]).toEqual(["single", "1", "B8C9D3"]);
    }
    expect(wordValue(value, "w:sz")).toBe("18");
    expect(elements(value, "w:color")).toHaveLength(0);

    expect(texts[3]).toBe("Participants");
    expect(wordValue(blocks[3], "w:spacing", "w:before")).toBe("260");
    expect(texts[4]).toEqual([
      ["Nom", "Organisation", "Qualité", "Présence"],
      ["Luc Peintre", "L'Atelier <Peinture>", "Non renseigné", "Absent"],
      ["Paul Maçon", "Bâtiment & Fils", "Chef de chantier", "Présent"],
      ["Mme Durand", "SCI Lilas", "Non renseigné", "Présent"],
      ["M. Martin", "Non renseigné", "Architecte", "Représenté par Mlle Roux"],
    ]);
    expect(elements(blocks[4], "w:tcW").every((w) => w.getAttribute("w:w") === "1250")).toBe(true);
    expect(texts[5]).toBe("État de l’opération");
    // A value of blanks is printed as it is.
    expect(texts[6]).toEqual([["Travaux", "Achevés"], ["Essais et contrôles", "Essais faits"], ["DOE", "Non renseigné"], ["Nettoyage", "  "], ["Repli de chantier", "En cours"]]);
    expect(texts[7]).toBe("Contrôle et levée des réserves");

    expect(texts[8]).toBe("RES-2 — Bâtiment & Fils");
    expect(wordValue(blocks[8], "w:sz")).toBe("22");
    expect(texts[9]).toEqual([["Lot", "Menuiserie"], ["Localisation", "Non renseigné"], ["Constat", "Plinthe décollée"], ["Correction demandée", "Recoller la plinthe"], ["Référence contractuelle", "Non renseigné"], ["Échéance", "Non renseignée"]]);
    expect(texts[10]).toEqual([["Correction déclarée", "Recoller la plinthe"], ["Contrôle", "Conforme"], ["Décision", "Réserve levée"], ["Date", "17/01/2030"], ["Contrôleur", "M. Martin"]]);
    // The WebP photo at 420 × 280 pixels, converted: Word gets a real JPEG.
    expect(elements(blocks[11], "wp:extent").map((e) => [Number(e.getAttribute("cx")) / EMU_PER_PIXEL, Number(e.getAttribute("cy")) / EMU_PER_PIXEL])).toEqual([[420, 280]]);
    expect(texts[12]).toBe("Après — Reprise");
    const pictures = pkg.names.filter((name) => name.startsWith("word/media/"));
    expect(pictures).toHaveLength(2);
    for (const name of pictures) {
      const head = execFileSync("unzip", ["-p", pkg.path, name]).subarray(0, 4);
      expect(name.endsWith(".png") ? head.subarray(1, 4).toString() : head.subarray(0, 3).toString("hex")).toBe(name.endsWith(".png") ? "PNG" : "ffd8ff");
    }
    expect(texts[13]).toBe("OPR-012 — L'Atelier <Peinture>");
    expect(texts[15]).toEqual([["Correction déclarée", "Reprise faite"], ["Contrôle", "Teinte encore différente"], ["Décision", "Reprise refusée / insuffisante"], ["Date", oprDateText("2030-01-18T10:30:00.000Z")], ["Contrôleur", "Non renseigné"]]);
    expect(texts.at(-1)).toBe(`Version 4 — générée le ${oprDateTimeText(data.generatedAt)}. Empreinte SHA-256 enregistrée dans Corvalinde.`);

    // One A4 portrait section with the writer's margins; the footer with the page number; no document property.
    const section = elements(doc, "w:sectPr")[0];
    expect([wordValue(section, "w:pgSz", "w:w"), wordValue(section, "w:pgSz", "w:h")]).toEqual(["11906", "16838"]);
    expect(["w:top", "w:right", "w:bottom", "w:left", "w:header", "w:footer"].map((side) => wordValue(section, "w:pgMar", side))).toEqual(["1440", "1440", "1440", "1440", "708", "708"]);
    expect(elements(section, "w:headerReference")).toHaveLength(0);
    const footer = pkg.part(pkg.names.find((name) => /^word\/footer\d*\.xml$/.test(name))!);
    expect(wordText(elements(footer, "w:p")[0])).toBe("Corvalinde — Document OPR — Page ");
    expect(wordValue(elements(footer, "w:p")[0], "w:jc")).toBe("center");
    expect(elements(footer, "w:instrText").map((e) => e.textContent!.trim())).toEqual(["PAGE"]);
    const core = pkg.part("docProps/core.xml").documentElement;
    expect(core.children).toHaveLength(0);
    expect(elements(doc, "w:numPr")).toHaveLength(0);

    const pdf = convertWithLibreOffice(pkg.path);
    const text = execFileSync("pdftotext", ["-layout", pdf, "-"]).toString();
    expect(text).toContain("Procès-verbal de levée des réserves");
    expect(text).toContain("Corvalinde — Document OPR — Page 1");
    expect(text).toContain("Corvalinde — Document OPR — Page 2");
    const folder = join(process.cwd(), "test-results", "opr-documents");
    mkdirSync(folder, { recursive: true });
    execFileSync("pdftoppm", ["-png", "-r", "60", pdf, join(folder, "opr-lifting-docx")]);
  });

  it("leaves out an unreadable photo with its caption, shows an empty proposal and an empty document with their fixed texts", async () => {
    const f = await makeOprDocumentFixture(env);
    const global = await buildOprDocumentData(f.session.id, { ...LIFTING, documentType: "pv_opr" });
    const paragraphs = bodyBlocks((await packed(global, 1)).part("word/document.xml")).map(wordText);
    expect(paragraphs).toContain("Avant — Vue <du> hall");
    expect(paragraphs).toContain("Après");
    expect(paragraphs).not.toContain("Après — Perdue");

    const bare: OprDocumentData = { ...global, documentType: "reception_proposal", logo: null, participants: [], observations: [], session: { ...global.session, receptionProposal: null } };
    const doc = (await packed(bare, 1)).part("word/document.xml");
    const blocks = bodyBlocks(doc);
    expect(blocks.map(wordText).slice(6)).toEqual([
      "Proposition du maître d’œuvre",
      "Non renseignée",
      "Date d’achèvement proposée : 15/01/2027",
      "La décision de réception appartient au maître d’ouvrage.",
      "Réserves et constats",
      "Aucune réserve dans ce périmètre.",
      expect.stringMatching(/^Version 1 — générée le /),
    ]);
    // The participant table keeps its header row alone.
    expect(rows(blocks[3])).toEqual([["Nom", "Organisation", "Qualité", "Présence"]]);
    expect([kind(blocks[7]), kind(blocks[8])]).toEqual([
      ["80", "100", 1, "20", "172B3A"],
      ["80", "100", 0, "20", "172B3A"],
    ]);
  });

  it("names the company in a company document's table, and gives each paragraph kind its spacing, size and colour", async () => {
    const f = await makeOprDocumentFixture(env);
    const data = await buildOprDocumentData(f.session.id, { documentType: "pv_opr", scope: "company", companyId: f.builder.id, companyName: f.builder.name });
    const blocks = bodyBlocks((await packed(data, 1)).part("word/document.xml"));
    const tables = blocks.filter((block) => block.tagName === "w:tbl");
    expect(rows(tables[0]).at(-1)).toEqual(["Entreprise", "Bâtiment & Fils"]);
    // Every table spans the text width.
    expect(tables.map((table) => [wordValue(table, "w:tblW", "w:w"), wordValue(table, "w:tblW", "w:type")])).toEqual(tables.map(() => ["5000", "pct"]));

    const paragraph = (text: string) => blocks.find((block) => block.tagName === "w:p" && wordText(block) === text)!;
    expect(
      [
        "Procès-verbal des opérations préalables à la réception",
        "Participants",
        "OPR-001 — Bâtiment & Fils",
        "Avant — Vue <du> hall",
      ].map((text) => kind(paragraph(text))),
    ).toEqual([
      ["80", "100", 1, "34", "173F5F"],
      ["260", "100", 1, "26", "173F5F"],
      ["180", "100", 1, "22", "172B3A"],
      ["80", "100", 0, "20", "172B3A"],
    ]);
    // A picture's paragraph has no spacing, size or colour of its own.
    const picture = blocks.find((block) => elements(block, "w:drawing").length > 0 && block !== blocks[0])!;
    expect([elements(picture, "w:spacing").length, elements(picture, "w:sz").length, elements(picture, "w:color").length]).toEqual([0, 0, 0]);
  });

  it("reads pictures together, leaving out what cannot be read or converted", async () => {
    const f = await makeOprDocumentFixture(env);
    const heic = env.writeAccountFile("opr/photo.heic", "not really heic");
    const table = await loadImageBytes([f.photos.before, f.photos.after, f.photos.webp, f.photos.broken, heic]);
    expect([...table.entries()].map(([path, image]) => [path, image.type]).sort()).toEqual(
      [
        [f.photos.before, "png"],
        [f.photos.after, "jpg"],
        [f.photos.webp, "jpg"],
      ].sort(),
    );
    expect(Buffer.from(table.get(f.photos.webp)!.bytes.subarray(0, 3)).toString("hex")).toBe("ffd8ff");
  });
});
