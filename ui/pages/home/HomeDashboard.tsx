import type { ReactNode } from "react";
import { Link } from "react-router";

import { useProjects } from "../../data/repositories/useProjects";
import { APP_NAME } from "../../shell/branding";
import { useDashboardCounts } from "./useDashboardCounts";

/** What the home page reads of the signed-in user. */
export interface DashboardUser {
  id: string | number;
  first_name?: string | null;
  last_name?: string | null;
  email?: string | null;
}

/** First and last name, the blank ones left out; else the e-mail address; else "". */
export function displayName(user: DashboardUser | null): string {
  if (!user) return "";
  const name = [user.first_name, user.last_name].filter((part) => part && part.trim() !== "").join(" ");
  return name || user.email || "";
}

export function greeting(user: DashboardUser | null): string {
  const name = displayName(user);
  return name ? `Bonjour, ${name}` : `Bienvenue sur ${APP_NAME}`;
}

export interface HomeDashboardProps {
  user: DashboardUser | null;
  /** Time of the last successful synchronisation; each new value reloads the counts. */
  lastSyncAt: string | null;
  /** The synchronisation status card, shown last. */
  syncPanel?: ReactNode;
}

function shown(count: number | null): string {
  return count === null ? "…" : String(count);
}

/** The dashboard a signed-in user lands on: greeting, three counts, shortcuts and the sync card. Writes nothing. */
export function HomeDashboard({ user, lastSyncAt, syncPanel }: HomeDashboardProps) {
  const projects = useProjects();
  const counts = useDashboardCounts(user?.id ?? null, lastSyncAt, projects.reload);

  return (
    <div className="cv-home">
      <section className="cv-card">
        <h2>{greeting(user)}</h2>
        <p>Tableau de bord — chantiers, entreprises et synchronisation.</p>
      </section>
      <div className="cv-metrics cv-metrics--dashboard">
        <Link className="cv-metric cv-metric--link" to="/projects">
          <span className="cv-metric__value">{projects.isLoading ? "…" : projects.items.length}</span>
          <span className="cv-metric__label">Chantiers actifs</span>
        </Link>
        <div className="cv-metric">
          <span className="cv-metric__value">{shown(counts.meetings)}</span>
          <span className="cv-metric__label">Réunions locales</span>
        </div>
        <Link className="cv-metric cv-metric--link" to="/companies">
          <span className="cv-metric__value">{shown(counts.companies)}</span>
          <span className="cv-metric__label">Entreprises</span>
        </Link>
      </div>
      <div className="cv-quick-links">
        <Link className="cv-btn cv-btn--primary" to="/projects">
          Voir les chantiers
        </Link>
        <Link className="cv-btn cv-btn--secondary" to="/projects/new">
          Nouveau chantier
        </Link>
        <Link className="cv-btn cv-btn--secondary" to="/companies">
          Annuaire entreprises
        </Link>
        <Link className="cv-btn cv-btn--secondary" to="/projects">
          Chantiers
        </Link>
      </div>
      {syncPanel}
    </div>
  );
}
