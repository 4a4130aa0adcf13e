// The account side end to end: the provider, the token storage and the
// binding of the user's database, on the harness's real services and the
// fake cloud on the development port. Each test starts as a new run of the
// program (fresh modules: nothing moved, nothing bound, no access token).
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { existsSync, mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DEMO_ACCOUNT } from "../../../tests/fake-cloud/server.mjs";
import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { withDatabaseFile } from "../../data/testing/harnessSql";
import { errorMessage } from "../api/apiClient";
import { DEMO_CREDENTIALS as credentials, storedRefreshToken as storedRefresh, storeRefreshToken as storeRefresh, useDemoCloud } from "../testing/cloudTestEnv";

const cloud = useDemoCloud();
let userId: number;
const appData = join(harness.folders.data, "fr.corvalinde.desktop");
const dbFile = (id: number | string = userId) => join(appData, `accounts/u${id}/corvalinde-desktop-u${id}.db`);
const requests = async () => (await cloud.control.requests()).map((r) => `${r.method} ${r.path} ${r.status}`);
const schemaVersion = (file: string) =>
  withDatabaseFile(file, async (db) => (await db.select<{ v: number }>("SELECT MAX(version) AS v FROM schema_migrations"))[0].v);

/** A session as the cloud gives it to another sign-in, for a token left stored by an earlier run. */
async function cloudSession(): Promise<{ access: string; refresh: string }> {
  const answer = await fetch(`${cloud.url}/api/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Client-Platform": "desktop" },
    body: JSON.stringify({ ...credentials, client_platform: "desktop", device_label: "PC précédent" }),
  });
  return answer.json();
}

type Run = Awaited<ReturnType<typeof newRun>>;
let run: Run;

/** The program's modules as a new run finds them, with the data store on the harness. */
async function newRun() {
  vi.resetModules();
  const provider = await import("./AuthProvider");
  const sessionSync = await import("./sessionSync");
  const accountDb = await import("../../data/account/accountDb");
  const { setDataHost } = await import("../../data/db/dataHost");
  const { createHarnessDataHost } = await import("../../data/testing/harnessDataHost");
  const { tokenStorage } = await import("./tokenStorage");
  const secureStore = await import("./secureStore");
  const { startStoredSignInLookup } = await import("./storedSignInLookup");
  const dataHost = createHarnessDataHost();
  setDataHost(dataHost);
  return { ...provider, ...sessionSync, ...accountDb, ...secureStore, tokenStorage, startStoredSignInLookup, dataHost };
}

/** Mounts the provider and waits for the start-up restoring to end. */
async function mountProvider() {
  const view = renderHook(() => run.useAuth(), { wrapper: run.AuthProvider });
  await waitFor(() => expect(view.result.current.bootstrapping).toBe(false), { timeout: 15_000 });
  return view.result;
}

/** Records the synchronisation calls, and what was bound and held when each came. */
function recordSessionSync(overrides: Partial<Record<"start" | "stop", () => Promise<void>>> = {}) {
  const calls: string[] = [];
  const record = (name: "start" | "stop") => async () => {
    calls.push(`${name} bound=${run.getCurrentAccountId()} access=${run.tokenStorage.getAccess() !== null}`);
    await overrides[name]?.();
  };
  run.registerSessionSync({ startSessionSync: record("start"), stopSessionSync: record("stop") });
  return calls;
}

beforeEach(async () => {
  userId = (await cloud.control.accounts())[0].id;
  mkdirSync(harness.folders.data, { recursive: true });
  run = await newRun();
});

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await run.unbindAccountDb();
  run.dataHost.dispose();
  await run.secureStoreRemove("cv_refresh_token");
});

it("offers a signed-out, still restoring value whose operations do nothing outside any provider", async () => {
  const auth = renderHook(() => run.useAuth()).result;
  expect(auth.current).toMatchObject({ user: null, loading: false, bootstrapping: true, localDbError: null });
  await Promise.all([auth.current.signIn(credentials), auth.current.signOut(), auth.current.refreshUser(), auth.current.retryLocalDbBind()]);
  expect(await requests()).toEqual([]);
});

describe("start-up", () => {
  it("sends nothing and ends signed out without a stored token", async () => {
    const auth = await mountProvider();
    expect(auth.current).toMatchObject({ user: null, loading: false, localDbError: null });
    expect(await requests()).toEqual([]);
  });

  it("restores a stored sign-in: new tokens, the user, and the user's database bound at its last version", async () => {
    await storeRefresh((await cloudSession()).refresh);
    const before = await storedRefresh();
    await cloud.control.clearRequests();
    const sync = recordSessionSync();
    const auth = await mountProvider();
    expect(auth.current.user).toMatchObject({ id: userId, email: DEMO_ACCOUNT.email });
    expect(auth.current.localDbError).toBeNull();
    expect(await requests()).toEqual(["POST /api/auth/refresh 200", "GET /api/me 200"]);
    expect(await storedRefresh()).not.toBe(before);
    expect(sync).toEqual([`start bound=${userId} access=true`]);
    expect(run.getCurrentAccountId()).toBe(String(userId));
    expect(await schemaVersion(dbFile())).toBe(45);
  });

  it("takes the lookup started before the first render: a signed-out start asks the credential store once", async () => {
    const calls: string[] = [];
    const fetch = globalThis.fetch;
    vi.spyOn(globalThis, "fetch").mockImplementation((input, init) => {
      calls.push(decodeURIComponent(String(input).split("/ipc/")[1] ?? ""));
      return fetch(input, init);
    });
    run.startStoredSignInLookup();
    const auth = await mountProvider();
    expect(auth.current.user).toBeNull();
    expect(calls.filter((c) => c === "keyring_get_refresh")).toHaveLength(1);
  });

  it("restores a stored sign-in from the lookup started before the first render", async () => {
    await storeRefresh((await cloudSession()).refresh);
    run.startStoredSignInLookup();
    const auth = await mountProvider();
    expect(auth.current.user).toMatchObject({ id: userId });
  });

  it.each([
    ["the cloud refuses the stored token", async () => storeRefresh("rt-inconnu")],
    [
      "the network is down",
      async () => {
        await storeRefresh((await cloudSession()).refresh);
        await cloud.control.addFault({ kind: "drop", path: "/api/auth/refresh" });
      },
    ],
  ])("deletes the stored token and ends signed out when %s", async (_case, arrange) => {
    await arrange();
    await cloud.control.clearRequests();
    const auth = await mountProvider();
    expect(auth.current).toMatchObject({ user: null, localDbError: null });
    expect(await storedRefresh()).toBeNull();
    expect((await requests()).filter((r) => r.includes("/api/me"))).toEqual([]);
    expect(existsSync(join(appData, "accounts"))).toBe(false);
  });

  it("signs out on this computer only when the user cannot be read after a refresh", async () => {
    await storeRefresh((await cloudSession()).refresh);
    await cloud.control.addFault({ kind: "status", path: "/api/me", status: 500 });
    const sync = recordSessionSync();
    const auth = await mountProvider();
    expect(auth.current).toMatchObject({ user: null, localDbError: null });
    expect(await storedRefresh()).toEqual(expect.any(String));
    expect(sync).toEqual(["stop bound=null access=true"]);
  });

  it("moves a token left in the older vault once, then restores with it", async () => {
    await run.secureStoreSet("cv_refresh_token", (await cloudSession()).refresh);
    run = await newRun();
    const auth = await mountProvider();
    expect(auth.current.user).toMatchObject({ email: DEMO_ACCOUNT.email });
    expect(await storedRefresh()).toEqual(expect.any(String));
    expect(await run.secureStoreGet("cv_refresh_token")).toBeNull();
  });
});

describe("signIn", () => {
  it("signs in, binds the user's database and starts the session synchronisation; loading shows meanwhile", async () => {
    const auth = await mountProvider();
    const sync = recordSessionSync();
    await cloud.control.addFault({ kind: "delay", path: "/api/auth/login", delayMs: 200 });
    let signedIn!: Promise<void>;
    act(() => {
      signedIn = auth.current.signIn(credentials);
    });
    await waitFor(() => expect(auth.current.loading).toBe(true));
    await act(() => signedIn);
    expect(auth.current).toMatchObject({ loading: false, localDbError: null, user: { id: userId, email: DEMO_ACCOUNT.email } });
    expect(sync).toEqual([`start bound=${userId} access=true`]);
    expect(await schemaVersion(dbFile())).toBe(45);
    expect(await storedRefresh()).toEqual(expect.any(String));
  });

  it("makes the user known only once the database is bound, even with an open left from the sign-out", async () => {
    // What a page does when it mounts: read the database as soon as the user is known.
    const firstReads: Promise<string>[] = [];
    const view = renderHook(
      () => {
        const auth = run.useAuth();
        if (auth.user && firstReads.length === 0) firstReads.push(run.getDb().then(() => "lue", (error: unknown) => errorMessage(error)));
        if (!auth.user) firstReads.length = 0;
        return auth;
      },
      { wrapper: run.AuthProvider },
    );
    await waitFor(() => expect(view.result.current.bootstrapping).toBe(false), { timeout: 15_000 });
    await act(() => view.result.current.signIn(credentials));

    // A read that comes while the sign-out closes the database starts an open
    // that the next sign-in's binding has to wait for.
    let signedOut = false;
    const signOut = act(() => view.result.current.signOut()).then(() => (signedOut = true));
    while (!signedOut) {
      void run.getDb().catch(() => undefined);
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
    await signOut;

    let signedIn!: Promise<void>;
    act(() => {
      signedIn = view.result.current.signIn(credentials);
    });
    await waitFor(() => expect(view.result.current.user).not.toBeNull(), { timeout: 15_000 });
    await act(() => signedIn);
    expect(await Promise.all(firstReads)).toEqual(["lue"]);
  });

  it("signs in for this run only when the keyring will not keep the token, says so once, and refreshes from memory", async () => {
    const auth = await mountProvider();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await harnessControl(harness, "credentials.fail_next", { operation: "set", error: "Object does not exist at path “/org/freedesktop/secrets/collection/login”" });
    await act(() => auth.current.signIn(credentials));
    expect(auth.current).toMatchObject({ user: { id: userId }, localDbError: null, sessionNotice: run.SESSION_NOT_REMEMBERED_NOTICE });
    expect(await storedRefresh()).toBeNull();

    // An expired access token is renewed from the token kept in memory, without a second notice.
    act(() => auth.current.dismissSessionNotice());
    await cloud.control.expireAccess();
    const { apiClient } = await import("../api/apiClient");
    expect(await apiClient.get("/api/me")).toMatchObject({ id: userId });
    expect(auth.current.sessionNotice).toBeNull();
    expect(await storedRefresh()).toBeNull();

    await act(() => auth.current.signOut());
    expect(run.tokenStorage.isKeptForThisRunOnly()).toBe(false);
    await act(() => auth.current.signIn(credentials));
    expect(auth.current.sessionNotice).toBeNull();
    expect(await storedRefresh()).toEqual(expect.any(String));
  });

  it("rejects bad credentials with the cloud's French message and stays signed out", async () => {
    const auth = await mountProvider();
    const failure = await act(() => auth.current.signIn({ ...credentials, password: "faux" }).catch((error: unknown) => error));
    expect(failure).toEqual({ code: "INVALID_CREDENTIALS", message: "Email ou mot de passe incorrect.", status: 401 });
    expect(errorMessage(failure)).toBe("Email ou mot de passe incorrect.");
    expect(auth.current).toMatchObject({ user: null, loading: false, localDbError: null });
  });

  it("rejects when the user cannot be read after a sign-in, keeping the tokens", async () => {
    const auth = await mountProvider();
    await cloud.control.addFault({ kind: "status", path: "/api/me", status: 503, rawBody: "indisponible" });
    await expect(act(() => auth.current.signIn(credentials))).rejects.toMatchObject({ code: "HTTP_503", status: 503 });
    expect(auth.current).toMatchObject({ user: null, loading: false });
    expect(await storedRefresh()).toEqual(expect.any(String));
  });

  it("keeps the user signed in with the reason when the database cannot be bound, and the retry binds it", async () => {
    const auth = await mountProvider();
    mkdirSync(dbFile(), { recursive: true });  // a folder where the database file should be
    await act(() => auth.current.signIn(credentials));
    expect(auth.current.user).toMatchObject({ id: userId });
    expect(auth.current.localDbError).toMatch(/unable to open database file/);

    let failure: unknown;
    await act(() => auth.current.retryLocalDbBind().catch((error: unknown) => void (failure = error)));
    expect(failure).toMatch(/unable to open database file/);
    expect(auth.current.localDbError).toBe("Nouvelle ouverture de la base locale impossible : unable to open database file");
    rmSync(dbFile(), { recursive: true });
    await act(() => auth.current.retryLocalDbBind());
    expect(auth.current.localDbError).toBeNull();
    expect(await schemaVersion(dbFile())).toBe(45);
  });

  it("retries by opening the bound database anew, which lets go of what its connection held", async () => {
    const auth = await mountProvider();
    await act(() => auth.current.signIn(credentials));
    expect(auth.current.localDbError).toBeNull();
    // A write left half done on the program's connection, holding the write lock.
    const { loadDatabase } = await import("../../platform/sql");
    const held = await loadDatabase(`sqlite:accounts/u${userId}/corvalinde-desktop-u${userId}.db`);
    await held.execute("BEGIN IMMEDIATE");
    await held.execute("INSERT INTO projects (id, name, status, created_at, updated_at) VALUES ('half', 'Demi', 'active', 'x', 'x')");
    const takeWriteLock = () => withDatabaseFile(dbFile(), (db) => db.execute("BEGIN IMMEDIATE; ROLLBACK;"));
    await expect(takeWriteLock()).rejects.toBe("database is locked");

    await act(() => auth.current.retryLocalDbBind());
    expect(auth.current.localDbError).toBeNull();
    await takeWriteLock();
    expect(await withDatabaseFile(dbFile(), (db) => db.select("SELECT id FROM projects WHERE id = 'half'"))).toEqual([]);
    await (await run.getDb()).runAsync("INSERT INTO projects (id, name, status, created_at, updated_at) VALUES ('p2', 'Chantier', 'active', 'x', 'x')");
  });

  it("refuses a user id that is not a safe folder name before it becomes a folder", async () => {
    const auth = await mountProvider();
    await cloud.control.addFault({ kind: "status", path: "/api/me", status: 200, body: { id: "../u1", email: "x@example.test", role: "owner", email_verified: true } });
    await act(() => auth.current.signIn(credentials));
    expect(auth.current.user).toMatchObject({ id: "../u1" });
    expect(auth.current.localDbError).toBe("Identifiant d'utilisateur invalide pour le dossier local du compte.");
    expect(existsSync(join(appData, "accounts"))).toBe(false);
  });

  it("shows the user without waiting for the synchronisation's start, which comes once the database is bound", async () => {
    const auth = await mountProvider();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const sync = recordSessionSync({ start: () => held });
    await act(() => auth.current.signIn(credentials));
    // Signed in and shown while the start (its queue clean-up) still runs.
    expect(auth.current).toMatchObject({ loading: false, localDbError: null, user: { id: userId } });
    expect(sync).toEqual([`start bound=${userId} access=true`]);
    release();
  });

  it("treats a session synchronisation that cannot start as a binding failure, shown once it fails", async () => {
    const auth = await mountProvider();
    recordSessionSync({ start: () => Promise.reject(new Error("Base illisible pour la file sync.")) });
    await act(() => auth.current.signIn(credentials));
    await waitFor(() => expect(auth.current).toMatchObject({ user: { id: userId }, localDbError: "Base illisible pour la file sync." }));
  });

  it("shows no failure of a start that a retry has overtaken", async () => {
    const auth = await mountProvider();
    let failFirst!: (error: Error) => void;
    const starts = [new Promise<void>((_, reject) => (failFirst = reject)), Promise.resolve()];
    recordSessionSync({ start: () => starts.shift() ?? Promise.resolve() });
    await act(() => auth.current.signIn(credentials));
    await act(() => auth.current.retryLocalDbBind());
    // The first start ends only now, failing on the connection the retry closed.
    await act(async () => failFirst(new Error("Base fermée pendant le démarrage.")));
    await new Promise((settle) => setTimeout(settle, 50));
    expect(auth.current.localDbError).toBeNull();
  });

  it("binds the same database file again at a second sign-in, with the account's data", async () => {
    const auth = await mountProvider();
    await act(() => auth.current.signIn(credentials));
    await (await run.getDb()).runAsync("INSERT INTO projects (id, name, status, created_at, updated_at) VALUES ('p1', 'Chantier', 'active', 'x', 'x')");
    await act(() => auth.current.signOut());
    await act(() => auth.current.signIn(credentials));
    expect(await (await run.getDb()).getFirstAsync("SELECT name FROM projects WHERE id = 'p1'")).toEqual({ name: "Chantier" });
  });

  it("does nothing when asked to bind again while signed out", async () => {
    const auth = await mountProvider();
    await act(() => auth.current.retryLocalDbBind());
    expect(existsSync(join(appData, "accounts"))).toBe(false);
  });
});

describe("signOut", () => {
  it("stops the synchronisation first, tells the cloud, drops the tokens and unbinds the database", async () => {
    const auth = await mountProvider();
    await act(() => auth.current.signIn(credentials));
    const sync = recordSessionSync();
    await cloud.control.clearRequests();
    await act(() => auth.current.signOut());
    expect(sync).toEqual([`stop bound=${userId} access=true`]);
    expect(await requests()).toEqual(["POST /api/auth/logout 200"]);
    expect(auth.current).toMatchObject({ user: null, localDbError: null });
    expect([run.tokenStorage.getAccess(), await storedRefresh(), run.getCurrentAccountId()]).toEqual([null, null, null]);
  });

  it("completes offline, and without a stored token sends nothing", async () => {
    const auth = await mountProvider();
    await act(() => auth.current.signIn(credentials));
    await cloud.control.addFault({ kind: "drop", path: "/api/auth/logout" });
    await act(() => auth.current.signOut());
    expect([auth.current.user, await storedRefresh()]).toEqual([null, null]);

    await act(() => auth.current.signIn(credentials));
    await storeRefresh(null);
    await cloud.control.clearRequests();
    await act(() => auth.current.signOut());
    expect(await requests()).toEqual([]);
    expect(auth.current.user).toBeNull();
  });

  it("completes when the synchronisation cannot be stopped, and logs why without a secret", async () => {
    const auth = await mountProvider();
    await act(() => auth.current.signIn(credentials));
    recordSessionSync({ stop: () => Promise.reject(new Error("unable to open database file")) });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await act(() => auth.current.signOut());
    expect(auth.current.user).toBeNull();
    expect([await storedRefresh(), run.getCurrentAccountId()]).toEqual([null, null]);
    expect(warn.mock.calls).toEqual([["[Auth] arrêt de la synchronisation impossible : unable to open database file"]]);
  });
});
