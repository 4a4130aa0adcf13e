// The diagnostic page: checks of the local environment and of the remote API
// as labelled rows, the copy of the diagnostic report, and the repair of the
// local database schema when its check fails.

import { useRef, useState, type ReactNode } from "react";

import { getCurrentAccountId } from "../../data/account/accountDb";
import { isDesktopRuntime } from "../../platform/bridge";
import { errorMessageOr } from "../../shell/api/apiErrors";
import { useAuth } from "../../shell/auth/AuthProvider";
import { getApiBaseUrl, getAppVersion } from "../../shell/config";
import { copyDiagnosticReport, diagnosticInputFrom, RUNTIME_LABEL } from "../../settings/diagnosticReport";
import { useAccountFolder } from "../../settings/useAccountFolder";
import { useSync } from "../../sync/SyncProvider";
import { useDiagnosticChecks, type CheckState } from "./useDiagnosticChecks";

const NO_ORGANIZATION_SENTENCE =
  " — synchronisation cloud impossible tant que le compte n'est pas rattaché à une organisation (inscription complète ou invitation équipe).";

const LOCAL_DATE_TIME = new Intl.DateTimeFormat("fr-FR", { day: "2-digit", month: "2-digit", year: "numeric", hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" });

/** "17/12/2026 09:05:03" in local time; "—" for none. */
export function localDateTime(iso: string | null | undefined): string {
  if (!iso) return "—";
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : LOCAL_DATE_TIME.format(date).replace(",", "");
}

function StateBadge({ state }: { state: CheckState }) {
  if (state === "ok") return <span className="cv-badge">OK</span>;
  if (state === "error") return <span className="cv-badge cv-badge--accent">Erreur</span>;
  return <span className="cv-badge">…</span>;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <>
      <dt>{label}</dt>
      <dd>{children}</dd>
    </>
  );
}

export function DiagnosticPage() {
  const { user, localDbError } = useAuth();
  const { snapshot } = useSync();
  const baseUrl = getApiBaseUrl();
  const { checks, repairing, repairMessage, repair } = useDiagnosticChecks(baseUrl, user);
  const folder = useAccountFolder(user?.id);
  const [copying, setCopying] = useState(false);
  const [copyMessage, setCopyMessage] = useState<string | null>(null);
  const copyRunning = useRef(false);

  const copy = async () => {
    if (copyRunning.current) return;
    copyRunning.current = true;
    setCopying(true);
    setCopyMessage(null);
    try {
      await copyDiagnosticReport(diagnosticInputFrom(user, snapshot, localDbError, folder.path));
      setCopyMessage("Rapport copié dans le presse-papiers.");
    } catch (error) {
      setCopyMessage(errorMessageOr(error, "Copie impossible."));
    } finally {
      copyRunning.current = false;
      setCopying(false);
    }
  };

  const organization = user?.organization_id;
  const bound = getCurrentAccountId() !== null;
  return (
    <div className="cv-page">
      <section className="cv-card cv-diagnostic" aria-labelledby="cv-diagnostic-title">
        <h2 id="cv-diagnostic-title">Diagnostic de configuration</h2>
        <p>Vérification de l'environnement local et de l'API distante.</p>
        <div className="cv-form-actions">
          <button type="button" className="cv-btn cv-btn--primary" disabled={copying} onClick={() => void copy()}>
            {copying ? "Copie…" : "Copier le rapport de diagnostic"}
          </button>
        </div>
        {copyMessage !== null ? <p className="cv-hint">{copyMessage}</p> : null}
        <dl className="cv-dl">
          <Row label="Version application">{getAppVersion()}</Row>
          <Row label={RUNTIME_LABEL}>{isDesktopRuntime() ? "oui" : "non (navigateur de développement, sans l'hôte du programme)"}</Row>
          <Row label="URL API configurée">{baseUrl}</Row>
          <Row label="Client plateforme">desktop (X-Client-Platform — Phase 2)</Row>
          <Row label="Compte API (email)">{user?.email ?? "—"}</Row>
          <Row label="Compte SQLite lié">{`${user ? `u${user.id}` : "—"}${bound ? "" : " (non lié)"}`}</Row>
          <Row label="Dossier stockage compte">{folder.path ?? "—"}</Row>
          <Row label="Dernière sync OK">{localDateTime(snapshot?.lastSyncAt)}</Row>
          <Row label="File d'attente sync">{snapshot ? String(snapshot.pendingCount) : "—"}</Row>
          <Row label="Erreur sync locale">{snapshot?.lastSyncError || "—"}</Row>
          <Row label="Organisation API">
            {!user ? (
              "—"
            ) : organization !== null && organization !== undefined ? (
              <>
                <span className="cv-badge">OK</span>
                {` #${organization}${user.role ? ` (${user.role})` : ""}`}
              </>
            ) : (
              <>
                <span className="cv-badge cv-badge--accent">Absente</span>
                {NO_ORGANIZATION_SENTENCE}
              </>
            )}
          </Row>
          <Row label="GET /api/me → organization_id">{checks.meOrganization}</Row>
          <Row label="GET /api/sync/status → organizationId">{checks.statusOrganization}</Row>
          <Row label="GET /api/sync/status → forceRelogin">
            {checks.forceRelogin === "oui" ? <span className="cv-form__error">oui — déconnectez-vous puis reconnectez-vous</span> : checks.forceRelogin}
          </Row>
          {checks.accountError !== null ? (
            <Row label="Vérification compte authentifié">
              <span className="cv-form__error">{checks.accountError}</span>
            </Row>
          ) : null}
          <Row label="SQLite locale">
            <StateBadge state={checks.database} /> {checks.databaseDetail}
            {checks.database === "error" && user ? (
              <div>
                <button type="button" className="cv-btn cv-btn--secondary" disabled={repairing} onClick={() => void repair()}>
                  {repairing ? "Réparation…" : "Réparer le schéma SQLite"}
                </button>
              </div>
            ) : null}
            {repairMessage !== null ? <div className={repairMessage.startsWith("Échec") ? "cv-form__error" : "cv-empty-inline"}>{repairMessage}</div> : null}
          </Row>
          <Row label="GET /api/health">
            <StateBadge state={checks.health} /> {checks.healthText}
          </Row>
          <Row label="GET /api/version">{checks.apiVersion}</Row>
          <Row label="URL de base de l'API (réglage de construction)">{baseUrl}</Row>
        </dl>
      </section>
    </div>
  );
}
