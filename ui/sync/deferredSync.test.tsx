// The synchronisation's code fetched after the first screen: nothing fetched
// before the sign-in form is drawn, the listener installed before a signed-in page can
// change anything, the sign-in page never remounted under the user's hands,
// and a stop asked while the code is on its way winning over an earlier
// start. The synchronisation's modules are stand-ins that record the order.
import { act, cleanup, render, screen } from "@testing-library/react";
import { useEffect, useState, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { AuthContextValue } from "../shell/auth/AuthProvider";
import type { AuthUser } from "../shell/auth/authService";

const events: string[] = [];
let releaseLoad: () => void = () => undefined;
let loadGate: Promise<void> = Promise.resolve();

const signedOut: AuthContextValue = {
  user: null,
  loading: false,
  bootstrapping: false,
  localDbError: null,
  sessionNotice: null,
  dismissSessionNotice: () => undefined,
  signIn: async () => undefined,
  signOut: async () => undefined,
  refreshUser: async () => undefined,
  retryLocalDbBind: async () => undefined,
};
const user = { id: 7, email: "a@b.fr", first_name: "Anne" } as unknown as AuthUser;

/**
 * A page that records its mounts and keeps typed text in its own state, as
 * the sign-in form does; signed out, it reports the form shown as the sign-in
 * page does, unless `routing` (the router still on its way to it).
 */
function Page({ auth, routing }: { auth: AuthContextValue; routing: boolean }) {
  const [mounted] = useState(() => events.push("page mounted"));
  const [text, setText] = useState("");
  const formShown = !routing && !auth.bootstrapping && auth.user === null;
  useEffect(() => (formShown ? modules.reportSignInFormShown() : undefined), [formShown]);
  return <input aria-label="email" data-mount={mounted} value={text} onChange={(e) => setText(e.target.value)} />;
}

let modules: typeof import("./deferredSync") &
  typeof import("../shell/auth/sessionSync") &
  typeof import("../shell/auth/AuthProvider") &
  typeof import("../shell/login/signInFormShown");

async function mount(auth: AuthContextValue, { routing = false } = {}) {
  const tree = (value: AuthContextValue, routingNow: boolean) => (
    <modules.AuthContext.Provider value={value}>
      <modules.DeferredSyncProvider>
        <Page auth={value} routing={routingNow} />
      </modules.DeferredSyncProvider>
    </modules.AuthContext.Provider>
  );
  const view = render(tree(auth, routing));
  return {
    rerender: (value: AuthContextValue, { routing: routingNow = false } = {}) =>
      act(async () => view.rerender(tree(value, routingNow))),
  };
}

beforeEach(async () => {
  events.length = 0;
  loadGate = new Promise((resolve) => (releaseLoad = resolve));
  vi.resetModules();
  // Each test is a new run: its first fetch of the code waits for releaseLoad.
  const gate = loadGate;
  vi.doMock("./installSync", async () => {
    await gate;
    events.push("code loaded");
    return { installSync: () => events.push("installed") };
  });
  vi.doMock("./SyncProvider", () => ({
    SyncProvider: ({ children }: { children?: ReactNode }) => <div data-testid="sync-provider">{children}</div>,
  }));
  vi.doMock("./syncEngine", () => ({
    startSessionSync: async () => void events.push("engine start"),
    stopSessionSync: async () => void events.push("engine stop"),
  }));
  // Fresh modules, as a new run finds them (the context too, so that the provider reads the same one).
  modules = {
    ...(await import("./deferredSync")),
    ...(await import("../shell/auth/sessionSync")),
    ...(await import("../shell/auth/AuthProvider")),
    ...(await import("../shell/login/signInFormShown")),
  };
  modules.installDeferredSync();
});
afterEach(cleanup);

describe("the synchronisation's code after the first screen", () => {
  it("is not fetched for the first screen nor by a stop, and comes ahead once the sign-in form is drawn", async () => {
    const view = await mount({ ...signedOut, bootstrapping: true });
    await modules.stopSessionSync();
    releaseLoad();
    await act(async () => new Promise((resolve) => setTimeout(resolve, 100)));
    expect(events).toEqual(["page mounted"]);

    await view.rerender(signedOut);
    expect(events).toEqual(["page mounted"]);
    await act(async () => new Promise((resolve) => setTimeout(resolve, 100)));
    expect(events).toEqual(["page mounted", "code loaded", "installed"]);
    // The form stays as it is: the provider comes with a user.
    expect(screen.getByLabelText("email")).toBeTruthy();
    expect(screen.queryByTestId("sync-provider")).toBeNull();
  });

  it("waits for the sign-in form itself when the restoring ends before the router reaches it", async () => {
    releaseLoad();
    const view = await mount({ ...signedOut, bootstrapping: true });
    await view.rerender(signedOut, { routing: true });
    await act(async () => new Promise((resolve) => setTimeout(resolve, 100)));
    expect(events).toEqual(["page mounted"]);

    await view.rerender(signedOut);
    await act(async () => new Promise((resolve) => setTimeout(resolve, 100)));
    expect(events).toEqual(["page mounted", "code loaded", "installed"]);
  });

  it("is fetched during the sign-in without remounting the form, and is installed before the signed-in pages show", async () => {
    const view = await mount({ ...signedOut, bootstrapping: true });
    await view.rerender({ ...signedOut, bootstrapping: false, loading: true });
    releaseLoad();
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    // The code is there, the sign-in is still under way: the same form, its provider not yet.
    expect(events).toEqual(["page mounted", "code loaded", "installed"]);
    expect(screen.queryByTestId("sync-provider")).toBeNull();

    await view.rerender({ ...signedOut, user });
    expect(screen.getByTestId("sync-provider")).toBeTruthy();
    // Signing out keeps the provider: it stops the runs itself, and the pages are not remounted.
    await view.rerender(signedOut);
    expect(screen.getByTestId("sync-provider")).toBeTruthy();
    expect(events).toEqual(["page mounted", "code loaded", "installed", "page mounted"]);
  });

  it("shows the loading state to a user shown before the code arrives, the pages only once it is installed", async () => {
    await mount({ ...signedOut, user });
    expect(screen.getByRole("status").textContent).toContain("Chargement");
    expect(events).toEqual([]);
    await act(async () => releaseLoad());
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(events).toEqual(["code loaded", "installed", "page mounted"]);
    expect(screen.getByTestId("sync-provider")).toBeTruthy();
  });

  it("starts the engine once loaded, unless a stop came meanwhile", async () => {
    const started = modules.startSessionSync();
    const stopped = modules.stopSessionSync();
    releaseLoad();
    await Promise.all([started, stopped]);
    expect(events).toEqual(["code loaded", "installed", "engine stop"]);

    // installSync registers the engine's own calls; the stand-in did not, so the deferred ones still answer.
    await modules.startSessionSync();
    expect(events.at(-1)).toBe("engine start");
  });
});
