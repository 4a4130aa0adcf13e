// The settings page: the account, the synchronisation, the AI quota and the
// team, the preference sections (each reads and stores the settings row on
// its own), backup, storage, the application, maintenance and sign-out.

import { useState, type ReactNode } from "react";
import { Link } from "react-router";

import { useAuth } from "../../shell/auth/AuthProvider";
import type { AuthUser } from "../../shell/auth/authService";
import { AboutSection } from "../../settings/AboutSection";
import { AiSettingsSection } from "../../settings/AiSettingsSection";
import { teamRoleLabel } from "../../settings/accountService";
import { BackupSection } from "../../settings/backup/BackupSection";
import { diagnosticInputFrom } from "../../settings/diagnosticReport";
import { MailSettingsSection } from "../../settings/MailSettingsSection";
import { ReportSettingsSection } from "../../settings/ReportSettingsSection";
import { SectionNotices } from "../../settings/SectionNotices";
import { StorageSection } from "../../settings/StorageSection";
import { useAccountFolder } from "../../settings/useAccountFolder";
import { SyncPanel } from "../../sync/SyncPanel";
import { useSync } from "../../sync/SyncProvider";
import { QuotaTeamCards } from "./QuotaTeamCards";
import { useMaintenance } from "./useMaintenance";
import { useQuotaAndTeam } from "./useQuotaAndTeam";

const NO_ORGANIZATION = "Aucune — contactez le support ou complétez l'inscription sur le site";

function SettingsCard({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section className="cv-card" aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {children}
    </section>
  );
}

/** "Marie Curie" from the non-empty names, "—" when both are empty. */
export function fullName(user: Pick<AuthUser, "first_name" | "last_name">): string {
  const joined = [user.first_name, user.last_name].filter((part) => typeof part === "string" && part.trim() !== "").join(" ");
  return joined === "" ? "—" : joined;
}

function AccountCard({ user }: { user: AuthUser | null }) {
  const organization = user?.organization_id;
  return (
    <SettingsCard id="cv-settings-account" title="Compte">
      {user ? (
        <dl className="cv-dl">
          <dt>Nom</dt>
          <dd>{fullName(user)}</dd>
          <dt>Email</dt>
          <dd>{user.email}</dd>
          <dt>Organisation</dt>
          <dd>{organization === null || organization === undefined ? NO_ORGANIZATION : `#${organization}`}</dd>
          <dt>Rôle</dt>
          <dd>{teamRoleLabel(user.role)}</dd>
          <dt>Email vérifié</dt>
          <dd>{user.email_verified === true ? "Oui" : "Non"}</dd>
        </dl>
      ) : null}
      <p className="cv-hint">
        <Link className="cv-link" to="/settings/account-deletion">
          Supprimer mon compte
        </Link>
      </p>
    </SettingsCard>
  );
}

export function SettingsPage() {
  const { user, localDbError, signOut } = useAuth();
  const { snapshot } = useSync();
  const quotaAndTeam = useQuotaAndTeam();
  const maintenance = useMaintenance();
  const folder = useAccountFolder(user?.id);
  const [signingOut, setSigningOut] = useState(false);

  const leave = async () => {
    setSigningOut(true);
    try {
      await signOut();
    } finally {
      setSigningOut(false);
    }
  };

  const busy = maintenance.operation !== null;
  return (
    <div className="cv-settings">
      <AccountCard user={user} />
      <SyncPanel />
      <QuotaTeamCards state={quotaAndTeam} />
      <SettingsCard id="cv-settings-ai" title="Intelligence artificielle">
        <AiSettingsSection />
      </SettingsCard>
      <SettingsCard id="cv-settings-report" title="Rapport PDF / Word">
        <ReportSettingsSection />
      </SettingsCard>
      <SettingsCard id="cv-settings-mail" title="Email">
        <MailSettingsSection />
      </SettingsCard>
      <SettingsCard id="cv-settings-backup" title="Export / sauvegarde">
        <BackupSection />
      </SettingsCard>
      <SettingsCard id="cv-settings-storage" title="Stockage">
        <StorageSection />
      </SettingsCard>
      <SettingsCard id="cv-settings-about" title="Application">
        <AboutSection />
      </SettingsCard>
      <SettingsCard id="cv-settings-maintenance" title="Maintenance et diagnostic">
        <p className="cv-hint">
          Export sans données chantier ni secrets. Page détaillée :{" "}
          <Link className="cv-link" to="/diagnostic">
            Diagnostic
          </Link>
          .
        </p>
        <div className="cv-form-actions cv-form-actions--wrap">
          <button type="button" className="cv-btn cv-btn--secondary" disabled={busy} onClick={() => void maintenance.copyDiagnostic(diagnosticInputFrom(user, snapshot, localDbError, folder.path))}>
            {maintenance.operation === "diag" ? "Copie…" : "Copier le diagnostic"}
          </button>
          <button type="button" className="cv-btn cv-btn--secondary" disabled={busy} onClick={() => void maintenance.cleanCache(user?.id ?? null)}>
            {maintenance.operation === "cache" ? "Nettoyage…" : "Nettoyer le cache local"}
          </button>
        </div>
        <SectionNotices message={maintenance.message} error={maintenance.error} />
      </SettingsCard>
      <SettingsCard id="cv-settings-session" title="Session">
        <p>La déconnexion révoque le jeton sur ce poste. Les données chantier locales restent sur l'ordinateur.</p>
        <div className="cv-form-actions">
          <button type="button" className="cv-btn cv-btn--secondary" disabled={signingOut} onClick={() => void leave()}>
            {signingOut ? "Déconnexion…" : "Se déconnecter"}
          </button>
        </div>
      </SettingsCard>
    </div>
  );
}
