// The session's information at the top of the preparation section: its
// fields, saved together, and the move to the next status.

import { useState } from "react";

import { trimOrNull } from "../../data/db/ids";
import type { OprReceptionProposal, OprSession } from "../../data/repositories/opr/oprRecords";
import { FormError } from "../../meetings/FormError";
import { labelEntries, OprChoice } from "../OprFormParts";
import { isoFromLocalDateTime, localDateTimeInput } from "../oprDates";
import { OPR_RECEPTION_PROPOSAL_LABELS, OPR_SESSION_STATUS_LABELS } from "../oprLabels";
import { OPR_SESSION_NEXT_STATUS, transitionOprSession, updateOprSession } from "../sessionService";
import { useOprAction } from "../useOprAction";

export interface OprSessionInfoFormProps {
  session: OprSession;
  canEdit: boolean;
  onChanged(): Promise<void>;
}

const TEXT_FIELDS = [
  ["workState", "État des travaux"],
  ["testsState", "Essais et contrôles"],
  ["doeState", "DOE"],
  ["cleaningState", "Nettoyage"],
  ["siteClearanceState", "Repli de chantier"],
] as const;

type Fields = {
  scheduledAt: string;
  title: string;
  inspectionScope: string;
  receptionProposal: OprReceptionProposal | "";
  proposedCompletionAt: string;
  notes: string;
} & Record<(typeof TEXT_FIELDS)[number][0], string>;

function fieldsOf(s: OprSession): Fields {
  return {
    scheduledAt: localDateTimeInput(s.scheduledAt),
    title: s.title ?? "",
    inspectionScope: s.inspectionScope ?? "",
    workState: s.workState ?? "",
    testsState: s.testsState ?? "",
    doeState: s.doeState ?? "",
    cleaningState: s.cleaningState ?? "",
    siteClearanceState: s.siteClearanceState ?? "",
    receptionProposal: s.receptionProposal ?? "",
    proposedCompletionAt: localDateTimeInput(s.proposedCompletionAt),
    notes: s.notes ?? "",
  };
}

export function OprSessionInfoForm({ session, canEdit, onChanged }: OprSessionInfoFormProps) {
  const [fields, setFields] = useState<Fields>(() => fieldsOf(session));
  // Refilled from the session each time the page replaces its record.
  const [shownSession, setShownSession] = useState(session);
  if (shownSession !== session) {
    setShownSession(session);
    setFields(fieldsOf(session));
  }
  const action = useOprAction();
  const next = OPR_SESSION_NEXT_STATUS[session.status];
  const set = (key: keyof Fields, value: string) => setFields((current) => ({ ...current, [key]: value }));

  const save = async () => {
    const saved = await action.run(
      () =>
        updateOprSession(session.id, {
          scheduledAt: isoFromLocalDateTime(fields.scheduledAt),
          title: trimOrNull(fields.title),
          inspectionScope: trimOrNull(fields.inspectionScope),
          workState: trimOrNull(fields.workState),
          testsState: trimOrNull(fields.testsState),
          doeState: trimOrNull(fields.doeState),
          cleaningState: trimOrNull(fields.cleaningState),
          siteClearanceState: trimOrNull(fields.siteClearanceState),
          receptionProposal: fields.receptionProposal || null,
          proposedCompletionAt: isoFromLocalDateTime(fields.proposedCompletionAt),
          notes: trimOrNull(fields.notes),
        }),
      "Enregistrement impossible.",
    );
    if (saved) await onChanged();
  };
  const moveOn = async () => {
    if (!next) return;
    const moved = await action.run(() => transitionOprSession(session.id, next), "Changement d’état impossible.");
    if (moved) await onChanged();
  };

  const disabled = !canEdit;
  return (
    <form
      className="cv-card cv-form"
      aria-labelledby="opr-info-title"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <div className="cv-section__head">
        <h3 id="opr-info-title">Informations de la session</h3>
        <span className="cv-chip cv-chip--sm cv-chip--active">{OPR_SESSION_STATUS_LABELS[session.status]}</span>
      </div>
      <div className="cv-form-row">
        <label className="cv-field">
          Référence
          <input value={session.reference} readOnly disabled={disabled} />
        </label>
        <label className="cv-field">
          Date planifiée
          <input type="datetime-local" disabled={disabled} value={fields.scheduledAt} onChange={(event) => set("scheduledAt", event.target.value)} />
        </label>
      </div>
      <label className="cv-field">
        Titre
        <input disabled={disabled} value={fields.title} onChange={(event) => set("title", event.target.value)} />
      </label>
      <label className="cv-field">
        Périmètre d’inspection
        <textarea rows={3} disabled={disabled} value={fields.inspectionScope} onChange={(event) => set("inspectionScope", event.target.value)} />
      </label>
      <div className="cv-form-row">
        {TEXT_FIELDS.map(([key, label]) => (
          <label key={key} className="cv-field">
            {label}
            <input disabled={disabled} value={fields[key]} onChange={(event) => set(key, event.target.value)} />
          </label>
        ))}
        <OprChoice
          label="Proposition de réception"
          value={fields.receptionProposal}
          options={labelEntries(OPR_RECEPTION_PROPOSAL_LABELS)}
          onChange={(value) => set("receptionProposal", value)}
          emptyLabel="Non renseignée"
          disabled={disabled}
        />
        <label className="cv-field">
          Achèvement proposé
          <input type="datetime-local" disabled={disabled} value={fields.proposedCompletionAt} onChange={(event) => set("proposedCompletionAt", event.target.value)} />
        </label>
      </div>
      <label className="cv-field">
        Notes
        <textarea rows={3} disabled={disabled} value={fields.notes} onChange={(event) => set("notes", event.target.value)} />
      </label>
      <FormError message={action.error} />
      {canEdit ? (
        <div className="cv-form-actions">
          <button type="submit" className="cv-btn cv-btn--primary" disabled={action.busy}>
            {action.busy ? "Enregistrement…" : "Enregistrer"}
          </button>
          {next ? (
            <button type="button" className="cv-btn cv-btn--secondary" disabled={action.busy} onClick={() => void moveOn()}>
              {`Passer à « ${OPR_SESSION_STATUS_LABELS[next]} »`}
            </button>
          ) : null}
        </div>
      ) : null}
    </form>
  );
}
