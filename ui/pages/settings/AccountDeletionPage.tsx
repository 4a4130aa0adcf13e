// Asking the cloud service to delete the account and its cloud data, seeing a
// pending request with its planned purge date, and withdrawing it. Nothing on
// this computer is deleted and the user stays signed in.

import { useEffect, useRef, useState } from "react";
import { Link } from "react-router";

import { isApiError } from "../../shell/api/apiErrors";
import { authService, type AccountDeletion } from "../../shell/auth/authService";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { getApiBaseUrl, getWebsiteBaseUrl } from "../../shell/config";

const LONG_DATE = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric" });
const SHORT_DATE = new Intl.DateTimeFormat("fr-FR", { day: "2-digit", month: "2-digit", year: "numeric" });

/** The date of a cloud's date-time text; null for a value that is not one (it counts as absent). */
function cloudDate(value: unknown): Date | null {
  if (typeof value !== "string" || value.trim() === "") return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** "21 décembre 2026", in local time; null when `value` is not a date. */
export function longFrenchDate(value: unknown): string | null {
  const date = cloudDate(value);
  return date && LONG_DATE.format(date);
}

/** "21/12/2026", in local time; null when `value` is not a date. */
export function shortFrenchDate(value: unknown): string | null {
  const date = cloudDate(value);
  return date && SHORT_DATE.format(date);
}

/** The fixed text of a rejection of the API client; the message of an error that has one of its own. */
function failureText(error: unknown, fixed: string): string {
  if (isApiError(error)) return fixed;
  return error instanceof Error && error.message.trim() !== "" ? error.message : fixed;
}

function apiHostName(): string {
  try {
    return new URL(getApiBaseUrl()).hostname;
  } catch {
    return getApiBaseUrl();
  }
}

export function AccountDeletionPage() {
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [deletion, setDeletion] = useState<AccountDeletion | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const open = useRef(true);
  const running = useRef(false);

  useEffect(() => {
    open.current = true;
    setLoading(true);
    setError(null);
    authService
      .getDeletionStatus()
      .then(
        (answer) => open.current && setDeletion(answer?.deletion ?? null),
        (failure) => {
          if (!open.current) return;
          setDeletion(null);
          setError(failureText(failure, "Chargement impossible."));
        },
      )
      .finally(() => open.current && setLoading(false));
    return () => {
      open.current = false;
    };
  }, []);

  /** Runs one request with the busy flag; a second one while it runs is ignored. */
  const act = async (work: () => Promise<void>, fixed: string) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    setMessage(null);
    try {
      await work();
    } catch (failure) {
      if (open.current) setError(failureText(failure, fixed));
    } finally {
      running.current = false;
      if (open.current) setBusy(false);
    }
  };

  const request = () =>
    act(async () => {
      try {
        const answer = await authService.requestAccountDeletion();
        if (!open.current) return;
        setDeletion({ status: answer.status, requested_at: answer.requested_at, scheduled_for: answer.scheduled_for });
        const purge = shortFrenchDate(answer.scheduled_for);
        setMessage(purge ? `Purge planifiée après le ${purge}.` : "Demande enregistrée.");
      } finally {
        if (open.current) setConfirming(false);
      }
    }, "Impossible d'envoyer la demande.");

  const withdraw = () =>
    act(async () => {
      await authService.cancelAccountDeletion();
      if (!open.current) return;
      setDeletion(null);
      setMessage("La demande de suppression a été annulée.");
    }, "Impossible d'annuler.");

  if (loading) return <LoadingState />;
  const pending = deletion?.status === "pending";
  const planned = pending ? longFrenchDate(deletion?.scheduled_for) : null;
  const website = getWebsiteBaseUrl().replace(/\/$/, "");
  return (
    <div className="cv-page">
      <PageHeader title="Supprimer mon compte" backTo="/settings" backLabel="Paramètres" />
      <section className="cv-card">
        <p>{`La suppression concerne les données hébergées sur ${apiHostName()} : compte, organisation, usage IA, données cloud et fichiers médias.`}</p>
        <p className="cv-hint">Délai de rétractation : 7 jours. Les données SQLite et fichiers locaux restent sur cet ordinateur jusqu'à suppression manuelle ou désinstallation.</p>
        <p>
          <a className="cv-link" href={`${website}/legal/suppression-compte`} target="_blank" rel="noreferrer">
            Procédure détaillée (site web)
          </a>
        </p>
        {planned ? (
          <div className="cv-card cv-card--warn">
            <p>{`Suppression planifiée après le ${planned}.`}</p>
          </div>
        ) : null}
        {error !== null ? (
          <p className="cv-form__error" role="alert">
            {error}
          </p>
        ) : null}
        {message !== null ? <p className="cv-hint">{message}</p> : null}
        <div className="cv-form-actions cv-form-actions--wrap">
          {pending ? (
            <button type="button" className="cv-btn cv-btn--secondary" disabled={busy} onClick={() => void withdraw()}>
              {busy ? "Annulation…" : "Annuler la suppression"}
            </button>
          ) : (
            <button type="button" className="cv-btn cv-btn--danger" disabled={busy} onClick={() => setConfirming(true)}>
              Demander la suppression
            </button>
          )}
          <Link className="cv-btn cv-btn--secondary" to="/settings">
            Retour
          </Link>
        </div>
      </section>
      <ConfirmDialog
        open={confirming}
        title="Supprimer mon compte"
        message="Les données serveur seront supprimées après 7 jours. Les données locales sur cet ordinateur ne seront pas effacées automatiquement."
        confirmLabel="Confirmer la demande"
        destructive
        busy={busy}
        onConfirm={() => void request()}
        onCancel={() => {
          if (!busy) setConfirming(false);
        }}
      />
    </div>
  );
}
