// The import of open site-meeting observations at the top of the
// preparation section: one meeting at a time, ticks in the order given,
// a corrected text and chosen photos for each.

import { useEffect, useState } from "react";

import { FormError } from "../../meetings/FormError";
import { errorMessageOr } from "../../shell/api/apiErrors";
import { useOprAction } from "../useOprAction";
import { importMeetingObservationsIntoOpr, listConvertibleMeetingObservations, type ConvertibleMeetingGroup } from "./meetingImport";

export interface OprMeetingImportSectionProps {
  projectId: string;
  sessionId: string;
  canEdit: boolean;
  onChanged(): Promise<void>;
}

interface Tick {
  observationId: string;
  correction: string;
  photoIds: string[];
}

const displayText = (o: { formattedText: string | null; rawText: string }) => (o.formattedText ? o.formattedText : o.rawText);

export function OprMeetingImportSection({ projectId, sessionId, canEdit, onChanged }: OprMeetingImportSectionProps) {
  const [groups, setGroups] = useState<ConvertibleMeetingGroup[]>([]);
  const [meetingId, setMeetingId] = useState<string | null>(null);
  const [ticks, setTicks] = useState<Tick[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [result, setResult] = useState<string | null>(null);
  const action = useOprAction();

  const load = async () => {
    setLoading(true);
    setLoadError(null);
    try {
      const listed = await listConvertibleMeetingObservations(projectId, sessionId);
      setGroups(listed);
      setMeetingId((chosen) => (listed.some((g) => g.meeting.id === chosen) ? chosen : (listed[0]?.meeting.id ?? null)));
    } catch (error) {
      setLoadError(errorMessageOr(error, "Chargement des comptes rendus impossible."));
    } finally {
      setLoading(false);
    }
  };
  useEffect(() => {
    void load();
    // Read again when the project or the session changes.
  }, [projectId, sessionId]);

  const chosen = groups.find((g) => g.meeting.id === meetingId) ?? null;
  const tickOf = (id: string) => ticks.find((t) => t.observationId === id) ?? null;
  const change = (id: string, update: (tick: Tick) => Tick) => setTicks((current) => current.map((t) => (t.observationId === id ? update(t) : t)));

  const runImport = async () => {
    setResult(null);
    let created = 0;
    const done = await action.run(async () => {
      const made = await importMeetingObservationsIntoOpr(
        projectId,
        sessionId,
        ticks.map((t) => ({ sourceObservationId: t.observationId, photoIds: t.photoIds, requiredCorrectionText: t.correction })),
      );
      created = made.length;
    }, "Import impossible.");
    if (!done) return;
    setTicks([]);
    setResult(`${created} réserve(s) importée(s).`);
    await load();
    await onChanged();
  };

  return (
    <section className="cv-card cv-section" aria-labelledby="opr-import-title">
      <h3 id="opr-import-title">Importer des observations d’un CR</h3>
      {loading ? <p className="cv-hint">Chargement…</p> : null}
      {!loading && groups.length === 0 && !loadError ? <p className="cv-hint">Aucune observation CR non soldée à importer.</p> : null}
      {!loading && groups.length > 0 ? (
        <>
          <label className="cv-field">
            Réunion
            <select
              value={meetingId ?? ""}
              onChange={(event) => {
                setMeetingId(event.target.value);
                setTicks([]);
              }}
            >
              {groups.map(({ meeting }) => (
                <option key={meeting.id} value={meeting.id}>
                  {`CR n°${meeting.number} — ${meeting.title?.trim() || meeting.meetingDate}`}
                </option>
              ))}
            </select>
          </label>
          <ul className="cv-opr-stack">
            {chosen?.observations.map(({ observation, photos }) => {
              const tick = tickOf(observation.id);
              return (
                <li key={observation.id}>
                  <label className="cv-checkbox">
                    <input
                      type="checkbox"
                      checked={tick !== null}
                      onChange={(event) =>
                        setTicks((current) =>
                          event.target.checked
                            ? [...current, { observationId: observation.id, correction: displayText(observation), photoIds: [] }]
                            : current.filter((t) => t.observationId !== observation.id),
                        )
                      }
                    />
                    {displayText(observation)}
                  </label>
                  {tick ? (
                    <div className="cv-section">
                      <label className="cv-field">
                        Correction demandée
                        <textarea value={tick.correction} onChange={(event) => change(observation.id, (t) => ({ ...t, correction: event.target.value }))} />
                      </label>
                      {photos.map((photo) => (
                        <label key={photo.id} className="cv-checkbox">
                          <input
                            type="checkbox"
                            checked={tick.photoIds.includes(photo.id)}
                            onChange={(event) =>
                              change(observation.id, (t) => ({
                                ...t,
                                photoIds: event.target.checked ? [...t.photoIds, photo.id] : t.photoIds.filter((id) => id !== photo.id),
                              }))
                            }
                          />
                          {` Photo : ${photo.caption?.trim() || photo.fileName}`}
                        </label>
                      ))}
                    </div>
                  ) : null}
                </li>
              );
            })}
          </ul>
        </>
      ) : null}
      <FormError message={action.error ?? loadError} />
      {result ? (
        <p className="cv-hint" role="status">
          {result}
        </p>
      ) : null}
      {canEdit && groups.length > 0 ? (
        <div className="cv-form-actions">
          <button type="button" className="cv-btn cv-btn--primary" disabled={action.busy || ticks.length === 0} onClick={() => void runImport()}>
            {action.busy ? "Import…" : "Importer la sélection"}
          </button>
        </div>
      ) : null}
    </section>
  );
}
