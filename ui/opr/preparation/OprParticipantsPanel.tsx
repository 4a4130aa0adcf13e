// The preparation panel: import of site-meeting observations, then the
// participants and the locations of the session, each with its list and form.

import { useState, type ReactNode } from "react";

import { trimOrNull } from "../../data/db/ids";
import type { OprAttendanceStatus, OprLocation, OprParticipant, OprParticipantCategory } from "../../data/repositories/opr/oprRecords";
import { FormError } from "../../meetings/FormError";
import { labelEntries, OprChoice, OprTitledForm } from "../OprFormParts";
import { OPR_ATTENDANCE_LABELS, OPR_PARTICIPANT_CATEGORY_LABELS } from "../oprLabels";
import { useOprAction } from "../useOprAction";
import { OprMeetingImportSection } from "./OprMeetingImportSection";
import { createOprLocation, createOprParticipant, updateOprLocation, updateOprParticipant } from "./participantService";

export interface OprParticipantsPanelProps {
  projectId: string;
  sessionId: string;
  participants: readonly OprParticipant[];
  locations: readonly OprLocation[];
  canEdit: boolean;
  onChanged(): Promise<void>;
}

interface PersonFields {
  name: string;
  category: OprParticipantCategory;
  attendanceStatus: OprAttendanceStatus;
  role: string;
  email: string;
}

const NEW_PERSON: PersonFields = { name: "", category: "enterprise", attendanceStatus: "unspecified", role: "", email: "" };
const NEW_PLACE = { code: "", name: "" };

export function OprParticipantsPanel({ projectId, sessionId, participants, locations, canEdit, onChanged }: OprParticipantsPanelProps) {
  const [person, setPerson] = useState<PersonFields>(NEW_PERSON);
  const [personId, setPersonId] = useState<string | null>(null);
  const [place, setPlace] = useState(NEW_PLACE);
  const [placeId, setPlaceId] = useState<string | null>(null);
  const action = useOprAction();

  const resetPerson = () => {
    setPerson(NEW_PERSON);
    setPersonId(null);
  };
  const resetPlace = () => {
    setPlace(NEW_PLACE);
    setPlaceId(null);
  };
  const savePerson = async () => {
    const fields = { name: person.name, role: trimOrNull(person.role), email: trimOrNull(person.email), category: person.category, attendanceStatus: person.attendanceStatus };
    const saved = await action.run(() => (personId ? updateOprParticipant(personId, fields) : createOprParticipant({ sessionId, ...fields })), "Enregistrement impossible.");
    if (!saved) return;
    resetPerson();
    await onChanged();
  };
  const savePlace = async () => {
    const saved = await action.run(
      () => (placeId ? updateOprLocation(placeId, { code: trimOrNull(place.code), name: place.name }) : createOprLocation({ sessionId, code: place.code, name: place.name })),
      "Enregistrement impossible.",
    );
    if (!saved) return;
    resetPlace();
    await onChanged();
  };

  return (
    <div className="cv-opr-preparation">
      <OprMeetingImportSection projectId={projectId} sessionId={sessionId} canEdit={canEdit} onChanged={onChanged} />
      <div className="cv-form-row">
        <ListCard title="Participants" count={participants.length} emptyText="Aucun participant.">
          {participants.map((p) => (
            <PickRow
              key={p.id}
              title={p.name}
              lines={[`${OPR_PARTICIPANT_CATEGORY_LABELS[p.category]} · ${OPR_ATTENDANCE_LABELS[p.attendanceStatus]}`, [p.role, p.email].filter(Boolean).join(" · ") || "Coordonnées non renseignées"]}
              onPick={() => {
                setPerson({ name: p.name, category: p.category, attendanceStatus: p.attendanceStatus, role: p.role ?? "", email: p.email ?? "" });
                setPersonId(p.id);
              }}
            />
          ))}
          {canEdit ? (
            <OprTitledForm title={personId ? "Modifier le participant" : "Ajouter un participant"} onSave={() => void savePerson()}>
              <label className="cv-field">
                Nom *
                <input required value={person.name} onChange={(event) => setPerson({ ...person, name: event.target.value })} />
              </label>
              <OprChoice
                label="Catégorie"
                value={person.category}
                options={labelEntries(OPR_PARTICIPANT_CATEGORY_LABELS)}
                onChange={(category) => setPerson({ ...person, category: category as OprParticipantCategory })}
              />
              <OprChoice
                label="Présence"
                value={person.attendanceStatus}
                options={labelEntries(OPR_ATTENDANCE_LABELS)}
                onChange={(attendance) => setPerson({ ...person, attendanceStatus: attendance as OprAttendanceStatus })}
              />
              <label className="cv-field">
                Rôle
                <input value={person.role} onChange={(event) => setPerson({ ...person, role: event.target.value })} />
              </label>
              <label className="cv-field">
                E-mail
                <input type="email" value={person.email} onChange={(event) => setPerson({ ...person, email: event.target.value })} />
              </label>
              <SaveButtons busy={action.busy} editing={personId !== null} onCancel={resetPerson} />
            </OprTitledForm>
          ) : null}
        </ListCard>

        <ListCard title="Localisations" count={locations.length} emptyText="Aucune localisation.">
          {locations.map((l) => (
            <PickRow
              key={l.id}
              badge={l.code || "L"}
              title={l.name}
              lines={[l.path || "Localisation simple"]}
              onPick={() => {
                setPlace({ code: l.code ?? "", name: l.name });
                setPlaceId(l.id);
              }}
            />
          ))}
          {canEdit ? (
            <OprTitledForm title={placeId ? "Modifier la localisation" : "Ajouter une localisation"} onSave={() => void savePlace()}>
              <label className="cv-field">
                Code
                <input value={place.code} onChange={(event) => setPlace({ ...place, code: event.target.value })} />
              </label>
              <label className="cv-field">
                Nom *
                <input required value={place.name} onChange={(event) => setPlace({ ...place, name: event.target.value })} />
              </label>
              <SaveButtons busy={action.busy} editing={placeId !== null} onCancel={resetPlace} />
            </OprTitledForm>
          ) : null}
          <FormError message={action.error} />
        </ListCard>
      </div>
    </div>
  );
}

