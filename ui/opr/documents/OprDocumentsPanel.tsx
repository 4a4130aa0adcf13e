// The documents section of an inspection session: generation, versions,
// delivery and the signatures panel. It only ever adds documents, versions,
// deliveries and signatures.

import { useId } from "react";
import type { OprDocumentType } from "../../data/repositories/opr/oprRecords";
import { useBroughtIntoView } from "../../shell/components/useBroughtIntoView";
import { ChoiceChip } from "../ChoiceChip";
import { OPR_DOCUMENT_TYPE_LABELS } from "../oprLabels";
import { OprSignaturesPanel } from "../signatures/OprSignaturesPanel";
import type { OprDocumentGenerationMode } from "./oprDocumentPlan";
import { oprDateTimeText } from "./oprDocumentText";
import { isPdfFileName, participantAddress, useOprDocumentsPanel, type OprDocumentsPanelProps } from "./useOprDocumentsPanel";

export type { OprDocumentsPanelProps } from "./useOprDocumentsPanel";

const DOCUMENT_TYPES: readonly OprDocumentType[] = ["pv_opr", "reception_proposal", "pv_reserve_lifting"];
const MODES: ReadonlyArray<{ value: OprDocumentGenerationMode; label: string }> = [
  { value: "global", label: "Global" },
  { value: "companies", label: "Entreprises" },
  { value: "both", label: "Les deux" },
];

