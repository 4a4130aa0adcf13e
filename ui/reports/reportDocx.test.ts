import { describe, expect, it } from "vitest";
import type { MeetingReportData } from "./meetingReportTypes";
import { buildMeetingReportDocx } from "./reportDocx";
import { decodeBase64Leniently } from "./reportDocxBlocks";
import { bodyBlocks, elements, pageBreakTexts, packDocx, wordText, wordValue } from "./testing/docxPackage";
import { SAMPLE_INFO_ROWS, sampleBlock, sampleImage, sampleObservation, sampleParticipant, sampleReportData, sampleSettings } from "./testing/reportDataSample";

const EMU_PER_PIXEL = 9525;

async function packed(over: Partial<MeetingReportData> = {}) {
  const pkg = await packDocx(buildMeetingReportDocx(sampleReportData(over)));
  return { pkg, doc: pkg.part("word/document.xml") };
}

/** Width and height in pixels of each picture, in document order. */
const pictureSizes = (doc: Document) => elements(doc, "wp:extent").map((e) => [Number(e.getAttribute("cx")) / EMU_PER_PIXEL, Number(e.getAttribute("cy")) / EMU_PER_PIXEL]);

/** A table's or cell's width in percent ("pct" widths are written in fiftieths of a percent). */
function percentWidth(root: Element, tag: "w:tblW" | "w:tcW"): number | null {
  return wordValue(root, tag, "w:type") === "pct" ? Number(wordValue(root, tag, "w:w")) / 50 : null;
}

const paragraphsWithText = (doc: Document, text: string) => elements(doc, "w:p").filter((p) => wordText(p) === text);

const critical = (over: Partial<Parameters<typeof sampleObservation>[0]> = {}) => ({ ...sampleObservation({ priority: "blocking", priorityLabel: "Bloquant", ...over }), lotTitle: "Lot 02", companyTitle: "Bâtir SA" });
const company = (title: string, observations = [sampleObservation()]) => ({ companyId: title, title, observations });
const enterpriseLot = sampleBlock("Lot 02 - Gros œuvre", "enterprise", [company("Bâtir SA")], 2);
const moeLot = sampleBlock("Maîtrise d'œuvre", "moe", [company("Atelier Archi")], 1);