/** A card titled with its count, its rows (or the empty text), then what follows them (the form). */
function ListCard({ title, count, emptyText, children }: { title: string; count: number; emptyText: string; children: ReactNode[] }) {
  const [rows, ...after] = children;
  return (
    <section className="cv-card cv-section" aria-label={title}>
      <div className="cv-section__head">
        <h3>{title}</h3>
        <span className="cv-chip cv-chip--sm">{count}</span>
      </div>
      {count === 0 ? <p className="cv-hint">{emptyText}</p> : null}
      <ul className="cv-list cv-opr-plain">{rows}</ul>
      {after}
    </section>
  );
}

/** A row of a card that loads its record into the form when clicked. */
function PickRow({ badge, title, lines, onPick }: { badge?: string; title: string; lines: string[]; onPick(): void }) {
  const [first, ...rest] = lines;
  return (
    <li>
      <button type="button" className="cv-list-row cv-list-row--selectable cv-list__item--button cv-opr-row" onClick={onPick}>
        {badge ? <span className="cv-badge">{badge}</span> : null}
        <span className="cv-list-row__body">
          <strong>{title}</strong>
          <span className={rest.length === 0 ? "cv-list-row__muted" : undefined}>{first}</span>
          {rest.map((line) => (
            <span key={line} className="cv-list-row__muted">
              {line}
            </span>
          ))}
        </span>
      </button>
    </li>
  );
}

function SaveButtons({ busy, editing, onCancel }: { busy: boolean; editing: boolean; onCancel(): void }) {
  return (
    <div className="cv-form-actions">
      <button type="submit" className="cv-btn cv-btn--primary" disabled={busy}>
        {busy ? "Enregistrement…" : "Enregistrer"}
      </button>
      {editing ? (
        <button type="button" className="cv-btn cv-btn--ghost" onClick={onCancel}>
          Annuler
        </button>
      ) : null}
    </div>
  );
}
