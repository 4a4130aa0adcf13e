import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { accountAbsolutePath } from "../../data/account/accountPaths";
import { getDataHost } from "../../data/db/dataHost";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { REPORT_CONTENT_POLICY } from "../../reports/reportHtml";
import { buildOprDocumentData, embedOprImages, type OprDocumentData } from "./oprDocumentData";
import { renderOprDocumentHtml } from "./oprDocumentHtml";
import type { OprDocumentRequest } from "./oprDocumentPlan";
import { oprDateText, oprDateTimeText } from "./oprDocumentText";
import { makeOprDocumentFixture } from "./testing/oprDocumentFixture";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const GLOBAL: OprDocumentRequest = { documentType: "pv_opr", scope: "global", companyId: null, companyName: null };
const ofCompany = (company: { id: string; name: string }): OprDocumentRequest => ({ documentType: "pv_opr", scope: "company", companyId: company.id, companyName: company.name });
const LIFTING: OprDocumentRequest = { documentType: "pv_reserve_lifting", scope: "global", companyId: null, companyName: null };

async function embedded(sessionId: string, request: OprDocumentRequest): Promise<OprDocumentData> {
  const data = await buildOprDocumentData(sessionId, request);
  await embedOprImages(data);
  return data;
}

const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");
const texts = (root: ParentNode, selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);

