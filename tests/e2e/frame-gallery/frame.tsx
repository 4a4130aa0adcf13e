// The frame drawn around the gallery's views: a stand-in with the frame's
// classes (sidebar, top bar, content area), for the views to be seen as the
// program shows them.
import { Building2, HardHat, House, Images, LogOut, Settings } from "lucide-react";
import type { ReactNode } from "react";
import { Link } from "react-router";

import { APP_EDITION_NAME, APP_NAME, APP_TAGLINE } from "../../../ui/shell/branding";
import { getAppVersion } from "../../../ui/shell/config";

export const params = new URLSearchParams(window.location.search);

/** The signed-in user's address shown in the top bar. */
export const galleryEmail = params.get("email") ?? "marie.curie@example.fr";

const NAV = [
  ["Accueil", House],
  ["Chantiers", HardHat],
  ["Entreprises", Building2],
  ["Médias", Images],
  ["Paramètres", Settings],
] as const;

type NavLabel = (typeof NAV)[number][0];

/**
 * `paths` turns the named sidebar entries into links of the router around
 * the frame (for a road that walks from one section to another).
 */
export function Frame({ children, active = "Accueil", paths = {} }: { children: ReactNode; active?: NavLabel; paths?: Partial<Record<NavLabel, string>> }) {
  return (
    <div className="app-shell">
      <aside className="app-sidebar">
        <div className="app-sidebar__brand">
          <img className="app-sidebar__logo" src="/favicon.png" alt="" width={36} height={36} />
          <div>
            <h1>{APP_NAME}</h1>
            <p>{APP_EDITION_NAME}</p>
          </div>
        </div>
        <nav>
          {NAV.map(([label, Icon]) => {
            const className = label === active ? "active" : undefined;
            const content = (
              <>
                <Icon size={18} aria-hidden="true" />
                {label}
              </>
            );
            const path = paths[label];
            return path ? (
              <Link key={label} to={path} className={className}>
                {content}
              </Link>
            ) : (
              <a key={label} href="#" className={className}>
                {content}
              </a>
            );
          })}
        </nav>
      </aside>
      <div className="app-main">
        <header className="app-topbar">
          <h1 className="app-topbar__title">{APP_TAGLINE}</h1>
          <div className="app-topbar__actions">
            <span className="app-topbar__user" title={galleryEmail}>
              {galleryEmail}
            </span>
            <span className="cv-badge">v{getAppVersion()}</span>
            <button type="button" className="app-topbar__logout" title="Déconnexion">
              <LogOut size={16} aria-hidden="true" />
              <span className="sr-only">Déconnexion</span>
            </button>
          </div>
        </header>
        <main className="app-content">{children}</main>
      </div>
    </div>
  );
}
