// The preparation panel: import of site-meeting observations, then the
// participants and the locations of the session, each with its list and form.

import { useState } from "react";

import type { OprAttendanceStatus, OprLocation, OprParticipant, OprParticipantCategory } from "../../data/repositories/opr/oprRecords";
import { FormError } from "../../meetings/FormError";
import { OPR_ATTENDANCE_LABELS, OPR_PARTICIPANT_CATEGORY_LABELS } from "../oprLabels";
import { trimmedOrNull } from "../sessionService";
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
    const fields = { name: person.name, role: trimmedOrNull(person.role), email: trimmedOrNull(person.email), category: person.category, attendanceStatus: person.attendanceStatus };
    const saved = await action.run(() => (personId ? updateOprParticipant(personId, fields) : createOprParticipant({ sessionId, ...fields })), "Enregistrement impossible.");
    if (!saved) return;
    resetPerson();
    await onChanged();
  };
  const savePlace = async () => {
    const saved = await action.run(
      () => (placeId ? updateOprLocation(placeId, { code: trimmedOrNull(place.code), name: place.name }) : createOprLocation({ sessionId, code: place.code, name: place.name })),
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
        <section className="cv-card cv-section" aria-labelledby="opr-participants-title">
          <div className="cv-section__head">
            <h3 id="opr-participants-title">Participants</h3>
            <span className="cv-chip cv-chip--sm">{participants.length}</span>
          </div>
          {participants.length === 0 ? <p className="cv-hint">Aucun participant.</p> : null}
          <ul className="cv-list cv-opr-plain">
            {participants.map((p) => (
              <li key={p.id}>
                <button
                  type="button"
                  className="cv-list-row cv-list-row--selectable cv-list__item--button cv-opr-row"
                  onClick={() => {
                    setPerson({ name: p.name, category: p.category, attendanceStatus: p.attendanceStatus, role: p.role ?? "", email: p.email ?? "" });
                    setPersonId(p.id);
                  }}
                >
                  <span className="cv-list-row__body">
                    <strong>{p.name}</strong>
                    <span>{`${OPR_PARTICIPANT_CATEGORY_LABELS[p.category]} · ${OPR_ATTENDANCE_LABELS[p.attendanceStatus]}`}</span>
                    <span className="cv-list-row__muted">{[p.role, p.email].filter(Boolean).join(" · ") || "Coordonnées non renseignées"}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
          {canEdit ? (
            <form
              className="cv-form"
              aria-label={personId ? "Modifier le participant" : "Ajouter un participant"}
              onSubmit={(event) => {
                event.preventDefault();
                void savePerson();
              }}
            >
              <h4>{personId ? "Modifier le participant" : "Ajouter un participant"}</h4>
              <label className="cv-field">
                Nom *
                <input required value={person.name} onChange={(event) => setPerson({ ...person, name: event.target.value })} />
              </label>
              <label className="cv-field">
                Catégorie
                <select value={person.category} onChange={(event) => setPerson({ ...person, category: event.target.value as OprParticipantCategory })}>
                  {(Object.entries(OPR_PARTICIPANT_CATEGORY_LABELS) as [OprParticipantCategory, string][]).map(([value, label]) => (
                    <option key={value} value={value}>
                      {label}
                    </option>
                  ))}
                </select>
              </label>
              <label className="cv-field">
                Présence
                <select value={person.attendanceStatus} onChange={(event) => setPerson({ ...person, attendanceStatus: event.target.value as OprAttendanceStatus })}>
                  {(Object.entries(OPR_ATTENDANCE_LABELS) as [OprAttendanceStatus, string][]).map(([value, label]) => (
                    <option key={value} value={value}>
                      {label}
                    </option>
                  ))}
                </select>
              </label>
              <label className="cv-field">
                Rôle
                <input value={person.role} onChange={(event) => setPerson({ ...person, role: event.target.value })} />
              </label>
              <label className="cv-field">
                E-mail
                <input type="email" value={person.email} onChange={(event) => setPerson({ ...person, email: event.target.value })} />
              </label>
              <SaveButtons busy={action.busy} editing={personId !== null} onCancel={resetPerson} />
            </form>
          ) : null}
        </section>

        <section className="cv-card cv-section" aria-labelledby="opr-locations-title">
          <div className="cv-section__head">
            <h3 id="opr-locations-title">Localisations</h3>
            <span className="cv-chip cv-chip--sm">{locations.length}</span>
          </div>
          {locations.length === 0 ? <p className="cv-hint">Aucune localisation.</p> : null}
          <ul className="cv-list cv-opr-plain">
            {locations.map((l) => (
              <li key={l.id}>
                <button
                  type="button"
                  className="cv-list-row cv-list-row--selectable cv-list__item--button cv-opr-row"
                  onClick={() => {
                    setPlace({ code: l.code ?? "", name: l.name });
                    setPlaceId(l.id);
                  }}
                >
                  <span className="cv-badge">{l.code || "L"}</span>
                  <span className="cv-list-row__body">
                    <strong>{l.name}</strong>
                    <span className="cv-list-row__muted">{l.path || "Localisation simple"}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
          {canEdit ? (
            <form
              className="cv-form"
              aria-label={placeId ? "Modifier la localisation" : "Ajouter une localisation"}
              onSubmit={(event) => {
                event.preventDefault();
                void savePlace();
              }}
            >
              <h4>{placeId ? "Modifier la localisation" : "Ajouter une localisation"}</h4>
              <label className="cv-field">
                Code
                <input value={place.code} onChange={(event) => setPlace({ ...place, code: event.target.value })} />
              </label>
              <label className="cv-field">
                Nom *
                <input required value={place.name} onChange={(event) => setPlace({ ...place, name: event.target.value })} />
              </label>
              <SaveButtons busy={action.busy} editing={placeId !== null} onCancel={resetPlace} />
            </form>
          ) : null}
          <FormError message={action.error} />
        </section>
      </div>
    </div>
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
