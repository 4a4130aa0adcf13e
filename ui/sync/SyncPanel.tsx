// The synchronisation status card of the home and settings pages.

import { useState } from "react";

import { formatLocalDateTimeFr } from "../data/rules/dates";
import { useAuth } from "../shell/auth/AuthProvider";
import type { SyncSnapshot } from "./syncEngine";
import { useSync } from "./SyncProvider";
import { incompleteMediaCount, useMediaSyncCounts } from "./useMediaSyncCounts";

/** The state line while a manual run waits for a backup export or restore to end. */
const HELD_FOR_BACKUP_TEXT = "Synchronisation en attente de la sauvegarde";

const isBlankText = (text: string | null | undefined) => !text || text.trim() === "";

/** The state line: paused, error, pending changes, up to date, or never synchronised. */
export function syncStateLabel(snapshot: SyncSnapshot, attemptError: string | null): string {
  if (snapshot.queueAutoPaused) return "En pause — action manuelle requise";
  if (!isBlankText(snapshot.lastSyncError) || !isBlankText(attemptError)) return "Erreur";
  if (snapshot.pendingCount > 0) return `${snapshot.pendingCount} modification(s) en attente`;
  if (snapshot.lastSyncAt) return "À jour";
  return "Jamais synchronisé";
}

/** "À jour" while files are still missing reads as data up to date with n files incomplete. */
function withIncompleteMedia(label: string, incomplete: number): string {
  return label === "À jour" && incomplete > 0 ? `Données à jour · ${incomplete} média(s) incomplet(s)` : label;
}

function formatLocalDateTime(iso: string | null): string {
  if (!iso) return "—";
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? "—" : formatLocalDateTimeFr(date);
}

export function SyncPanel() {
  const { user } = useAuth();
  const { snapshot, syncing, manualSyncing, heldForBackup, fileTransfer, syncProgress, loadError, loadErrorDetail, lastSyncAttemptError, syncNow, refresh } = useSync();
  const [reloading, setReloading] = useState(false);
  const media = useMediaSyncCounts();

  const retry = async () => {
    setReloading(true);
    try {
      await refresh();
    } finally {
      setReloading(false);
    }
  };

  if (!snapshot) {
    return (
      <section className="cv-card cv-sync-panel" aria-labelledby="cv-sync-panel-title">
        <h2 id="cv-sync-panel-title">Synchronisation</h2>
        {loadError ? (
          <>
            <p className="cv-form__error" role="alert">
              {`Impossible de lire l'état local.${loadErrorDetail ? ` ${loadErrorDetail}` : ""}`}
            </p>
            <button type="button" className="cv-btn cv-btn--secondary" disabled={reloading} onClick={() => void retry()}>
              {reloading ? "…" : "Réessayer"}
            </button>
          </>
        ) : (
          <p className="cv-empty-inline">Chargement de l'état…</p>
        )}
      </section>
    );
  }

  const fileText = fileTransfer.active ? (fileTransfer.total > 0 ? `Transfert des fichiers (${Math.min(fileTransfer.done, fileTransfer.total)}/${fileTransfer.total})` : "Transfert des fichiers…") : null;
  const progressText = syncProgress.active && syncProgress.phaseLabel ? `${syncProgress.phaseLabel}${syncProgress.detail ? ` (${syncProgress.detail})` : ""}` : null;
  const waitingText = manualSyncing && heldForBackup ? HELD_FOR_BACKUP_TEXT : null;
  const stateText = waitingText ?? fileText ?? (syncing ? (progressText ?? "Synchronisation en cours…") : withIncompleteMedia(syncStateLabel(snapshot, lastSyncAttemptError), incompleteMediaCount(media)));
  const organization = user?.organization_id ?? snapshot.cloudStatus?.organizationId ?? null;
  const shownError = !isBlankText(snapshot.lastSyncError) ? snapshot.lastSyncError : !isBlankText(lastSyncAttemptError) ? lastSyncAttemptError : null;
  // Only a manual run asked here disables the button: a click during an
  // automatic run is taken, and the full run follows that run.
  const buttonLabel = manualSyncing ? "Synchronisation…" : fileTransfer.active ? "Synchroniser (fichiers en cours)" : "Synchroniser maintenant";

  return (
    <section className="cv-card cv-sync-panel" aria-labelledby="cv-sync-panel-title">
      <h2 id="cv-sync-panel-title">Synchronisation</h2>
      <dl className="cv-dl">
        <dt>État</dt>
        <dd>{stateText}</dd>
        <dt>File d'attente</dt>
        <dd>{snapshot.pendingCount ?? 0}</dd>
        {media ? (
          <>
            <dt>Médias</dt>
            <dd>{`${media.pending} en attente · ${media.deferred} différés · ${media.blocked} bloqués`}</dd>
          </>
        ) : null}
        <dt>Dernière sync OK</dt>
        <dd>{formatLocalDateTime(snapshot.lastSyncAt)}</dd>
        {organization !== null && organization !== undefined ? (
          <>
            <dt>Organisation cloud</dt>
            <dd>#{String(organization)}</dd>
          </>
        ) : (
          !syncing && (
            <>
              <dt>Organisation cloud</dt>
              <dd className="cv-form__error">
                Aucune pour {user?.email ? <strong>{user.email}</strong> : "ce compte"} — vérifiez que c'est le même email que sur le site (Paramètres → Diagnostic).
              </dd>
            </>
          )
        )}
        {!syncing && snapshot.cloudStatus?.forceRelogin ? (
          <>
            <dt>Session</dt>
            <dd className="cv-form__error">Reconnexion requise (délai hors ligne dépassé)</dd>
          </>
        ) : null}
      </dl>
      {shownError ? (
        <p className="cv-form__error" role="alert">
          {shownError}
        </p>
      ) : null}
      <button type="button" className="cv-btn cv-btn--primary" disabled={manualSyncing} onClick={() => void syncNow()}>
        {buttonLabel}
      </button>
    </section>
  );
}
