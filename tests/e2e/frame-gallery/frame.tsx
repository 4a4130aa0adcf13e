// The stand-in frame of the gallery: the frame's classes around a view.
import { Building2, HardHat, House, Images, LogOut, Settings } from "lucide-react";
import type { ReactNode } from "react";

import { APP_EDITION_NAME, APP_NAME, APP_TAGLINE } from "../../../ui/shell/branding";
import { getAppVersion } from "../../../ui/shell/config";

export const galleryParams = new URLSearchParams(window.location.search);
const email = galleryParams.get("email") ?? "marie.curie@example.fr";

const NAV = [
  ["Accueil", House],
  ["Chantiers", HardHat],
  ["Entreprises", Building2],
  ["Médias", Images],
  ["Paramètres", Settings],
] as const;

export function Frame({ active = "Accueil", children }: { active?: (typeof NAV)[number][0]; children: ReactNode }) {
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
          {NAV.map(([label, Icon]) => (
            <a key={label} href="#" className={label === active ? "active" : undefined}>
              <Icon size={18} aria-hidden="true" />
              {label}
            </a>
          ))}
        </nav>
      </aside>
      <div className="app-main">
        <header className="app-topbar">
          <h1 className="app-topbar__title">{APP_TAGLINE}</h1>
          <div className="app-topbar__actions">
            <span className="app-topbar__user" title={email}>
              {email}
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
