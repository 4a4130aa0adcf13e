// The reservations of a session: filters, the form that writes and edits
// them, the move form, the event log and the photos of each.

import { useState } from "react";

import { OPR_OBSERVATION_TRANSITIONS, oprObservationEventsRepository } from "../../data/repositories/opr/oprObservationsRepository";
import type {
  OprAccountability,
  OprLocation,
  OprNature,
  OprObservation,
  OprObservationEvent,
  OprObservationStatus,
  OprSeverity,
} from "../../data/repositories/opr/oprRecords";
import { FormError } from "../../meetings/FormError";
import { labelEntries, OprChoice, OprTitledForm } from "../OprFormParts";
import { OPR_ACCOUNTABILITY_LABELS, OPR_NATURE_LABELS, OPR_OBSERVATION_STATUS_LABELS, OPR_SEVERITY_LABELS } from "../oprLabels";
import { frenchDate, frenchDateTime } from "../oprDates";
import { useOprAction } from "../useOprAction";
import { OprPhotoGallery } from "./OprPhotoGallery";
import { fieldsOf, NEW_RESERVATION, valuesOf, type ReservationFields } from "./reservationForm";
import { createOprObservation, transitionOprObservation, updateOprObservation } from "./reservationService";

/** The moves the panel offers from each status, in order (none from lifted and cancelled). */
export const OPR_TRANSITION_CHOICES: Readonly<Record<OprObservationStatus, readonly OprObservationStatus[]>> = OPR_OBSERVATION_TRANSITIONS;

export interface OprObservationsPanelProps {
  projectId: string;
  sessionId: string;
  observations: readonly OprObservation[];
  locations: readonly OprLocation[];
  canEdit: boolean;
  onChanged(): Promise<void>;
}

const STATUS_ORDER: readonly OprObservationStatus[] = ["open", "correction_declared", "to_check", "insufficient_rework", "disputed", "lifted", "cancelled"];
const SEVERITY_ORDER: readonly OprSeverity[] = ["blocking", "proposed_reservation", "minor"];

type StatusFilter = "active" | "all" | OprObservationStatus;

function passes(o: OprObservation, status: StatusFilter, severity: string, location: string): boolean {
  if (status === "active" ? o.status === "lifted" || o.status === "cancelled" : status !== "all" && o.status !== status) return false;
  if (severity !== "all" && o.severity !== severity) return false;
  return location === "all" || o.locationId === location;
}

/** A filter of the toolbar, named for screen readers. */
function FilterChoice({ label, value, options, onChange }: { label: string; value: string; options: readonly (readonly [string, string])[]; onChange(value: string): void }) {
  return (
    <select aria-label={label} value={value} onChange={(event) => onChange(event.target.value)}>
      {options.map(([key, text]) => (
        <option key={key} value={key}>
          {text}
        </option>
      ))}
    </select>
  );
}

/** One line of the event log. */
export function eventLine(event: OprObservationEvent): string {
  const move = event.toStatus ? OPR_OBSERVATION_STATUS_LABELS[event.toStatus] : event.eventType;
  const from = event.fromStatus ? `${OPR_OBSERVATION_STATUS_LABELS[event.fromStatus]} → ` : "";
  const controller = event.controllerName ? ` · ${event.controllerName}` : "";
  const comment = event.comment ? ` · ${event.comment}` : "";
  return `${frenchDateTime(event.occurredAt)} — ${from}${move}${controller}${comment}`;
}

