// The signatures of an inspection session's document versions: one exact
// version, a signer, how the signature is given (drawn, imported, refused,
// absent), recorded as an append-only trace; below, the read-only history.

import { useId } from "react";
import { ChoiceChip } from "../ChoiceChip";
import { OPR_SIGNATURE_KIND_OPTIONS, oprSignatureKindLabel } from "../oprLabels";
import { oprDateTimeText } from "../documents/oprDocumentText";
import { SignaturePad } from "./SignaturePad";
import { useOprSignaturesPanel, type OprSignaturesPanelProps } from "./useOprSignaturesPanel";

export type { OprSignaturesPanelProps } from "./useOprSignaturesPanel";

export function OprSignaturesPanel(props: OprSignaturesPanelProps) {
  const panel = useOprSignaturesPanel(props);
  const id = useId();
  const history = panel.versions.flatMap(({ document, version }) => (panel.signatures[version.id] ?? []).map((signature) => ({ document, version, signature })));
  return (
    <section className="cv-card" aria-labelledby={`${id}-title`}>
      <h4 id={`${id}-title`} className="cv-subsection-title">
        Signatures
      </h4>
      <p className="cv-hint">signature manuscrite simple, non qualifiée eIDAS</p>

      <div className="cv-form">
        <div role="group" aria-labelledby={`${id}-versions`}>
          <p id={`${id}-versions`} className="cv-panel__field-label">
            Version exacte
          </p>
          <div className="cv-chips">
            {panel.versions.map(({ document, version }) => (
              <ChoiceChip key={version.id} active={panel.chosenVersion === version.id} onClick={() => panel.setChosenVersion(version.id)}>
                {`${document.title} · v${version.versionNumber} · ${version.fileName}`}
              </ChoiceChip>
            ))}
          </div>
        </div>

        <div role="group" aria-labelledby={`${id}-signers`}>
          <p id={`${id}-signers`} className="cv-panel__field-label">
            Signataire participant ou libre
          </p>
          <div className="cv-chips">
            {props.participants.map((participant) => (
              <ChoiceChip key={participant.id} active={panel.signerParticipant === participant.id} onClick={() => panel.chooseParticipant(participant)}>
                {participant.name}
              </ChoiceChip>
            ))}
          </div>
        </div>

        <div className="cv-form-row">
          <div className="cv-field">
            <label htmlFor={`${id}-name`}>Nom du signataire</label>
            <input id={`${id}-name`} type="text" value={panel.signerName} onChange={(event) => panel.setSignerName(event.target.value)} />
          </div>
          <div className="cv-field">
            <label htmlFor={`${id}-role`}>Rôle</label>
            <input id={`${id}-role`} type="text" value={panel.role} onChange={(event) => panel.setRole(event.target.value)} />
          </div>
          <div className="cv-field">
            <label htmlFor={`${id}-company`}>Société</label>
            <input id={`${id}-company`} type="text" value={panel.company} onChange={(event) => panel.setCompany(event.target.value)} />
          </div>
        </div>

        <div className="cv-chips" role="group" aria-label="Type de trace">
          {OPR_SIGNATURE_KIND_OPTIONS.map((option) => (
            <ChoiceChip key={option.value} active={panel.kind === option.value} onClick={() => panel.setKind(option.value)}>
              {option.label}
            </ChoiceChip>
          ))}
        </div>

        {panel.kind === "drawn" ? (
          <div className="cv-form">
            <SignaturePad canvasRef={panel.canvasRef} onStroke={panel.markDrawn} />
            <div className="cv-inline-actions">
              <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={panel.clearDrawing}>
                Effacer le tracé
              </button>
            </div>
          </div>
        ) : null}
        {panel.kind === "imported" ? (
          <div className="cv-inline-actions">
            <button type="button" className="cv-btn cv-btn--secondary" onClick={() => void panel.pickImage()}>
              {panel.pickedImage ? "Image sélectionnée" : "Choisir une image"}
            </button>
          </div>
        ) : null}
        {panel.kind === "refused" ? (
          <div className="cv-field">
            <label htmlFor={`${id}-reason`}>Motif du refus *</label>
            <textarea id={`${id}-reason`} rows={3} value={panel.refusalReason} onChange={(event) => panel.setRefusalReason(event.target.value)} />
          </div>
        ) : null}

        {panel.error ? (
          <div className="cv-form__error" role="alert">
            {panel.error}
          </div>
        ) : null}
        <div className="cv-inline-actions">
          <button type="button" className="cv-btn cv-btn--primary" disabled={panel.busy} onClick={() => void panel.save()}>
            {panel.busy ? "Enregistrement…" : "Enregistrer la trace immuable"}
          </button>
        </div>
      </div>

      <div className="cv-form">
        <h5 className="cv-panel__subtitle">Historique en lecture seule</h5>
        {history.length > 0 ? (
          <ul className="cv-list cv-plain-list" aria-label="Historique des signatures">
            {history.map(({ document, version, signature }) => (
              <li key={signature.id} className="cv-list-row">
                <span className="cv-list-row__body">
                  <strong>{`${document.title} · v${version.versionNumber} · ${oprSignatureKindLabel(signature.kind)}`}</strong>
                  <div>{`${signature.signerName} · ${signature.actorRole ?? "Rôle non renseigné"} · ${signature.actorCompany ?? "Société non renseignée"}`}</div>
                  <small className="cv-list-row__muted">
                    {signature.signedAt ? oprDateTimeText(signature.signedAt) : ""}
                    {signature.refusalReason ? ` · ${signature.refusalReason}` : ""}
                  </small>
                </span>
              </li>
            ))}
          </ul>
        ) : null}
      </div>
    </section>
  );
}
