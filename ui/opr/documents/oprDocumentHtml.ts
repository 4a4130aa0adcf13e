// The printed inspection document: one self-contained A4 HTML text (one
// style element, pictures inline as data: addresses, no script, nothing
// fetched), printed to PDF by the host. A pure function of the data; every
// text taken from the data is escaped.

import { escapeHtml as escapeReportHtml } from "../../reports/escapeHtml";
import { REPORT_CONTENT_POLICY } from "../../reports/reportHtml";
import type { OprDocumentData, OprDocumentMedia, OprDocumentObservation } from "./oprDocumentData";
import { latestOprControlEvent, OPR_DOCUMENT_TITLES } from "./oprDocumentPlan";
import { oprControlDecision, oprDateText, oprDateTimeText } from "./oprDocumentText";

/** & < > " ' become &amp; &lt; &gt; &quot; &#39; (the report's escape writes the apostrophe &#039;; an "&" of the text is already &amp;). */
const escapeHtml = (text: string) => escapeReportHtml(text).replaceAll("&#039;", "&#39;");

const OPR_DOCUMENT_STYLESHEET = `@page { size: A4; margin: 16mm 14mm 18mm; }
@page { @bottom-left { content: "Corvalinde — Document OPR"; } @bottom-right { content: "Page " counter(page); } }
body { font-family: Arial, sans-serif; color: #172b3a; font-size: 10pt; line-height: 1.35; }
h1 { font-size: 19pt; color: #173f5f; }
h2 { font-size: 13pt; border-bottom: 2px solid #79a9c7; padding-bottom: 4px; }
.meta, .state { display: grid; grid-template-columns: 1fr 1fr; gap: 5px 18px; background: #eef5f8; padding: 10px; }
.notice { padding: 10px; border: 2px solid #173f5f; background: #f7fafc; }
table { width: 100%; border-collapse: collapse; }
th, td { border: 1px solid #b8c9d3; padding: 5px; text-align: left; vertical-align: top; }
.reserve { break-inside: avoid; border: 1px solid #b8c9d3; padding: 10px; margin: 10px 0; }
dl { display: grid; grid-template-columns: 32mm 1fr; margin: 0; }
dt { font-weight: bold; }
dd { margin: 0 0 4px; }
.photos { display: flex; gap: 8px; flex-wrap: wrap; margin-top: 8px; }
figure { margin: 0; width: 46%; }
img { max-width: 100%; max-height: 65mm; object-fit: contain; }
figcaption { font-size: 8pt; color: #486575; }
.footer { margin-top: 18px; font-size: 8pt; color: #486575; }
.control { background: #f5f8fa; padding: 8px; }`;

/** "Non renseigné" for an absent, empty or blank text; else the text escaped, untrimmed. */
function optional(value: string | null | undefined): string {
  return value === null || value === undefined || value.trim() === "" ? "Non renseigné" : escapeHtml(value);
}

const date = (value: string | null | undefined) => escapeHtml(oprDateText(value));

/** A bold label, a space, the value (already escaped). */
const labelled = (label: string, value: string) => `<strong>${label}</strong> ${value}`;

function logo(data: OprDocumentData): string {
  const source = data.logo?.dataUri;
  return source ? `<img src="${escapeHtml(source)}" alt="" style="max-width:45mm;max-height:18mm;object-fit:contain">` : "";
}

function metaGrid(data: OprDocumentData): string {
  const { project, session } = data;
  const cells = [
    labelled("Opération :", escapeHtml(project.name)),
    labelled("Référence :", optional(project.reference)),
    labelled("Adresse :", optional(project.address)),
    labelled("Session :", escapeHtml(session.reference)),
    labelled("Date :", date(session.scheduledAt)),
    labelled("Périmètre :", optional(session.inspectionScope)),
    labelled("MOA :", optional(project.projectOwner)),
    labelled("MOE :", optional(project.projectManager)),
    ...((data.companyName ?? "") !== "" ? [labelled("Entreprise :", escapeHtml(data.companyName!))] : []),
  ];
  return `<div class="meta">${cells.map((cell) => `<div>${cell}</div>`).join("")}</div>`;
}

function participants(data: OprDocumentData): string {
  const rows =
    data.participants.length === 0
      ? '<tr><td colspan="4">Aucun participant renseigné</td></tr>'
      : data.participants
          .map((p) => {
            const attendance = escapeHtml(p.attendance) + ((p.representedBy ?? "") !== "" ? ` par ${escapeHtml(p.representedBy!)}` : "");
            return `<tr><td>${escapeHtml(p.name)}</td><td>${optional(p.companyName)}</td><td>${optional(p.role)}</td><td>${attendance}</td></tr>`;
          })
          .join("");
  return `<h2>Participants</h2><table><thead><tr><th>Nom</th><th>Organisation</th><th>Qualité</th><th>Présence</th></tr></thead><tbody>${rows}</tbody></table>`;
}

