import { useState } from "react";
import { useParams } from "react-router";

import { OprDocumentsPanel } from "../../opr/documents/OprDocumentsPanel";
import { OprParticipantsPanel } from "../../opr/preparation/OprParticipantsPanel";
import { OprSessionInfoForm } from "../../opr/preparation/OprSessionInfoForm";
import { OprObservationsPanel } from "../../opr/reservations/OprObservationsPanel";
import { summarizeOprObservations } from "../../opr/reservations/reservationService";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { useSync } from "../../sync/SyncProvider";
import { useOprSessionDetail } from "./useOprSessionDetail";

type OprSessionSection = "preparation" | "visit" | "followup" | "documents";

function RetryCard({ message, onRetry }: { message: string; onRetry?: () => void }) {
  return (
    <div className="cv-card cv-card--warn" role="alert">
      <p>{message}</p>
      {onRetry ? (
        <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={onRetry}>
          Réessayer
        </button>
      ) : null}
    </div>
  );
}

/** One inspection session, at projects/:projectId/opr/:sessionId, in four sections. */
export function OprSessionDetailPage() {
  const { projectId = "", sessionId = "" } = useParams();
  const sync = useSync();
  const { detail, loading, error, load } = useOprSessionDetail(projectId, sessionId);
  const [section, setSection] = useState<OprSessionSection>("preparation");
  // Panels are built afresh after a load with the indicator.
  const [generation, setGeneration] = useState(0);
  const listPath = projectId ? `/projects/${projectId}/opr` : "/projects";

  if (loading) return <LoadingState label="Chargement de la session OPR…" />;
  if (!detail) {
    return (
      <div className="cv-page">
        <PageHeader title="Session OPR introuvable" backTo={listPath} backLabel="OPR" />
        <RetryCard message={error ?? "Cette session n’existe pas."} />
      </div>
    );
  }

  const { session, participants, locations, observations, media, projectName } = detail;
  const canEdit = session.status !== "archived";
  const counts = summarizeOprObservations(observations);
  const onChanged = async () => {
    await load(false);
    await sync.refresh();
  };
  const retry = () => {
    setGeneration((n) => n + 1);
    void load(true);
  };
  const chip = (value: OprSessionSection, label: string, meta?: string) => (
    <button
      type="button"
      className={section === value ? "cv-chip cv-chip--active" : "cv-chip"}
      aria-pressed={section === value}
      onClick={() => {
        setSection(value);
        setGeneration((n) => n + 1);
      }}
    >
      {label}
      {meta ? <span className="cv-chip__meta">{` ${meta}`}</span> : null}
    </button>
  );
  const metric = (value: number, label: string, look = "") => (
    <div className={`cv-metric${look}`}>
      <span className="cv-metric__value">{value}</span>
      <span className="cv-metric__label">{label}</span>
    </div>
  );
  const panelKey = `${section}-${generation}`;

  return (
    <div className="cv-page">
      <PageHeader
        title={session.title || `OPR n°${session.sequence}`}
        meta={session.reference}
        description={projectName ? `Chantier : ${projectName}` : undefined}
        backTo={listPath}
        backLabel="OPR"
      />
      {error ? <RetryCard message={error} onRetry={retry} /> : null}
      <div className="cv-metrics">
        {metric(counts.total, "Réserves")}
        {metric(counts.active, "Actives", counts.active > 0 ? " cv-metric--warn" : "")}
        {metric(counts.toCheck, "À contrôler", counts.toCheck > 0 ? " cv-metric--danger" : "")}
        {metric(counts.lifted, "Levées")}
      </div>
      <nav className="cv-section-switcher" aria-label="Étapes de la session OPR">
        {chip("preparation", "1. Préparation", `${participants.length} participant(s)`)}
        {chip("visit", "2. Visite", `${counts.total} réserve(s)`)}
        {chip("followup", "3. Suivi", `${counts.toCheck} à contrôler`)}
        {chip("documents", "4. Documents")}
      </nav>
      {section === "preparation" ? (
        <div key={panelKey} className="cv-section">
          <OprSessionInfoForm session={session} canEdit={canEdit} onChanged={onChanged} />
          <OprParticipantsPanel projectId={projectId} sessionId={sessionId} participants={participants} locations={locations} canEdit={canEdit} onChanged={onChanged} />
        </div>
      ) : null}
      {section === "visit" ? (
        <div key={panelKey} className="cv-section">
          <section className="cv-section" aria-labelledby="opr-visit-title">
            <h2 id="opr-visit-title">Réserves constatées</h2>
            <OprObservationsPanel projectId={projectId} sessionId={sessionId} observations={observations} locations={locations} canEdit={canEdit} onChanged={onChanged} />
          </section>
          <div className="cv-card">
            <h3>Photos OPR</h3>
            <p>{`${media.length} média(s) référencé(s) dans cette session. L’ajout et la suppression se font sous chaque réserve.`}</p>
          </div>
        </div>
      ) : null}
      {section === "followup" ? (
        <section key={panelKey} className="cv-section" aria-labelledby="opr-followup-title">
          <h2 id="opr-followup-title">Contrôle et levée des réserves</h2>
          <p className="cv-hint">
            Utilisez « Changer l’état » pour déclarer une correction, demander un contrôle, refuser une reprise ou lever une réserve. Une levée exige le contrôleur et son commentaire.
          </p>
          <OprObservationsPanel projectId={projectId} sessionId={sessionId} observations={observations} locations={locations} canEdit={canEdit} onChanged={onChanged} />
        </section>
      ) : null}
      {section === "documents" ? (
        <OprDocumentsPanel key={panelKey} projectId={projectId} sessionId={sessionId} observations={observations} participants={participants} canGenerate={canEdit} />
      ) : null}
    </div>
  );
}