export function OprObservationsPanel({ projectId, sessionId, observations, locations, canEdit, onChanged }: OprObservationsPanelProps) {
  const [statusFilter, setStatusFilter] = useState<StatusFilter>("active");
  const [severityFilter, setSeverityFilter] = useState("all");
  const [locationFilter, setLocationFilter] = useState("all");
  const [fields, setFields] = useState<ReservationFields>(NEW_RESERVATION);
  const [editedId, setEditedId] = useState<string | null>(null);
  const [moveFor, setMoveFor] = useState<string | null>(null);
  const [target, setTarget] = useState<OprObservationStatus | "">("");
  const [comment, setComment] = useState("");
  const [controller, setController] = useState("");
  const [logs, setLogs] = useState<Record<string, OprObservationEvent[]>>({});
  const action = useOprAction();

  const shown = observations.filter((o) => passes(o, statusFilter, severityFilter, locationFilter));
  const set = <K extends keyof ReservationFields>(key: K, value: ReservationFields[K]) => setFields((current) => ({ ...current, [key]: value }));
  const textField = (label: string, key: "lotLabelSnapshot" | "companyNameSnapshot" | "locationFreeText" | "contractualReference") => (
    <label className="cv-field">
      {label}
      <input value={fields[key]} onChange={(event) => set(key, event.target.value)} />
    </label>
  );
  const resetForm = () => {
    setFields(NEW_RESERVATION);
    setEditedId(null);
  };
  const closeMove = () => {
    setMoveFor(null);
    setTarget("");
    setComment("");
    setController("");
  };

  const save = async () => {
    const values = valuesOf(fields, locations);
    const saved = await action.run(() => (editedId ? updateOprObservation(editedId, values) : createOprObservation({ sessionId, ...values })), "Enregistrement impossible.");
    if (!saved) return;
    resetForm();
    await onChanged();
  };
  const move = async (id: string) => {
    if (target === "") return;
    const moved = await action.run(
      () =>
        transitionOprObservation(id, {
          toStatus: target,
          comment: comment.trim() || null,
          controllerName: controller.trim() || null,
          occurredAt: new Date().toISOString(),
        }),
      "Transition impossible.",
    );
    if (!moved) return;
    closeMove();
    await onChanged();
  };
  const toggleLog = async (id: string) => {
    if (logs[id]) {
      setLogs(({ [id]: _hidden, ...rest }) => rest);
      return;
    }
    try {
      const events = await oprObservationEventsRepository.findByObservationId(id);
      setLogs((current) => ({ ...current, [id]: events }));
    } catch {
      // A log that cannot be read is not shown.
    }
  };
  const edit = (o: OprObservation) => {
    setFields(fieldsOf(o));
    setEditedId(o.id);
  };

  return (
    <div className="cv-opr-reservations">
      <div className="cv-toolbar cv-toolbar--wrap" role="group" aria-label="Filtres des réserves">
        <FilterChoice
          label="Filtrer par statut"
          value={statusFilter}
          onChange={(value) => setStatusFilter(value as StatusFilter)}
          options={[["active", "Réserves actives"], ["all", "Tous les statuts"], ...STATUS_ORDER.map((status) => [status, OPR_OBSERVATION_STATUS_LABELS[status]] as const)]}
        />
        <FilterChoice
          label="Filtrer par criticité"
          value={severityFilter}
          onChange={setSeverityFilter}
          options={[["all", "Toutes les criticités"], ...SEVERITY_ORDER.map((severity) => [severity, OPR_SEVERITY_LABELS[severity]] as const)]}
        />
        <FilterChoice
          label="Filtrer par localisation"
          value={locationFilter}
          onChange={setLocationFilter}
          options={[["all", "Toutes les localisations"], ...locations.map((location) => [location.id, location.name] as const)]}
        />
        <span className="cv-chip cv-chip--sm">{`${shown.length} affichée(s)`}</span>
      </div>

      {canEdit ? (
        <OprTitledForm className="cv-form cv-card" title={editedId ? "Modifier la réserve" : "Nouvelle réserve"} onSave={() => void save()}>
          <label className="cv-field">
            Constat *
            <textarea rows={3} required value={fields.findingText} onChange={(event) => set("findingText", event.target.value)} />
          </label>
          <label className="cv-field">
            Correction demandée
            <textarea rows={3} value={fields.requiredCorrectionText} onChange={(event) => set("requiredCorrectionText", event.target.value)} />
          </label>
          <div className="cv-form-row">
            <OprChoice label="Nature" value={fields.nature} options={labelEntries(OPR_NATURE_LABELS)} onChange={(v) => set("nature", v as OprNature)} />
            <OprChoice label="Criticité" value={fields.severity} options={labelEntries(OPR_SEVERITY_LABELS)} onChange={(v) => set("severity", v as OprSeverity)} />
            <OprChoice label="Imputabilité" value={fields.accountability} options={labelEntries(OPR_ACCOUNTABILITY_LABELS)} onChange={(v) => set("accountability", v as OprAccountability)} />
            <label className="cv-field">
              Échéance
              <input type="date" value={fields.dueDate} onChange={(event) => set("dueDate", event.target.value)} />
            </label>
            {textField("Lot (instantané)", "lotLabelSnapshot")}
            {textField("Entreprise (instantané)", "companyNameSnapshot")}
            <OprChoice
              label="Localisation"
              value={fields.locationId}
              options={[...locations].sort((a, b) => a.name.localeCompare(b.name, "fr")).map((l) => [l.id, l.name] as const)}
              onChange={(v) => set("locationId", v)}
              emptyLabel="Non rattachée"
            />
            {textField("Localisation libre", "locationFreeText")}
            {textField("Référence contractuelle", "contractualReference")}
          </div>
          <label className="cv-field">
            Réponse entreprise
            <textarea rows={2} value={fields.enterpriseResponse} onChange={(event) => set("enterpriseResponse", event.target.value)} />
          </label>
          <div className="cv-form-actions">
            <button type="submit" className="cv-btn cv-btn--primary" disabled={action.busy}>
              {action.busy ? "Enregistrement…" : "Enregistrer la réserve"}
            </button>
            {editedId ? (
              <button type="button" className="cv-btn cv-btn--ghost" onClick={resetForm}>
                Annuler
              </button>
            ) : null}
          </div>
        </OprTitledForm>
      ) : null}
      <FormError message={action.error} />

      {shown.length === 0 ? (
        <p className="cv-hint">Aucune réserve pour ces filtres.</p>
      ) : (
        <ul className="cv-opr-stack" aria-label="Réserves">
          {shown.map((o) => {
            const targets = OPR_TRANSITION_CHOICES[o.status];
            return (
              <li key={o.id} className="cv-card cv-opr-reservation" aria-label={`Réserve #${o.sequence}`}>
                <div className="cv-toolbar">
                  <span className="cv-badge">{`#${o.sequence}`}</span>
                  <strong>{o.findingText || o.title}</strong>
                </div>
                <p>{o.requiredCorrectionText || "Correction non précisée"}</p>
                <div className="cv-chips">
                  <span className="cv-chip cv-chip--sm cv-chip--active">{OPR_OBSERVATION_STATUS_LABELS[o.status]}</span>
                  <span className="cv-chip cv-chip--sm">{OPR_SEVERITY_LABELS[o.severity]}</span>
                  <span className="cv-chip cv-chip--sm">{o.locationLabelSnapshot || o.locationFreeText || "Sans localisation"}</span>
                  {o.companyNameSnapshot ? <span className="cv-chip cv-chip--sm">{o.companyNameSnapshot}</span> : null}
                </div>
                <p className="cv-list-row__muted">{`${o.publicReference ?? ""} · constatée le ${frenchDate(o.observedAt ?? o.createdAt)}`}</p>
                <div className="cv-inline-actions">
                  {canEdit ? (
                    <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm" onClick={() => edit(o)}>
                      Modifier
                    </button>
                  ) : null}
                  {canEdit && targets.length > 0 ? (
                    <button
                      type="button"
                      className="cv-btn cv-btn--ghost cv-btn--sm"
                      onClick={() => {
                        closeMove();
                        setMoveFor(o.id);
                      }}
                    >
                      Changer l’état
                    </button>
                  ) : null}
                  <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm" aria-expanded={Boolean(logs[o.id])} onClick={() => void toggleLog(o.id)}>
                    Historique
                  </button>
                </div>
                <OprPhotoGallery projectId={projectId} sessionId={sessionId} observationId={o.id} canEdit={canEdit} onChanged={onChanged} />
                {moveFor === o.id ? (
                  <div className="cv-section" role="group" aria-label="Changer l’état">
                    <label className="cv-field">
                      Nouvel état
                      <select value={target} onChange={(event) => setTarget(event.target.value as OprObservationStatus | "")}>
                        <option value="">Choisir…</option>
                        {targets.map((status) => (
                          <option key={status} value={status}>
                            {OPR_OBSERVATION_STATUS_LABELS[status]}
                          </option>
                        ))}
                      </select>
                    </label>
                    <label className="cv-field">
                      {target === "cancelled" || target === "lifted" ? "Commentaire *" : "Commentaire "}
                      <textarea value={comment} onChange={(event) => setComment(event.target.value)} />
                    </label>
                    {target === "lifted" ? (
                      <label className="cv-field">
                        Contrôleur *
                        <input value={controller} onChange={(event) => setController(event.target.value)} />
                      </label>
                    ) : null}
                    <div className="cv-form-actions">
                      <button type="button" className="cv-btn cv-btn--primary cv-btn--sm" disabled={action.busy || target === ""} onClick={() => void move(o.id)}>
                        Valider
                      </button>
                      <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm" onClick={closeMove}>
                        Annuler
                      </button>
                    </div>
                  </div>
                ) : null}
                {logs[o.id] ? (
                  <section className="cv-section" aria-label="Journal append-only">
                    <strong>Journal append-only</strong>
                    <ul>
                      {logs[o.id].map((event) => (
                        <li key={event.id}>{eventLine(event)}</li>
                      ))}
                    </ul>
                  </section>
                ) : null}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
