// The settings pages rendered for tests: a memory router, a signed-in state
// and a sync snapshot staged around the page.
import { configure, render } from "@testing-library/react";
import type { ReactElement } from "react";
import { createMemoryRouter, RouterProvider } from "react-router";

import { AuthContext, type AuthContextValue } from "../../shell/auth/AuthProvider";
import type { AuthUser } from "../../shell/auth/authService";
import { stagedAuth } from "../../shell/testing/stagedAuth";
import type { SyncSnapshot } from "../../sync/syncEngine";
import { IDLE_SYNC_CONTEXT, SyncContext } from "../../sync/SyncProvider";

// The pages wait for the harness and the fake cloud, slower on a loaded machine.
configure({ asyncUtilTimeout: 10_000 });

/** The bound test account (id 7) as the demo account of the fake cloud describes it. */
export const PAGE_USER: AuthUser = { id: 7, email: "demo@corvalinde.test", first_name: "Camille", last_name: "Demo", organization_id: 1, role: "owner", email_verified: true };

export const snapshotWith = (over: Partial<SyncSnapshot> = {}): SyncSnapshot => ({ lastSyncAt: null, lastSyncError: null, pendingCount: 0, queueAutoPaused: false, cloudStatus: null, ...over });

export interface PageStage {
  user?: AuthUser | null;
  auth?: Partial<AuthContextValue>;
  snapshot?: SyncSnapshot | null;
}

type Router = ReturnType<typeof createMemoryRouter>;

function staged(router: Router, stage: PageStage) {
  const auth = stagedAuth({ user: stage.user === undefined ? PAGE_USER : stage.user, ...stage.auth });
  return (
    <AuthContext.Provider value={auth}>
      <SyncContext.Provider value={{ ...IDLE_SYNC_CONTEXT, snapshot: stage.snapshot === undefined ? snapshotWith() : stage.snapshot }}>
        <RouterProvider router={router} />
      </SyncContext.Provider>
    </AuthContext.Provider>
  );
}

/** Renders the page at /page (any other path shows "Ailleurs"); `restage` changes the sign-in or the snapshot around the same page. */
export function renderPage(page: ReactElement, stage: PageStage = {}) {
  const router = createMemoryRouter(
    [
      { path: "/page", element: page },
      { path: "*", element: <p>Ailleurs</p> },
    ],
    { initialEntries: ["/page"] },
  );
  const result = render(staged(router, stage));
  return { ...result, router, restage: (next: PageStage) => result.rerender(staged(router, next)) };
}

/** The value next to a term of a description list. */
export function definition(container: HTMLElement, term: string): string | null {
  const terms = Array.from(container.querySelectorAll("dt")).filter((dt) => dt.textContent === term);
  if (terms.length !== 1) throw new Error(`${terms.length} terms "${term}"`);
  return terms[0].nextElementSibling?.textContent ?? null;
}
