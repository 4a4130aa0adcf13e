import { LogOut } from "lucide-react";
import { Suspense, useLayoutEffect, useRef, type ReactNode, type RefObject } from "react";
import { NavLink, Outlet, useLocation, useNavigationType } from "react-router";

import { useAuth } from "../auth/AuthProvider";
import { APP_EDITION_NAME, APP_NAME, APP_TAGLINE } from "../branding";
import { LoadingState } from "../components/LoadingState";
import { getAppVersion } from "../config";
import { LocalDbBanner } from "./LocalDbBanner";
import { NAV_ITEMS } from "./navItems";
import { SessionNotice } from "./SessionNotice";

/** Sidebar and top bar around `children`, shown in the content area (the only part that scrolls). */
export function FrameView({ children, contentRef }: { children: ReactNode; contentRef?: RefObject<HTMLElement | null> }) {
  const { user, signOut } = useAuth();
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
        <nav aria-label="Navigation principale">
          {NAV_ITEMS.map(({ to, label, icon: Icon, end }) => (
            <NavLink key={to} to={to} end={end}>
              <Icon size={18} strokeWidth={2} aria-hidden="true" />
              {label}
            </NavLink>
          ))}
        </nav>
      </aside>
      <div className="app-main">
        <header className="app-topbar">
          <h1 className="app-topbar__title">{APP_TAGLINE}</h1>
          <div className="app-topbar__actions">
            {user && (
              <span className="app-topbar__user" title={user.email}>
                {user.email}
              </span>
            )}
            <span className="cv-badge">v{getAppVersion()}</span>
            <button type="button" className="app-topbar__logout" title="Déconnexion" onClick={() => void signOut()}>
              <LogOut size={16} strokeWidth={2} aria-hidden="true" />
              <span className="sr-only">Déconnexion</span>
            </button>
          </div>
        </header>
        <main ref={contentRef} className="app-content">
          {children}
        </main>
      </div>
    </div>
  );
}

/**
 * Brings the content area and the window back to the top when a link or a
 * navigation opens another page, so that no page opens where the one left was
 * scrolled to. Going back or forward (a POP) leaves the position alone.
 */
function usePagesOpenAtTop(content: RefObject<HTMLElement | null>) {
  const { pathname } = useLocation();
  const navigationType = useNavigationType();
  const shownPath = useRef(pathname);
  useLayoutEffect(() => {
    if (shownPath.current === pathname) return;
    shownPath.current = pathname;
    if (navigationType === "POP") return;
    if (content.current) content.current.scrollTop = 0;
    document.documentElement.scrollTop = 0;
  }, [content, pathname, navigationType]);
}

/** The frame of every signed-in page, with the local-database banner above the route's page. */
export function AppLayout() {
  const { localDbError } = useAuth();
  const content = useRef<HTMLElement>(null);
  usePagesOpenAtTop(content);
  return (
    <FrameView contentRef={content}>
      <SessionNotice />
      {localDbError && <LocalDbBanner message={localDbError} />}
      <Suspense fallback={<LoadingState label="Chargement de la page…" />}>
        <Outlet />
      </Suspense>
    </FrameView>
  );
}
