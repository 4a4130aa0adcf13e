import { useNavigate, useParams } from "react-router";

import { MeetingCarryOverSection } from "../../meetings/creation/MeetingCarryOverSection";
import { FormError } from "../../meetings/FormError";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { useNewMeeting } from "./useNewMeeting";

/** A new meeting of a project, at projects/:projectId/meetings/new, with the carry-over from the previous one. */
export function MeetingNewPage() {
  const { projectId = "" } = useParams();
  const navigate = useNavigate();
  const meeting = useNewMeeting(projectId, (created) => navigate(`/projects/${projectId}/meetings/${created.id}`));
  const { form, choices } = meeting;

  if (meeting.loading) return <LoadingState label="Préparation de la réunion…" />;
  return (
    <div className="cv-page cv-meeting-new">
      <PageHeader
        title="Nouvelle réunion"
        description={`Chantier : ${meeting.projectName}`}
        backTo={`/projects/${projectId}/meetings`}
        backLabel="Réunions"
      />
      <form
        className="cv-form cv-meeting-new__form"
        onSubmit={(event) => {
          event.preventDefault();
          void meeting.submit();
        }}
      >
        <section className="cv-card" aria-label="Informations du compte rendu">
          <h2>Informations du compte rendu</h2>
          <div className="cv-meeting-new__grid">
            <label>
              Numéro
              <input type="text" value={meeting.shownNumber} readOnly />
            </label>
            <label>
              Date de réunion *
              <input type="date" value={form.meetingDate} onChange={(event) => meeting.changeForm({ meetingDate: event.target.value })} />
            </label>
            <label className="cv-meeting-new__grid-full">
              Titre (optionnel)
              <input type="text" value={form.title} placeholder={`Compte rendu n°${meeting.shownNumber}`} onChange={(event) => meeting.changeForm({ title: event.target.value })} />
            </label>
            <label>
              Prochaine réunion (date)
              <input type="date" value={form.nextMeetingDate} onChange={(event) => meeting.changeForm({ nextMeetingDate: event.target.value })} />
            </label>
            <label>
              Prochaine réunion (heure)
              <input type="time" value={form.nextMeetingTime} onChange={(event) => meeting.changeForm({ nextMeetingTime: event.target.value })} />
            </label>
          </div>
        </section>
        <MeetingCarryOverSection
          previousMeetingNumber={meeting.previousMeeting?.number ?? null}
          offered={meeting.carryObservations}
          previousGeneralPhotoCount={meeting.previousGeneralPhotoCount}
          companiesById={meeting.companiesById}
          lotsById={meeting.lotsById}
          {...choices}
          disabled={meeting.submitting}
          onChange={meeting.changeChoices}
          onToggle={meeting.toggleSelected}
        />
        <FormError message={meeting.error} />
        <div className="cv-form-actions">
          <button type="submit" className="cv-btn cv-btn--primary" disabled={meeting.submitting}>
            {meeting.submitting ? "Création…" : "Créer la réunion"}
          </button>
        </div>
      </form>
    </div>
  );
}