export function OprDocumentsPanel(props: OprDocumentsPanelProps) {
  const panel = useOprDocumentsPanel(props);
  // The hand-off's message and the declaration it asks for, where the user looks.
  const declaration = useBroughtIntoView<HTMLDivElement>(panel.pending);
  const id = useId();
  const reception = panel.documentType === "reception_proposal";
  return (
    <section className="cv-form" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`} className="cv-subsection-title">
        Documents OPR
      </h3>

      <div className="cv-card cv-form">
        <div role="group" aria-label="Type de document">
          <p className="cv-panel__field-label">Type de document</p>
          <div className="cv-chips">
            {DOCUMENT_TYPES.map((type) => (
              <ChoiceChip key={type} active={panel.documentType === type} onClick={() => panel.setDocumentType(type)}>
                {OPR_DOCUMENT_TYPE_LABELS[type]}
              </ChoiceChip>
            ))}
          </div>
        </div>
        {reception ? (
          <p className="cv-hint">La proposition de réception est toujours globale.</p>
        ) : (
          <div role="group" aria-label="Portée">
            <p className="cv-panel__field-label">Portée</p>
            <div className="cv-chips">
              {MODES.map((mode) => (
                <ChoiceChip key={mode.value} active={panel.mode === mode.value} onClick={() => panel.setMode(mode.value)}>
                  {mode.label}
                </ChoiceChip>
              ))}
            </div>
            {panel.mode !== "global" ? (
              <div className="cv-chips" role="group" aria-label="Entreprises à générer">
                {panel.companies.map((company) => (
                  <ChoiceChip key={company.id} active={panel.chosenCompanies.has(company.id)} onClick={() => panel.toggleCompany(company.id)}>
                    {company.name}
                  </ChoiceChip>
                ))}
              </div>
            ) : null}
          </div>
        )}
        <div className="cv-inline-actions">
          <button type="button" className="cv-btn cv-btn--primary" disabled={panel.generating || !props.canGenerate} onClick={() => void panel.generate()}>
            {panel.generating ? "Génération…" : "Générer PDF + Word"}
          </button>
        </div>
        {panel.error ? (
          <div className="cv-form__error" role="alert">
            {panel.error}
          </div>
        ) : null}
        {panel.success ? (
          <p className="cv-hint" role="status">
            {panel.success}
          </p>
        ) : null}
      </div>

      <div className="cv-card cv-form" aria-labelledby={`${id}-versions`} role="region">
        <h4 id={`${id}-versions`} className="cv-subsection-title">
          Versions
        </h4>
        <p className="cv-hint">Choisissez une version exacte et un destinataire. Le fichier et son empreinte sont vérifiés avant ouverture du client mail.</p>
        <div className="cv-chips" role="group" aria-label="Destinataires participants">
          {props.participants.map((participant) => {
            const address = participantAddress(participant);
            if (!address) return null;
            return (
              <ChoiceChip key={participant.id} active={panel.recipientParticipant === participant.id} onClick={() => panel.chooseRecipient(participant)}>
                {`${participant.name} · ${address}`}
              </ChoiceChip>
            );
          })}
        </div>
        <div className="cv-field">
          <label htmlFor={`${id}-recipient`}>Email destinataire</label>
          <input id={`${id}-recipient`} type="email" value={panel.recipientEmail} onChange={(event) => panel.setRecipientEmail(event.target.value)} />
        </div>
        <div className="cv-inline-actions">
          <button type="button" className="cv-btn cv-btn--primary" disabled={!panel.chosenVersion || panel.opening || panel.pending !== null} onClick={() => void panel.prepare()}>
            {panel.opening ? "Ouverture…" : "Préparer / ouvrir le client mail"}
          </button>
        </div>
        {panel.pending ? (
          <div ref={declaration} className="cv-card cv-card--warn" role="group" aria-label="Résultat de l’envoi">
            <p className="cv-text-lines" role="status">
              {panel.pending.handOffMessage}
            </p>
            <strong>Confirmer manuellement le résultat</strong>
            <p className="cv-hint">Le client mail ne fournit pas de preuve SMTP.</p>
            <div className="cv-inline-actions">
              <button type="button" className="cv-btn cv-btn--primary" onClick={() => void panel.declare("sent_confirmed")}>
                Envoyé
              </button>
              <button type="button" className="cv-btn cv-btn--secondary" onClick={() => void panel.declare("failed")}>
                Échec
              </button>
              <button type="button" className="cv-btn cv-btn--ghost" onClick={() => void panel.declare("cancelled")}>
                Annulé
              </button>
            </div>
          </div>
        ) : null}
        <p className="cv-hint">Historique déclaratif : « Envoyé » n’est pas une preuve SMTP ou de remise.</p>

        {/* A reload after a change keeps the list in place: no loading line then. */}
        {panel.loading && panel.groups.length === 0 ? (
          <p>Chargement…</p>
        ) : panel.groups.length === 0 ? (
          <p>Aucun document généré.</p>
        ) : (
          <ul className="cv-plain-list cv-form" aria-label="Documents générés">
            {panel.groups.map(({ document, versions }) => (
              <li key={document.id} className="cv-form">
                <strong>{document.title}</strong>
                <ul className="cv-list cv-plain-list" aria-label={document.title}>
                  {versions.map((version) => {
                    const pdf = isPdfFileName(version.fileName);
                    const chosen = panel.chosenVersion === version.id;
                    return (
                      <li key={version.id} className="cv-list-row" aria-label={`v${version.versionNumber}`}>
                        <span className="cv-list-row__body">
                          <span>{`v${version.versionNumber} · ${pdf ? "PDF" : "Word"} · ${oprDateTimeText(version.generatedAt)}`}</span>
                          <div className="cv-hint cv-hint--mono">{version.contentHash || "Empreinte indisponible"}</div>
                          {(panel.deliveries[version.id] ?? []).map((delivery) => (
                            <div key={delivery.id} className="cv-list-row__muted">
                              <small>{`${delivery.status === "sent_confirmed" ? "Envoyé déclaré" : "Échec déclaré"} · ${delivery.recipientEmail ?? ""} · ${oprDateTimeText(delivery.sentAt ?? delivery.preparedAt)}`}</small>
                            </div>
                          ))}
                          <div className="cv-inline-actions">
                            <ChoiceChip active={chosen} onClick={() => panel.setChosenVersion(version.id)}>
                              {chosen ? "Version sélectionnée" : "Choisir pour l’email"}
                            </ChoiceChip>
                            <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={() => void panel.openVersion(version)}>
                              {pdf ? "Aperçu" : "Ouvrir"}
                            </button>
                            <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={() => void panel.saveVersionCopy(version)}>
                              Enregistrer une copie
                            </button>
                            <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={() => void panel.revealVersion(version)}>
                              Afficher le fichier
                            </button>
                          </div>
                        </span>
                      </li>
                    );
                  })}
                </ul>
              </li>
            ))}
          </ul>
        )}
      </div>

      <OprSignaturesPanel projectId={props.projectId} sessionId={props.sessionId} groups={panel.groups} participants={props.participants} onChanged={panel.reload} />
    </section>
  );
}