describe("the Word report", () => {
  it("carries the title and creator, one A4 section with the report's margins, Segoe UI by default, and the header, title, banner and information table first", async () => {
    const { pkg, doc } = await packed();
    const core = pkg.part("docProps/core.xml");
    expect(elements(core, "dc:title")[0].textContent).toBe("Compte rendu de réunion — Résidence Les Érables — 03-05-2024");
    expect(elements(core, "dc:creator")[0].textContent).toBe("Corvalinde");

    const sections = elements(doc, "w:sectPr");
    expect(sections).toHaveLength(1);
    const size = elements(sections[0], "w:pgSz")[0];
    expect([size.getAttribute("w:w"), size.getAttribute("w:h")]).toEqual(["11906", "16838"]);
    const margin = elements(sections[0], "w:pgMar")[0];
    expect(["top", "right", "bottom", "left", "header", "footer", "gutter"].map((side) => margin.getAttribute(`w:${side}`))).toEqual(["1134", "680", "1200", "680", "0", "680", "0"]);
    const defaults = elements(pkg.part("word/styles.xml"), "w:rPrDefault")[0];
    expect([wordValue(defaults, "w:rFonts", "w:ascii"), wordValue(defaults, "w:sz"), wordValue(defaults, "w:color")]).toEqual(["Segoe UI", "20", "172033"]);

    const blocks = bodyBlocks(doc).map(wordText);
    expect(blocks.slice(0, 6)).toEqual([
      "COMPTE RENDU DE RÉUNION DE CHANTIER",
      "Résidence Les Érables — 12 rue des Lilas - 69003 Lyon",
      "",
      "Compte rendu de réunion — Résidence Les Érables — 03-05-2024",
      "  COMPTE RENDU DE CHANTIER N°7  ",
      expect.stringContaining("Opération"),
    ]);
    const banner = elements(bodyBlocks(doc)[4], "w:r")[0];
    expect([wordValue(banner, "w:shd", "w:fill"), wordValue(banner, "w:color"), wordValue(banner, "w:sz")]).toEqual(["0F2744", "FFFFFF", "22"]);
    const info = elements(bodyBlocks(doc)[5], "w:tr").map((tr) => elements(tr, "w:tc").map(wordText));
    expect(info).toEqual(SAMPLE_INFO_ROWS);
    const labelCell = elements(bodyBlocks(doc)[5], "w:tc")[0];
    expect([percentWidth(labelCell, "w:tcW"), wordValue(labelCell, "w:shd", "w:fill")]).toEqual([32, "F4F6FA"]);
    expect(percentWidth(bodyBlocks(doc)[5], "w:tblW")).toBe(100);
    expect(wordText(bodyBlocks(doc).at(-1)!)).toBe("Prochaine réunion le 10-05-2024 à 14h30 sur site.");
  });

  it.each<[string, Partial<MeetingReportData>, string[]]>([
    ["no cover, no participant: the critical points follow the information table", { criticalObservations: [critical()], observationLotBlocks: [moeLot, enterpriseLot] }, ["LOT 02 - GROS ŒUVRE"]],
    [
      "a cover and participants: the participants start page 2, the critical points a page, the lots none but the first enterprise one",
      { projectCoverPhotoEmbed: sampleImage(), participants: [sampleParticipant()], criticalObservations: [critical()], observationLotBlocks: [moeLot, enterpriseLot] },
      ["INTERVENANTS", "POINTS BLOQUANTS / URGENTS", "LOT 02 - GROS ŒUVRE"],
    ],
    ["participants and no critical point: the first lot starts a page", { participants: [sampleParticipant()], observationLotBlocks: [moeLot, enterpriseLot] }, ["MAÎTRISE D'ŒUVRE", "LOT 02 - GROS ŒUVRE"]],
    ["only enterprise lots and no critical point: the first lot heading still starts a page", { observationLotBlocks: [enterpriseLot, sampleBlock("Lot 03", "enterprise", [company("Peintres")], 3)] }, ["LOT 02 - GROS ŒUVRE"]],
    ["general photos start a page of their own", { generalPhotos: [sampleImage()] }, ["PHOTOS"]],
  ])("page breaks: %s", async (_, over, expected) => {
    const { doc } = await packed(over);
    expect(pageBreakTexts(doc)).toEqual(expected);
    if (!over.projectCoverPhotoEmbed && over.criticalObservations) expect(wordText(bodyBlocks(doc)[6])).toBe("POINTS BLOQUANTS / URGENTS");
  });

  it("bullets each observation with the report's numbering, shows a subcategory once per run, its badges and due date, and strikes through in grey in the lot list and in the critical table", async () => {
    const struck = { text: "Reprendre l'enduit\r\nface nord", pdfStrikethrough: true, status: "done" as const, statusLabel: "Réalisé", priority: "blocking" as const, priorityLabel: "Bloquant", dueDate: "2024-05-20" };
    const observations = [
      sampleObservation({ id: "a", subcategoryTitle: "Façades", ...struck }),
      sampleObservation({ id: "b", subcategoryTitle: "Façades", text: "Joints", status: "none", statusLabel: "" }),
      sampleObservation({ id: "c", subcategoryTitle: "Toiture", text: "Tuiles" }),
    ];
    const { pkg, doc } = await packed({ observationLotBlocks: [sampleBlock("Lot 02", "enterprise", [company("Bâtir SA", observations)])], criticalObservations: [critical(struck)] });

    const numbering = pkg.part("word/numbering.xml");
    const bulletLevel = elements(numbering, "w:abstractNum")
      .flatMap((abstract) => elements(abstract, "w:lvl"))
      .find((lvl) => wordValue(lvl, "w:lvlText") === "•")!;
    expect([wordValue(bulletLevel, "w:numFmt"), wordValue(bulletLevel, "w:lvlJc"), wordValue(bulletLevel, "w:ind", "w:left"), wordValue(bulletLevel, "w:ind", "w:hanging")]).toEqual(["bullet", "left", "360", "180"]);
    const bulleted = elements(doc, "w:p").filter((p) => elements(p, "w:numPr").length > 0);
    expect(bulleted.map(wordText)).toEqual(["Reprendre l'enduit\nface nord", "Joints", "Tuiles"]);
    expect(new Set(bulleted.map((p) => wordValue(p, "w:numId"))).size).toBe(1);

    expect(paragraphsWithText(doc, "Façades")).toHaveLength(1);
    expect(paragraphsWithText(doc, "Toiture")).toHaveLength(1);
    expect(paragraphsWithText(doc, " Réalisé  Bloquant   Échéance 20-05-2024")).toHaveLength(1);
    // "Joints" has neither status nor priority nor due date: no badge line.
    expect(elements(doc, "w:p").filter((p) => wordValue(p, "w:ind", "w:left") === "360" && elements(p, "w:numPr").length === 0).map(wordText)).toEqual([" Réalisé  Bloquant   Échéance 20-05-2024", " A faire "]);

    const struckRuns = elements(doc, "w:r").filter((r) => elements(r, "w:strike").length > 0);
    expect(struckRuns.map((r) => [wordText(r), wordValue(r, "w:color")])).toEqual([
      ["Reprendre l'enduit", "6B7280"],
      ["\nface nord", "6B7280"],
      ["Reprendre l'enduit", "6B7280"],
      ["\nface nord", "6B7280"],
    ]);
    const criticalTable = bodyBlocks(doc).find((b) => b.tagName === "w:tbl" && wordText(b).startsWith("Lot"))!;
    expect(wordValue(criticalTable, "w:shd", "w:fill")).toBe("FFFBEB");
    const innerRows = elements(elements(criticalTable, "w:tbl")[0], "w:tr").map((tr) => elements(tr, "w:tc").map(wordText));
    expect(innerRows).toEqual([
      ["Lot", "Entreprise", "Observation", "Priorité", "Échéance"],
      ["Lot 02", "Bâtir SA", "Reprendre l'enduit\nface nord", " Bloquant ", "20-05-2024"],
    ]);
  });

  it("draws pictures at the fixed boxes of their size profiles, frames observation photos one per table, lists annotation labels, and puts general photos n to a row", async () => {
    const arrow = { id: "a", type: "arrow" as const, x1: 0, y1: 0, x2: 1, y2: 1 };
    const observation = sampleObservation({
      photos: [
        sampleImage({ caption: "Fissure nord", annotations: { version: 1, shapes: [{ ...arrow, label: " Fissure " }, arrow, { id: "t", type: "text", x: 0, y: 0, text: "Ici" }] } }),
        sampleImage({ caption: "Vue large", reportDisplaySize: "large" }),
      ],
    });
    const generalPhotos = Array.from({ length: 7 }, (_, i) => sampleImage({ id: `g${i}`, caption: `Photo ${i + 1}`, reportDisplaySize: i === 6 ? "small" : null }));
    const { doc } = await packed({
      settings: sampleSettings({ pdfPhotosPerPage: 3, pdfPhotoDisplaySize: "medium" }),
      pdfHeaderLogoEmbed: sampleImage({ imageType: "png" }),
      projectCoverPhotoEmbed: sampleImage(),
      observationLotBlocks: [sampleBlock("Lot 02", "enterprise", [company("Bâtir SA", [observation])])],
      generalPhotos,
    });

    expect(pictureSizes(doc)).toEqual([[160, 52], [480, 360], [280, 160], [420, 240], ...Array(6).fill([240, 175]), [180, 130]]);
    const observationFrames = bodyBlocks(doc).filter((b) => b.tagName === "w:tbl" && elements(b, "wp:extent").length === 1);
    expect(observationFrames.map((t) => [percentWidth(t, "w:tblW"), wordValue(t, "w:shd", "w:fill")])).toEqual([
      [95, "FAFAFA"],
      [95, "FAFAFA"],
    ]);
    expect(elements(observationFrames[0], "w:p").map(wordText)).toEqual(["", "Fissure nord", "Annotations : Fissure · Flèche · Ici"]);
    expect(elements(observationFrames[1], "w:p").map(wordText)).toEqual(["", "Vue large"]);
    const annotationRun = elements(observationFrames[0], "w:r").at(-1)!;
    expect([wordValue(annotationRun, "w:sz"), wordValue(annotationRun, "w:color"), elements(annotationRun, "w:i").length]).toEqual(["15", "687385", 1]);

    const grid = bodyBlocks(doc).find((b) => b.tagName === "w:tbl" && elements(b, "wp:extent").length === 7)!;
    expect(elements(grid, "w:tr").map((tr) => elements(tr, "w:tc").map((tc) => [percentWidth(tc, "w:tcW"), wordValue(tc, "w:shd", "w:fill")]))).toEqual([
      Array(3).fill([33, "FFFFFF"]),
      Array(3).fill([33, "FFFFFF"]),
      [[33, "FFFFFF"]],
    ]);
  });

  it("writes the participants' counts, tables, recap and legend", async () => {
    const owner = sampleParticipant({ id: "o", role: "Maître d'ouvrage", companyName: "OPAC", participantGroup: "moa", nextMeetingConvocation: "not_summoned" });
    const builder = sampleParticipant({ email: "chantier@batir.fr" });
    const { doc } = await packed({ participants: [builder, owner] });
    expect(paragraphsWithText(doc, "Présents : 2 · Absents : 0 · Excusés : 0 · Convoqués (prochaine réunion) : 1 · Non convoqués (prochaine réunion) : 1")).toHaveLength(1);
    const tables = bodyBlocks(doc).filter((b) => b.tagName === "w:tbl" && wordText(b).startsWith("Rôle + Nom"));
    expect(tables.map((t) => elements(t, "w:tr").map((tr) => elements(tr, "w:tc").map(wordText)))).toEqual([
      [
        ["Rôle + Nom", "Adresse + ville + CP", "Contact", "P", "A", "E", "C", "NC"],
        ["Maître d'ouvrageOPAC", "", "", "X", "", "", "", "X"],
      ],
      [
        ["Rôle + Nom", "Adresse + ville + CP", "Contact", "P", "A", "E", "C", "NC"],
        ["MaçonnerieBâtir SA", "1 rue Haute - 69001 Lyon", "M. Roche06 00 00 00 00chantier@batir.fr", "X", "", "", "X", ""],
      ],
    ]);
    expect(elements(elements(tables[0], "w:tr")[0], "w:tc").map((tc) => percentWidth(tc, "w:tcW"))).toEqual([null, null, null, 6, 6, 6, 6, 6]);
    const blocks = bodyBlocks(doc).map(wordText);
    const recap = blocks.indexOf("Convoqués à la prochaine réunion");
    expect(blocks.slice(recap, recap + 4)).toEqual([
      "Convoqués à la prochaine réunion",
      "Prochaine réunion le 10-05-2024 à 14h30 (sur site).",
      "• Maçonnerie — Bâtir SA",
      "P = Présent · A = Absent · E = Excusé · C = Convoqué (prochaine réunion) · NC = Non convoqué (prochaine réunion)",
    ]);
  });

  it("says so when there is no observation and no next meeting", async () => {
    const { doc } = await packed({ meeting: { ...sampleReportData().meeting, nextMeetingDate: "  " } });
    const blocks = bodyBlocks(doc).map(wordText);
    expect(blocks.slice(-3)).toEqual(["OBSERVATIONS", "Aucune observation incluse au compte rendu.", "Date de prochaine réunion non renseignée."]);
  });

  it.each([
    ["the default text with a straight apostrophe", {}, "Document généré avec Corvalinde — reproduction interdite sans accord du maître d'ouvrage."],
    ["the own text and the extra text, whole even when long", { pdfFooterText: `  ${"Agence <A> & B ".repeat(30)} `, pdfFooterExtraText: " Tél. 04 " }, `${"Agence <A> & B ".repeat(30).trim()} — Tél. 04`],
  ])("puts in the footer %s, then the page number at the right tab stop", async (_, settings, text) => {
    const { pkg } = await packed({ settings: sampleSettings(settings) });
    const footerName = pkg.names.find((name) => /^word\/footer\d*\.xml$/.test(name))!;
    const footer = elements(pkg.part(footerName), "w:p")[0];
    expect(text.length > 420 || text.startsWith("Document")).toBe(true);
    const tab = elements(footer, "w:tabs")[0].getElementsByTagName("w:tab")[0];
    expect([tab.getAttribute("w:val"), tab.getAttribute("w:pos")]).toEqual(["right", "9026"]);
    expect([wordValue(footer, "w:top", "w:sz"), wordValue(footer, "w:top", "w:color"), wordValue(footer, "w:spacing", "w:before")]).toEqual(["1", "C5CEDD", "80"]);
    expect(wordText(footer)).toBe(`${text}\tPage `);
    expect(elements(footer, "w:instrText").map((i) => i.textContent!.trim())).toEqual(["PAGE"]);
  });

  it("decodes damaged base64 as far as it goes and still makes the document", async () => {
    expect([...decodeBase64Leniently("AQID")]).toEqual([1, 2, 3]);
    expect([...decodeBase64Leniently("AQ\nI=D!")]).toEqual([1, 2, 3]);
    expect([...decodeBase64Leniently("AQIDB")]).toEqual([1, 2, 3]);
    const { doc } = await packed({ projectCoverPhotoEmbed: sampleImage({ base64: "/9j/4AAQ%%%broken" }) });
    expect(pictureSizes(doc)).toEqual([[480, 360]]);
  });
});