function stateGrid(data: OprDocumentData): string {
  const { session } = data;
  const cells = [
    labelled("Travaux :", optional(session.workState)),
    labelled("Essais :", optional(session.testsState)),
    labelled("DOE :", optional(session.doeState)),
    labelled("Nettoyage :", optional(session.cleaningState)),
    labelled("Repli :", optional(session.siteClearanceState)),
  ];
  return `<h2>État de l’opération</h2><div class="state">${cells.map((cell) => `<div>${cell}</div>`).join("")}</div>`;
}

function proposal(data: OprDocumentData): string {
  if (data.documentType !== "reception_proposal") return "";
  const { session } = data;
  return `<h2>Proposition du maître d’œuvre</h2><div class="notice"><strong>${optional(session.receptionProposal)}</strong><br>Date d’achèvement proposée : ${date(session.proposedCompletionAt)}<br><br><strong>La décision de réception appartient au maître d’ouvrage.</strong></div>`;
}

function control(observation: OprDocumentObservation): string {
  const event = latestOprControlEvent(observation);
  const declared = (observation.enterpriseResponse ?? "") !== "" ? observation.enterpriseResponse : observation.correction;
  const when = (observation.liftedAt ?? "") !== "" ? observation.liftedAt : (event?.occurredAt ?? null);
  const lines = [
    labelled("Correction déclarée :", optional(declared)),
    labelled("Contrôle :", optional(event?.comment)),
    labelled("Décision :", oprControlDecision(observation.status)),
    labelled("Date et contrôleur :", `${date(when)} — ${optional(event?.controllerName)}`),
  ];
  return `<div class="control">${lines.join("<br>")}</div>`;
}

/** "Avant" or "Après", then " — " and the caption when it has one. */
export function oprPhotoCaption(media: Pick<OprDocumentMedia, "usage" | "caption">): string {
  const usage = media.usage === "before" ? "Avant" : "Après";
  return (media.caption ?? "") !== "" ? `${usage} — ${media.caption}` : usage;
}

/** The photo inline; a file that could not be read keeps its figure and caption, without a picture (nothing is fetched from a path). */
function photo(media: OprDocumentMedia): string {
  const picture = media.dataUri ? `<img src="${escapeHtml(media.dataUri)}" alt="">` : "";
  return `<figure>${picture}<figcaption>${escapeHtml(oprPhotoCaption(media))}</figcaption></figure>`;
}

/** "<reference>" or "<reference> — <company>". */
export function oprReservationHeading(observation: Pick<OprDocumentObservation, "reference" | "companyName">): string {
  return (observation.companyName ?? "") !== "" ? `${observation.reference} — ${observation.companyName}` : observation.reference;
}

function reservation(observation: OprDocumentObservation, data: OprDocumentData): string {
  const pairs: Array<[string, string]> = [
    ["Lot", optional(observation.lotLabel)],
    ["Localisation", optional(observation.location)],
    ["Constat", escapeHtml(observation.finding)],
    ["Correction demandée", optional(observation.correction)],
    ["Référence contractuelle", optional(observation.contractualReference)],
    ["Échéance", date(observation.dueAt)],
  ];
  const list = `<dl>${pairs.map(([label, value]) => `<dt>${label}</dt><dd>${value}</dd>`).join("")}</dl>`;
  const lifting = data.documentType === "pv_reserve_lifting" ? control(observation) : "";
  return `<article class="reserve"><h3>${escapeHtml(oprReservationHeading(observation))}</h3>${list}${lifting}<div class="photos">${observation.media.map(photo).join("")}</div></article>`;
}

/** The reservations heading of the document's type. */
export function oprReservationsHeading(data: Pick<OprDocumentData, "documentType">): string {
  return data.documentType === "pv_reserve_lifting" ? "Contrôle et levée des réserves" : "Réserves et constats";
}

function reservations(data: OprDocumentData): string {
  const blocks = data.observations.length === 0 ? "<p>Aucune réserve dans ce périmètre.</p>" : data.observations.map((o) => reservation(o, data)).join("");
  return `<h2>${oprReservationsHeading(data)}</h2>${blocks}`;
}

/** The whole HTML document of the version. */
export function renderOprDocumentHtml(data: OprDocumentData, versionNumber: number): string {
  const title = escapeHtml(OPR_DOCUMENT_TITLES[data.documentType]);
  const last = `Version ${versionNumber} — générée le ${escapeHtml(oprDateTimeText(data.generatedAt))}. L’empreinte SHA-256 est enregistrée avec cette version dans Corvalinde.`;
  const body = [logo(data), `<h1>${title}</h1>`, metaGrid(data), participants(data), stateGrid(data), proposal(data), reservations(data), `<p class="footer">${last}</p>`].join("");
  return `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>${title}</title><meta http-equiv="Content-Security-Policy" content="${escapeHtml(REPORT_CONTENT_POLICY)}"><style>${OPR_DOCUMENT_STYLESHEET}</style></head><body>${body}</body></html>`;
}
