import { describe, expect, it } from "vitest";
import type { MeetingReportData } from "./meetingReportTypes";
import { renderMeetingReportHtml } from "./reportHtml";
import { cssContentString, reportFooterText } from "./reportStylesheet";
import { SAMPLE_INFO_ROWS, sampleBlock, sampleImage, sampleObservation, sampleParticipant, sampleReportData, sampleSettings } from "./testing/reportDataSample";

function render(over: Partial<MeetingReportData> = {}): Document {
  return new DOMParser().parseFromString(renderMeetingReportHtml(sampleReportData(over)), "text/html");
}

const texts = (doc: Document, selector: string) => [...doc.querySelectorAll(selector)].map((e) => e.textContent);
const footerContent = (doc: Document) => /@bottom-left \{ content: "((?:[^"\\]|\\.)*)";/.exec(doc.querySelector("style")!.textContent!)![1];

describe("the HTML report", () => {
  it("is one document with its style, a policy that allows no script or remote load, and the header area", () => {
    const html = renderMeetingReportHtml(sampleReportData());
    expect(html.startsWith("<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\">")).toBe(true);
    const doc = new DOMParser().parseFromString(html, "text/html");
    expect(doc.querySelector('meta[http-equiv="Content-Security-Policy"]')!.getAttribute("content")).toBe(
      "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; base-uri 'none'; form-action 'none'",
    );
    expect(doc.querySelectorAll("style")).toHaveLength(1);
    expect(doc.querySelectorAll("script, link, iframe, object")).toHaveLength(0);
    expect(doc.querySelector("h1")!.textContent).toBe("Compte rendu de réunion — Résidence Les Érables — 03-05-2024");
    expect(doc.title).toBe("Compte rendu de réunion — Résidence Les Érables — 03-05-2024");
    expect(doc.querySelector(".header-address")!.textContent).toBe("Résidence Les Érables — 12 rue des Lilas - 69003 Lyon");
    expect(doc.querySelector(".cr-banner")!.textContent).toBe("COMPTE RENDU DE CHANTIER N°7");
    expect([...doc.querySelectorAll(".info-grid tr")].map((tr) => [tr.querySelector("th")!.textContent, tr.querySelector("td")!.textContent])).toEqual(SAMPLE_INFO_ROWS);
    expect(doc.querySelector(".next-meeting")!.textContent).toBe("Prochaine réunion le 10-05-2024 à 14h30 sur site.");
    // Nothing else: no logo, cover, participants, critical points or photos; an empty observations section.
    expect(doc.querySelectorAll(".header-logo-wrap, .project-cover-section, .participants-section, .critical-section, .photos-section, .page-break")).toHaveLength(0);
    expect(texts(doc, "section.section h2")).toEqual(["Observations"]);
    expect(doc.querySelector("p.empty")!.textContent).toBe("Aucune observation incluse au compte rendu.");
  });

  it("writes every text of the model as text, whatever it holds", () => {
    const hostile = '<img src=x onerror="alert(1)"><script>alert(2)</script>';
    const doc = render({
      project: { ...sampleReportData().project, name: hostile, description: null },
      meeting: { ...sampleReportData().meeting, number: hostile as unknown as number, meetingDate: hostile, nextMeetingDate: null, nextMeetingTime: null },
      moePilotageLabel: hostile,
      participants: [sampleParticipant({ companyName: hostile, role: hostile, contact: hostile, email: hostile })],
      observationLotBlocks: [sampleBlock(hostile, "enterprise", [{ companyId: "c", title: hostile, observations: [sampleObservation({ text: `${hostile}\nligne 2`, statusLabel: hostile, dueDate: hostile, subcategoryTitle: hostile, photos: [sampleImage({ caption: hostile, imageDataUrl: 'javascript:alert(3)" onload="alert(4)' })] })] }])],
      generalPhotos: [sampleImage({ caption: hostile, imageDataUrl: "https://example.org/x.jpg" })],
    });
    expect(doc.querySelectorAll("script")).toHaveLength(0);
    expect([...doc.querySelectorAll("img")].map((img) => img.getAttribute("src"))).toEqual(["", ""]);
    expect([...doc.querySelectorAll("*")].some((e) => [...e.attributes].some((a) => a.name.startsWith("on")))).toBe(false);
    expect(doc.querySelector(".cr-banner")!.textContent).toBe(`COMPTE RENDU DE CHANTIER N°${hostile}`);
    expect(doc.querySelector(".obs-line")!.innerHTML).toBe(`<span>${hostile.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")}<br>ligne 2</span>`);
    expect(texts(doc, "figcaption")).toEqual([hostile, hostile]);
    expect(doc.querySelector(".participants td div.strong")!.textContent).toBe(hostile);
    expect(doc.querySelector(".info-grid td.strong")!.textContent).toBe(hostile);
    expect(doc.querySelector(".due")!.textContent).toBe(`Échéance ${hostile}`);
  });

  it("cuts the footer at 420 characters and keeps the stylesheet whole whatever the footer holds", () => {
    expect(footerContent(render())).toBe("Document généré avec Corvalinde — reproduction interdite sans accord du maître d’ouvrage.");
    expect(reportFooterText(sampleSettings({ pdfFooterText: "  Agence X ", pdfFooterExtraText: " SIRET 1 " }))).toBe("Agence X — SIRET 1");
    const long = cssContentString("é".repeat(500), 420);
    expect(Array.from(long)).toHaveLength(420);
    expect(long.endsWith("é…")).toBe(true);
    const hostile = 'a"b\\c</style><script>x</script>{}\r\nd\0e';
    expect(cssContentString(hostile, 420)).toBe('a\\"b\\\\c‹/style›‹script›x‹/script›() de');
    const doc = render({ settings: sampleSettings({ pdfFooterText: hostile, pdfFooterExtraText: "fin" }) });
    expect(doc.querySelectorAll("style")).toHaveLength(1);
    expect(doc.querySelectorAll("script")).toHaveLength(0);
    expect(footerContent(doc)).toBe('a\\"b\\\\c‹/style›‹script›x‹/script›() de — fin');
    expect(doc.querySelector("style")!.textContent).toContain('@bottom-right { content: "Page " counter(page);');
  });

  it("counts and marks the participants in two tables and lists who is convoked to the next meeting", () => {
    const doc = render({
      participants: [
        sampleParticipant({ id: "1", companyName: "Couleurs", role: "Peinture", enterpriseLotSortOrder: 10, nextMeetingConvocation: "not_summoned" }),
        sampleParticipant({ id: "2", companyName: "Bâtir SA", presenceStatus: "absent", phone: null, email: "b@batir.fr" }),
        sampleParticipant({ id: "3", companyName: "Absent non convoqué", presenceStatus: "absent", currentMeetingConvocation: "not_summoned", nextMeetingConvocation: null, enterpriseLotSortOrder: 20 }),
        sampleParticipant({ id: "4", companyName: "OPAC", role: "Maître d'ouvrage", participantGroup: "moa", presenceStatus: "excused", enterpriseLotSortOrder: Number.MAX_SAFE_INTEGER }),
        sampleParticipant({ id: "5", companyName: "Atelier Archi", role: "Atelier Archi", participantGroup: "moe", nextMeetingConvocation: "summoned" }),
      ],
    });
    expect(doc.querySelector(".summary-line")!.textContent).toBe("Présents : 2 · Absents : 1 · Excusés : 1 · Convoqués (prochaine réunion) : 3 · Non convoqués (prochaine réunion) : 1");
    expect(texts(doc, ".participant-table-title")).toEqual(["MOA + maîtrise d'œuvre", "Entreprises", "Convoqués à la prochaine réunion"]);
    const rows = [...doc.querySelectorAll("table.participants tbody tr")].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent).join("|"));
    expect(rows).toEqual([
      // The owner shows neither address nor contact.
      "Maître d'ouvrageOPAC|||||X|X|",
      "Atelier ArchiAtelier Archi|1 rue Haute - 69001 Lyon|M. Roche06 00 00 00 00|X|||X|",
      "MaçonnerieBâtir SA|1 rue Haute - 69001 Lyon|M. Rocheb@batir.fr||X||X|",
      "PeintureCouleurs|1 rue Haute - 69001 Lyon|M. Roche06 00 00 00 00|X||||X",
      "MaçonnerieAbsent non convoqué|1 rue Haute - 69001 Lyon|M. Roche06 00 00 00 00|||||",
    ]);
    expect(doc.querySelector("table.participants")!.querySelectorAll("col")).toHaveLength(8);
    expect(doc.querySelector(".recap-intro")!.textContent).toBe("Prochaine réunion le 10-05-2024 à 14h30 (sur site).");
    expect(texts(doc, ".next-meeting-summoned-recap li")).toEqual(["Maître d'ouvrage — OPAC", "Atelier Archi", "Maçonnerie — Bâtir SA"]);
    expect(doc.querySelector(".legend")!.textContent).toBe("P = Présent · A = Absent · E = Excusé · C = Convoqué (prochaine réunion) · NC = Non convoqué (prochaine réunion)");
  });

  it("says when the next meeting is not set and that nobody is convoked", () => {
    const doc = render({
      meeting: { ...sampleReportData().meeting, nextMeetingDate: " ", nextMeetingTime: null },
      participants: [sampleParticipant({ nextMeetingConvocation: null })],
    });
    expect(doc.querySelector(".info-grid tr:last-child td")!.textContent).toBe("À confirmer");
    expect(doc.querySelector(".recap-intro")!.textContent).toBe("Date de la prochaine réunion à confirmer.");
    expect(doc.querySelector(".empty-recap")!.textContent).toBe("Aucune entreprise ni intervenant convoqué à la prochaine réunion.");
    expect(doc.querySelector(".next-meeting")!.textContent).toBe("Date de prochaine réunion non renseignée.");
    expect(doc.querySelectorAll("table.participants")).toHaveLength(1);
    const noTime = render({ meeting: { ...sampleReportData().meeting, nextMeetingTime: null } });
    expect(noTime.querySelector(".next-meeting")!.textContent).toBe("Prochaine réunion le 10-05-2024 à 9h sur site.");
  });

  it("shows badges only where they say something, subcategory headings on each change, and the critical table", () => {
    const observations = [
      sampleObservation({ id: "a", statusLabel: "A faire", subcategoryTitle: "A" }),
      sampleObservation({ id: "b", status: "none", statusLabel: "", priority: "urgent", priorityLabel: "Urgent", subcategoryTitle: "B", dueDate: "2024-06-01" }),
      sampleObservation({ id: "c", status: "done", statusLabel: "Réalisé", subcategoryTitle: "A", pdfStrikethrough: true }),
      sampleObservation({ id: "d", statusLabel: "A faire" }),
    ];
    const critical = { ...sampleObservation({ text: "Semelle\nfissurée", priority: "blocking", priorityLabel: "Bloquant", dueDate: null, pdfStrikethrough: true }), lotTitle: "Lot 02 - Gros œuvre", companyTitle: "Bâtir SA" };
    const doc = render({ observationLotBlocks: [sampleBlock("Lot 02", "enterprise", [{ companyId: "c", title: "Bâtir SA", observations }])], criticalObservations: [critical] });
    const items = [...doc.querySelectorAll("ul.observations > li")].map((li) => (li.classList.contains("subcategory-heading") ? `# ${li.textContent}` : li.querySelector(".meta-row")!.innerHTML));
    expect(items).toEqual([
      "# A",
      '<span class="badge status-neutral">A faire</span>',
      "# B",
      '<span class="badge status-danger">Urgent</span> <span class="due">Échéance 01-06-2024</span>',
      "# A",
      '<span class="badge status-done">Réalisé</span>',
      '<span class="badge status-neutral">A faire</span>',
    ]);
    expect(doc.querySelectorAll(".obs-line .strike")).toHaveLength(1);
    const row = doc.querySelector(".critical-section.avoid-break table.critical-table tbody tr")!;
    expect([...row.querySelectorAll("td")].map((td) => td.innerHTML)).toEqual([
      "Lot 02 - Gros œuvre",
      "Bâtir SA",
      '<span class="strike">Semelle<br>fissurée</span>',
      '<span class="badge status-danger">Bloquant</span>',
      "—",
    ]);
  });

  it("breaks the page before the enterprise lots only when other blocks come first", () => {
    const company = [{ companyId: null, title: "", observations: [sampleObservation()] }];
    const both = render({ observationLotBlocks: [sampleBlock("Généralités", "general", company, -1), sampleBlock("Lot 02", "enterprise", company, 2)] });
    expect([...both.querySelector("main")!.children].map((e) => e.className).filter((c) => c.includes("lot-block") || c === "page-break")).toEqual(["section lot-block", "page-break", "section lot-block"]);
    expect(both.querySelector(".company-block h3")).toBeNull();
    for (const group of ["general", "enterprise"] as const) {
      expect(render({ observationLotBlocks: [sampleBlock("A", group, company), sampleBlock("B", group, company)] }).querySelectorAll(".page-break")).toHaveLength(0);
    }
  });

  it("lays observation photos out in as many columns as photos (at most the row) and general photos in full rows", () => {
    const three = [sampleImage({ id: "1" }), sampleImage({ id: "2", reportDisplaySize: "large" }), sampleImage({ id: "3", annotations: { version: 1, shapes: [{ id: "s", type: "rect", x: 0, y: 0, w: 0.5, h: 0.5 }] } })];
    const doc = render({ observationLotBlocks: [sampleBlock("Lot", "enterprise", [{ companyId: null, title: "", observations: [sampleObservation({ photos: three })] }])], generalPhotos: three });
    expect(doc.querySelector(".obs-inline-photos")!.getAttribute("style")).toBe("grid-template-columns: repeat(3, minmax(0, 1fr));");
    expect(doc.querySelector(".photos-section .photo-subsection .photo-grid")!.getAttribute("style")).toBe("grid-template-columns: repeat(4, 1fr);");
    expect(texts(doc, ".photos-section h2, .photos-section h3")).toEqual(["Photos", "Photos générales de réunion"]);
    const inline = [...doc.querySelectorAll(".obs-inline-photos img")].map((img) => img.getAttribute("style"));
    expect(inline).toEqual([
      "display:block;max-width:100%;height:auto;max-height:140px;border-radius:2px;",
      "display:block;max-width:100%;height:auto;max-height:220px;border-radius:2px;",
      "display:block;max-width:100%;height:auto;max-height:140px;border-radius:2px;",
    ]);
    const general = [...doc.querySelectorAll(".photo-grid img")].map((img) => img.getAttribute("style"));
    expect(general[1]).toBe("display:block;width:100%;height:260px;object-fit:cover;border-radius:2px;");
    const wraps = [...doc.querySelectorAll(".annotated-photo-wrap")];
    expect(wraps.map((w) => w.getAttribute("style"))).toEqual(["position:relative;display:inline-block;max-width:100%;line-height:0;", "position:relative;display:block;width:100%;"]);
    expect(wraps.every((w) => w.querySelector("img + svg rect") !== null)).toBe(true);
    expect(doc.querySelectorAll("figure.obs-photo-card")).toHaveLength(6);

    const onePerRow = render({ settings: sampleSettings({ pdfPhotosPerPage: 0 }), generalPhotos: three });
    expect(onePerRow.querySelector(".photo-grid")!.getAttribute("style")).toBe("grid-template-columns: repeat(1, 1fr);");
    expect(render({ settings: sampleSettings({ pdfPhotosPerPage: 7 }), generalPhotos: three }).querySelector(".photo-grid")!.getAttribute("style")).toBe("grid-template-columns: repeat(4, 1fr);");
  });

  it("shows the logo in the header and the cover on its own area", () => {
    const doc = render({ pdfHeaderLogoEmbed: sampleImage({ id: "pdf-header-logo" }), projectCoverPhotoEmbed: sampleImage({ id: "project-cover" }) });
    expect(doc.querySelector(".page-header-brand > .header-logo-wrap > img.header-logo-img")!.getAttribute("src")).toMatch(/^data:image\/jpeg;base64,/);
    expect(doc.querySelector("section.project-cover-section > figure.project-cover-figure > img.project-cover-img")!.getAttribute("alt")).toBe("");
  });
});
