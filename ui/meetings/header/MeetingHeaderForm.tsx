import { useId, useState, type FormEvent } from "react";

import { meetingsRepository, type Meeting, type MeetingStatus } from "../../data/repositories/meetingsRepository";
import { FormError } from "../FormError";
import { MEETING_STATUS_OPTIONS, headerPatchOf, headerValuesOf, sameHeader, type MeetingHeaderValues } from "./meetingHeader";

export interface MeetingHeaderFormProps {
  meeting: Meeting;
  expanded: boolean;
  onToggle(): void;
  /** The meeting as stored after a save. */
  onSaved(meeting: Meeting): void;
}

function MeetingSummary({ meeting }: { meeting: Meeting }) {
  const title = (meeting.title ?? "").trim();
  return (
    <div className="cv-meeting-summary">
      <div>
        <strong>CR n°{meeting.number}</strong>
        {` — ${meeting.meetingDate || "Date non renseignée"}`}
      </div>
      {title ? <div>{title}</div> : null}
      {meeting.nextMeetingDate ? (
        <div className="cv-hint">
          {`Prochaine réunion : ${meeting.nextMeetingDate}`}
          {meeting.nextMeetingTime ? ` à ${meeting.nextMeetingTime}` : ""}
        </div>
      ) : null}
    </div>
  );
}

/**
 * The card "Informations du compte rendu": a summary of the meeting when
 * folded, the form of its number, date, title, next meeting and status when
 * unfolded. The typed values stay until the page hands in another record.
 */
export function MeetingHeaderForm({ meeting, expanded, onToggle, onSaved }: MeetingHeaderFormProps) {
  const headingId = useId();
  const [values, setValues] = useState<MeetingHeaderValues>(() => headerValuesOf(meeting));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The form starts again from each record whose header differs from the one it
  // was set from; a record changed elsewhere (attendance reviewed) keeps what is typed.
  const [valuesOf, setValuesOf] = useState(meeting);
  if (meeting !== valuesOf) {
    setValuesOf(meeting);
    if (meeting.id !== valuesOf.id || !sameHeader(meeting, valuesOf)) {
      setValues(headerValuesOf(meeting));
      setError(null);
    }
  }

  const field = (name: keyof MeetingHeaderValues) => ({
    value: values[name],
    onChange: (event: { target: { value: string } }) => setValues((current) => ({ ...current, [name]: event.target.value })),
  });

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const checked = headerPatchOf(values);
    if ("error" in checked) {
      setError(checked.error);
      return;
    }
    setSaving(true);
    setError(null);
    try {
      const stored = await meetingsRepository.update(meeting.id, checked.patch);
      if (stored) {
        // The form shows what was stored (7 for a typed " 7.9"), even when the record's header did not change.
        setValues(headerValuesOf(stored));
        onSaved(stored);
      } else onToggle();
    } catch (failure) {
      setError(failure instanceof Error && failure.message.trim() ? failure.message : "Enregistrement impossible.");
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="cv-card" aria-labelledby={headingId}>
      <div className="cv-section__head">
        <h2 id={headingId}>Informations du compte rendu</h2>
        <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" aria-expanded={expanded} onClick={() => onToggle()}>
          {expanded ? "Replier" : "Modifier"}
        </button>
      </div>
      {expanded ? (
        <form className="cv-form" noValidate onSubmit={(event) => void submit(event)}>
          <div className="cv-form-row">
            <label>
              Numéro
              <input type="text" inputMode="numeric" {...field("number")} />
            </label>
            <label>
              Date *
              <input type="date" {...field("meetingDate")} />
            </label>
          </div>
          <label>
            Titre
            <input type="text" {...field("title")} />
          </label>
          <div className="cv-form-row">
            <label>
              Prochaine réunion (date)
              <input type="date" {...field("nextMeetingDate")} />
            </label>
            <label>
              Prochaine réunion (heure)
              <input type="time" {...field("nextMeetingTime")} />
            </label>
          </div>
          <label>
            Statut
            <select value={values.status} onChange={(event) => setValues((current) => ({ ...current, status: event.target.value as MeetingStatus }))}>
              {MEETING_STATUS_OPTIONS.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
          <FormError message={error} />
          <div className="cv-form-actions">
            <button type="button" className="cv-btn cv-btn--secondary" onClick={() => onToggle()}>
              Annuler
            </button>
            <button type="submit" className="cv-btn cv-btn--primary" disabled={saving}>
              {saving ? "Enregistrement…" : "Enregistrer le CR"}
            </button>
          </div>
        </form>
      ) : (
        <MeetingSummary meeting={meeting} />
      )}
    </section>
  );
}
