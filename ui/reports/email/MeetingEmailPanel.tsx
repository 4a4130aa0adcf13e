import { useId } from "react";
import { AiQuotaLine } from "../../assist/AiQuotaLine";
import type { Report } from "../../data/repositories/reportsRepository";
import { FeedbackBanner } from "../FeedbackBanner";
import { useMeetingEmailPanel, type MailField, type MeetingEmailPanelProps } from "./useMeetingEmailPanel";

export const EMAIL_PANEL_HINT =
  "L'envoi reste manuel : vérifiez destinataires, Cc/Cci et pièces jointes avant l'envoi. Le PDF est joint au message quand le client mail l'accepte ; sinon il est copié dans le presse-papiers et son emplacement est indiqué. Le brouillon est mémorisé localement pour cette réunion.";

/** "PDF disponible : <file> · Word : <file>", or the invitation to make the PDF first. */
export function reportAvailabilityLine(report: Report | null): string {
  if (!report) return "Générez d'abord le PDF dans la section « Compte rendu (PDF / Word) » pour joindre le document.";
  const word = (report.localDocxUri ?? "").trim() !== "" ? ` · Word : ${report.docxFileName ?? ""}` : "";
  return `PDF disponible : ${report.fileName}${word}`;
}

const FIELDS: ReadonlyArray<{ field: MailField; label: string; placeholder?: string }> = [
  { field: "to", label: "Destinataires (À)", placeholder: "moe@exemple.fr; entreprise@exemple.fr" },
  { field: "cc", label: "Cc", placeholder: "copie@exemple.fr" },
  { field: "bcc", label: "Cci", placeholder: "copie-cachee@exemple.fr" },
  { field: "subject", label: "Objet" },
];

/** The "Préparation email" part of the meeting page: the e-mail of the report, kept as a draft, handed to the mail client. */
export function MeetingEmailPanel(props: MeetingEmailPanelProps) {
  const panel = useMeetingEmailPanel(props);
  const idPrefix = useId();
  const { report } = panel;
  return (
    <section className="cv-panel-section" aria-labelledby={`${idPrefix}-heading`}>
      <h3 id={`${idPrefix}-heading`} className="cv-subsection-title">
        Préparation email
      </h3>
      <p className="cv-hint">{EMAIL_PANEL_HINT}</p>
      <p>{reportAvailabilityLine(report)}</p>
      <AiQuotaLine label={panel.quota.label} loading={panel.quota.loading} error={panel.quota.error} quotaExhausted={panel.quota.quotaExhausted} />
      <div className="cv-form">
        {FIELDS.map(({ field, label, placeholder }) => (
          <div className="cv-field" key={field}>
            <label htmlFor={`${idPrefix}-${field}`}>{label}</label>
            <input
              id={`${idPrefix}-${field}`}
              type="text"
              value={panel.fields[field]}
              placeholder={placeholder}
              onChange={(event) => panel.setField(field, event.target.value)}
            />
          </div>
        ))}
        <div className="cv-field">
          <label htmlFor={`${idPrefix}-body`}>Corps</label>
          <textarea ref={panel.bodyRef} id={`${idPrefix}-body`} rows={12} value={panel.fields.body} onChange={(event) => panel.setField("body", event.target.value)} />
        </div>
      </div>
      <div className="cv-inline-actions">
        {panel.summaryOffered ? (
          <button type="button" className="cv-btn cv-btn--secondary" disabled={panel.summarising || panel.quota.quotaExhausted} onClick={() => void panel.addSummary()}>
            {panel.summarising ? "Synthèse IA…" : "Ajouter synthèse IA"}
          </button>
        ) : null}
        <button type="button" className="cv-btn cv-btn--secondary" disabled={panel.busy} onClick={() => void panel.prefill()}>
          Préremplir depuis la réunion
        </button>
        <button type="button" className="cv-btn cv-btn--secondary" disabled={panel.busy} onClick={() => void panel.copy()}>
          Copier dans le presse-papiers
        </button>
        <button type="button" className="cv-btn cv-btn--primary" disabled={panel.busy} onClick={() => void panel.openClient()}>
          Ouvrir le client mail
        </button>
        {report ? (
          <button type="button" className="cv-btn cv-btn--secondary" disabled={panel.busy} onClick={() => void panel.revealAttachments()}>
            Ouvrir dossier des pièces jointes
          </button>
        ) : null}
      </div>
      {/* Under the buttons: an action's outcome shows where the action was asked for. */}
      {panel.errorText ? <FeedbackBanner variant="error" title="Action impossible" message={panel.errorText} onDismiss={panel.dismissError} /> : null}
      {panel.infoText ? <FeedbackBanner variant="info" title="Information" message={panel.infoText} onDismiss={panel.dismissInfo} /> : null}
    </section>
  );
}