describe("the printed document", () => {
  it("lays out a global PV: head, information and state grids, participants, reservations with photos, last line", async () => {
    const f = await makeOprDocumentFixture(env);
    const data = await embedded(f.session.id, GLOBAL);
    const html = renderOprDocumentHtml(data, 3);
    expect(html.startsWith('<!doctype html><html lang="fr"><head><meta charset="utf-8">')).toBe(true);
    const doc = parse(html);
    // Printed with the report print's policy: nothing runs, nothing is fetched.
    expect(doc.querySelector('meta[http-equiv="Content-Security-Policy"]')!.getAttribute("content")).toBe(REPORT_CONTENT_POLICY);
    expect(doc.querySelectorAll("script")).toHaveLength(0);
    for (const img of doc.querySelectorAll("img")) expect(img.getAttribute("src")).toMatch(/^data:image\/(png|jpeg|gif);base64,/);
    expect(doc.querySelector("style")!.textContent).toContain('@bottom-right { content: "Page " counter(page); }');

    const logo = doc.body.firstElementChild as HTMLImageElement;
    expect(logo.tagName).toBe("IMG");
    expect(logo.getAttribute("style")).toBe("max-width:45mm;max-height:18mm;object-fit:contain");
    expect(texts(doc, "h1")).toEqual(["Procès-verbal des opérations préalables à la réception"]);
    expect(texts(doc, ".meta > div")).toEqual([
      "Opération : Résidence Les Érables",
      "Référence : MARCHE-12",
      "Adresse : 12 rue des Lilas 69003 Lyon",
      `Session : ${f.session.reference}`,
      "Date : 14/12/2026",
      "Périmètre : Bâtiment A",
      "MOA : SCI Lilas",
      "MOE : Atelier Nord",
    ]);
    expect(texts(doc, "h2")).toEqual(["Participants", "État de l’opération", "Réserves et constats"]);
    expect(texts(doc, "thead th")).toEqual(["Nom", "Organisation", "Qualité", "Présence"]);
    expect([...doc.querySelectorAll("tbody tr")].map((tr) => texts(tr, "td"))).toEqual([
      ["Luc Peintre", "L'Atelier <Peinture>", "Non renseigné", "Absent"],
      ["Paul Maçon", "Bâtiment & Fils", "Chef de chantier", "Présent"],
      ["Mme Durand", "SCI Lilas", "Non renseigné", "Présent"],
      ["M. Martin", "Non renseigné", "Architecte", "Représenté par Mlle Roux"],
    ]);
    // Blank and absent states alike read "Non renseigné".
    expect(texts(doc, ".state > div")).toEqual(["Travaux : Achevés", "Essais : Essais faits", "DOE : Non renseigné", "Nettoyage : Non renseigné", "Repli : En cours"]);
    expect(doc.querySelector(".notice")).toBeNull();
    expect(doc.querySelector(".control")).toBeNull();

    expect(texts(doc, "article.reserve h3")).toEqual(["OPR-001 — Bâtiment & Fils", "RES-2 — Bâtiment & Fils", "OPR-005", "OPR-012 — L'Atelier <Peinture>"]);
    const crack = doc.querySelector("article.reserve")!;
    expect([...crack.querySelectorAll("dt")].map((dt) => [dt.textContent, dt.nextElementSibling!.textContent])).toEqual([
      ["Lot", "Gros œuvre"],
      ["Localisation", "Hall"],
      ["Constat", "Fissure <S3> & joint"],
      ["Correction demandée", "Reprendre l’enduit"],
      ["Référence contractuelle", "Non renseigné"],
      ["Échéance", "10/01/2027"],
    ]);
    // Escaped in the markup, shown as text; the apostrophe as &#39;.
    expect(["Fissure &lt;S3&gt; &amp; joint", "L&#39;Atelier &lt;Peinture&gt;", "&#039;"].map((markup) => html.includes(markup))).toEqual([true, true, false]);
    // The unreadable photo keeps its figure and caption, without a picture.
    expect([...crack.querySelectorAll(".photos figure")].map((fig) => [fig.querySelectorAll("img").length, fig.querySelector("figcaption")!.textContent])).toEqual([
      [1, "Avant — Vue <du> hall"],
      [1, "Après"],
      [0, "Après — Perdue"],
    ]);
    expect(doc.querySelector("p.footer")!.textContent).toBe(`Version 3 — générée le ${oprDateTimeText(data.generatedAt)}. L’empreinte SHA-256 est enregistrée avec cette version dans Corvalinde.`);
  });

  it("names the company in a company PV's grid but not in its heading; a lifting PV has control boxes, a proposal its notice", async () => {
    const f = await makeOprDocumentFixture(env);
    const company = parse(renderOprDocumentHtml(await embedded(f.session.id, ofCompany(f.builder)), 1));
    expect(texts(company, "h1")).toEqual(["Procès-verbal des opérations préalables à la réception"]);
    expect(texts(company, ".meta > div").at(-1)).toBe("Entreprise : Bâtiment & Fils");
    expect(texts(company, "article.reserve h3")).toEqual(["OPR-001 — Bâtiment & Fils", "RES-2 — Bâtiment & Fils"]);

    const lifting = parse(renderOprDocumentHtml(await embedded(f.session.id, LIFTING), 1));
    expect(texts(lifting, "h2").at(-1)).toBe("Contrôle et levée des réserves");
    expect(texts(lifting, ".meta > div").some((t) => t!.startsWith("Entreprise"))).toBe(false);
    const controls = [...lifting.querySelectorAll(".control")].map((box) => box.innerHTML.split("<br>").map((line) => parse(line).body.textContent));
    expect(controls).toEqual([
      ["Correction déclarée : Recoller la plinthe", "Contrôle : Conforme", "Décision : Réserve levée", "Date et contrôleur : 17/01/2030 — M. Martin"],
      ["Correction déclarée : Reprise faite", "Contrôle : Teinte encore différente", "Décision : Reprise refusée / insuffisante", `Date et contrôleur : ${oprDateText("2030-01-18T10:30:00.000Z")} — Non renseigné`],
    ]);
    // The WebP photo is embedded as stored.
    expect(lifting.querySelector("article.reserve img")!.getAttribute("src")).toMatch(/^data:image\/jpeg;base64,UklGR/);

    const proposal = parse(renderOprDocumentHtml(await embedded(f.session.id, { ...GLOBAL, documentType: "reception_proposal" }), 1));
    const notice = proposal.querySelector(".notice")!;
    expect(texts(notice, "strong")).toEqual(["Réception avec réserves", "La décision de réception appartient au maître d’ouvrage."]);
    expect(notice.textContent).toContain("Date d’achèvement proposée : 15/01/2027");
    expect(proposal.querySelector(".control")).toBeNull();
  });

  it("prints empty values and empty lists with their fixed texts", async () => {
    const f = await makeOprDocumentFixture(env);
    const data = await embedded(f.session.id, GLOBAL);
    const bare: OprDocumentData = {
      ...data,
      logo: { uri: "x", dataUri: null },
      project: { ...data.project, reference: "   ", address: null },
      participants: [],
      observations: [],
      session: { ...data.session, scheduledAt: null, receptionProposal: null, proposedCompletionAt: "bientôt" },
      documentType: "reception_proposal",
    };
    const doc = parse(renderOprDocumentHtml(bare, 1));
    expect(doc.querySelectorAll("img")).toHaveLength(0);
    expect(texts(doc, ".meta > div").slice(1, 5)).toEqual(["Référence : Non renseigné", "Adresse : Non renseigné", `Session : ${f.session.reference}`, "Date : Non renseignée"]);
    expect(doc.querySelector("tbody td")!.getAttribute("colspan")).toBe("4");
    expect(texts(doc, "tbody td")).toEqual(["Aucun participant renseigné"]);
    expect(texts(doc, "h2 + p")).toEqual(["Aucune réserve dans ce périmètre."]);
    expect(doc.querySelector(".notice")!.textContent).toContain("Non renseignéDate d’achèvement proposée : bientôt");
  });

  it("prints a lifting PV's control box without control event with its empty-value texts, and a text as stored, untrimmed", async () => {
    const f = await makeOprDocumentFixture(env);
    const data = await embedded(f.session.id, LIFTING);
    const reservation = { ...data.observations[1], lotLabel: " Gros œuvre ", enterpriseResponse: "", correction: null, liftedAt: null, events: [{ type: "updated" as const, comment: "Relu", controllerName: null, occurredAt: "2030-01-18T10:30:00.000Z" }] };
    const doc = parse(renderOprDocumentHtml({ ...data, observations: [reservation] }, 1));
    expect(doc.querySelector(".control")!.innerHTML.split("<br>").map((line) => parse(line).body.textContent)).toEqual([
      "Correction déclarée : Non renseigné",
      "Contrôle : Non renseigné",
      "Décision : Reprise refusée / insuffisante",
      "Date et contrôleur : Non renseignée — Non renseigné",
    ]);
    expect(doc.querySelector("dd")!.textContent).toBe(" Gros œuvre ");
  });

  it("styles the page, its margin boxes and every block as fixed", async () => {
    const f = await makeOprDocumentFixture(env);
    const css = parse(renderOprDocumentHtml(await embedded(f.session.id, GLOBAL), 1)).querySelector("style")!.textContent!;
    const normal = (text: string) => text.replace(/\s+/g, " ").replace(/\s*([{};,:])\s*/g, "$1").replace(/;(?=}|$)/g, "").trim();
    const rules = [...css.matchAll(/([^{}]+)\{((?:[^{}]|\{[^{}]*\})*)\}/g)].map((m) => [normal(m[1]), normal(m[2])]);
    expect(rules).toEqual(
      (
        [
          ["@page", "size: A4; margin: 16mm 14mm 18mm"],
          ["@page", '@bottom-left { content: "Corvalinde — Document OPR"; } @bottom-right { content: "Page " counter(page); }'],
          ["body", "font-family: Arial, sans-serif; color: #172b3a; font-size: 10pt; line-height: 1.35"],
          ["h1", "font-size: 19pt; color: #173f5f"],
          ["h2", "font-size: 13pt; border-bottom: 2px solid #79a9c7; padding-bottom: 4px"],
          [".meta, .state", "display: grid; grid-template-columns: 1fr 1fr; gap: 5px 18px; background: #eef5f8; padding: 10px"],
          [".notice", "padding: 10px; border: 2px solid #173f5f; background: #f7fafc"],
          ["table", "width: 100%; border-collapse: collapse"],
          ["th, td", "border: 1px solid #b8c9d3; padding: 5px; text-align: left; vertical-align: top"],
          [".reserve", "break-inside: avoid; border: 1px solid #b8c9d3; padding: 10px; margin: 10px 0"],
          ["dl", "display: grid; grid-template-columns: 32mm 1fr; margin: 0"],
          ["dt", "font-weight: bold"],
          ["dd", "margin: 0 0 4px"],
          [".photos", "display: flex; gap: 8px; flex-wrap: wrap; margin-top: 8px"],
          ["figure", "margin: 0; width: 46%"],
          ["img", "max-width: 100%; max-height: 65mm; object-fit: contain"],
          ["figcaption", "font-size: 8pt; color: #486575"],
          [".footer", "margin-top: 18px; font-size: 8pt; color: #486575"],
          [".control", "background: #f5f8fa; padding: 8px"],
        ] as const
      ).map(([selector, declarations]) => [normal(selector), normal(declarations)]),
    );
  });

  it("prints the three documents to PDF pages to look at", { timeout: 180_000 }, async () => {
    const f = await makeOprDocumentFixture(env);
    const folder = join(process.cwd(), "test-results", "opr-documents");
    mkdirSync(folder, { recursive: true });
    for (const [name, request] of [["global", GLOBAL], ["company", ofCompany(f.builder)], ["lifting", LIFTING]] as const) {
      const outputPath = accountAbsolutePath(`cache/${name}.pdf`);
      await getDataHost().command("print_html_to_pdf", { html: renderOprDocumentHtml(await embedded(f.session.id, request), 1), outputPath });
      const text = execFileSync("pdftotext", ["-layout", outputPath, "-"]).toString();
      expect(text).toContain("Corvalinde — Document OPR");
      expect(text).toMatch(/Page 1\b/);
      expect(text).toContain(name === "lifting" ? "Contrôle et levée des réserves" : "Réserves et constats");
      execFileSync("pdftoppm", ["-png", "-r", "60", outputPath, join(folder, `opr-${name}`)]);
    }
  });
});

describe("dates of the documents", () => {
  it.each([
    [null, "Non renseignée"],
    ["", "Non renseignée"],
    ["2026-12-14", "14/12/2026"],
    ["fin janvier", "fin janvier"],
    ["2026-13-45x", "2026-13-45x"],
  ])("%j reads %j", (value, expected) => {
    expect(oprDateText(value)).toBe(expected);
  });

  it("writes a date-time on the local clock, and other text unchanged", () => {
    const local = new Date(2026, 11, 14, 19, 21, 56).toISOString();
    expect(oprDateTimeText(local)).toBe("14/12/2026 19:21:56");
    expect(oprDateText(local)).toBe("14/12/2026");
    expect(oprDateTimeText("demain")).toBe("demain");
  });
});
