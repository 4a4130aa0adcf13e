import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { setMutationListener } from "../data/db/mutations";
import { mediaSyncStateRepository, type MediaSyncStatus } from "../data/sync/mediaSyncStateRepository";
import { withSyncHeld } from "../data/sync/syncHold";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { makeProject } from "../data/testing/repoFixtures";
import { syncStateRepository } from "../data/sync/syncStateRepository";
import { useRepoTestEnvPerTest } from "../data/testing/repoTestEnv";
import { AuthContext, type AuthContextValue } from "../shell/auth/AuthProvider";
import type { AuthUser } from "../shell/auth/authService";
import { tokenStorage } from "../shell/auth/tokenStorage";
import { registerFileTransfer } from "./fileTransferHooks";
import { getFileTransferState, installFileTransfer } from "./fileTransferRunner";
import { enqueueMutation, isSyncBusy, resetSyncEngineState, setCloudSyncApi, type SyncSnapshot } from "./syncEngine";
import { SyncPanel, syncStateLabel } from "./SyncPanel";
import { authState, renderSyncCard } from "./testing/renderSyncCard";
import { IDLE_SYNC_CONTEXT, SyncContext, type SyncContextValue } from "./SyncProvider";

useRepoTestEnvPerTest(() => undefined);
// Unmounted before the database closes, so no provider outlives its test.
afterEach(() => cleanup());

const USER = { id: 7, email: "marie@example.fr", organization_id: 4 } as AuthUser;

const snapshot = (over: Partial<SyncSnapshot> = {}): SyncSnapshot => ({ lastSyncAt: null, lastSyncError: null, pendingCount: 0, queueAutoPaused: false, cloudStatus: null, ...over });

const auth = (user: AuthUser | null = USER): AuthContextValue => authState(user);

function renderPanel(sync: Partial<SyncContextValue>, user: AuthUser | null = USER) {
  const value: SyncContextValue = {
    ...IDLE_SYNC_CONTEXT,
    syncNow: vi.fn(async () => undefined),
    refresh: vi.fn(async () => undefined),
    ...sync,
  };
  render(
    <AuthContext.Provider value={auth(user)}>
      <SyncContext.Provider value={value}>
        <SyncPanel />
      </SyncContext.Provider>
    </AuthContext.Provider>,
  );
  return value;
}

async function mediaState(mediaKey: string, status: MediaSyncStatus) {
  await mediaSyncStateRepository.upsert({
    mediaKey, kind: "photo", localId: mediaKey.slice(6), projectLocalId: null, localGeneration: 0, baseRevision: 0, remoteRevision: 0, status,
    retryCount: 0, nextRetryAt: null, lastErrorCode: null, expectedSize: null, binaryState: null, downloadPath: null, manifestSource: null, updatedAt: "2026-06-01T08:00:00.000Z",
  });
}

const row = (term: string) => screen.getByText(term, { selector: "dt" }).nextElementSibling!.textContent;

describe("syncStateLabel", () => {
  it.each<[string, Partial<SyncSnapshot>, string | null, string]>([
    ["a fresh account", {}, null, "Jamais synchronisé"],
    ["three pending changes", { pendingCount: 3, lastSyncAt: "2026-06-01T08:00:00.000Z" }, null, "3 modification(s) en attente"],
    ["an error with pending changes", { pendingCount: 3, lastSyncError: "Réseau indisponible" }, null, "Erreur"],
    ["a failed manual run", {}, "Non connecté", "Erreur"],
    ["a paused queue with an error", { queueAutoPaused: true, pendingCount: 2, lastSyncError: "x" }, null, "En pause — action manuelle requise"],
    ["a past success", { lastSyncAt: "2026-06-01T08:00:00.000Z" }, null, "À jour"],
  ])("%s", (_name, over, attempt, expected) => {
    expect(syncStateLabel(snapshot(over), attempt)).toBe(expected);
  });
});

describe("SyncPanel", () => {
  it("shows a fresh account: never synchronised, an empty queue, no last sync, the organisation", () => {
    renderPanel({ snapshot: snapshot() });
    expect(screen.getByRole("heading", { name: "Synchronisation" })).toBeTruthy();
    expect(row("État")).toBe("Jamais synchronisé");
    expect(row("File d'attente")).toBe("0");
    expect(row("Dernière sync OK")).toBe("—");
    expect(row("Organisation cloud")).toBe("#4");
    expect(screen.getByRole("button", { name: "Synchroniser maintenant" })).toHaveProperty("disabled", false);
  });

  it("shows the error below the list, the missing organisation with the e-mail, and the re-login notice", () => {
    renderPanel({ snapshot: snapshot({ pendingCount: 2, lastSyncError: "Réseau indisponible", cloudStatus: { organizationId: null, forceRelogin: true } }) }, { ...USER, organization_id: null });
    expect(row("État")).toBe("Erreur");
    expect(screen.getByRole("alert").textContent).toBe("Réseau indisponible");
    expect(row("Organisation cloud")).toBe("Aucune pour marie@example.fr — vérifiez que c'est le même email que sur le site (Paramètres → Diagnostic).");
    expect(row("Session")).toBe("Reconnexion requise (délai hors ligne dépassé)");
  });

  it.each([
    ["an automatic run", false, "Synchroniser maintenant", false],
    ["a manual run asked here", true, "Synchronisation…", true],
  ])("shows the running phase of %s; only a manual run disables the button", (_run, manualSyncing, label, disabled) => {
    renderPanel({ snapshot: snapshot(), syncing: true, manualSyncing, syncProgress: { active: true, phase: "pull", phaseLabel: "Réception depuis le cloud", percent: 44, detail: "50/400" } });
    expect(row("État")).toBe("Réception depuis le cloud (50/400)");
    expect(screen.getByRole("button", { name: label })).toHaveProperty("disabled", disabled);
  });

  it("shows the media row and 'Données à jour' while files are missing, read again when a transfer moves one", async () => {
    for (const [key, status] of [["photo:a", "pending"], ["photo:b", "pending"], ["photo:c", "blocked"]] as const) await mediaState(key, status);
    const value = { ...IDLE_SYNC_CONTEXT, snapshot: snapshot({ lastSyncAt: "2026-06-01T08:00:00.000Z" }) };
    const { rerender } = render(
      <AuthContext.Provider value={auth()}>
        <SyncContext.Provider value={value}>
          <SyncPanel />
        </SyncContext.Provider>
      </AuthContext.Provider>,
    );
    await waitFor(() => expect(row("Médias")).toBe("2 en attente · 0 différés · 1 bloqués"));
    expect(row("État")).toBe("Données à jour · 3 média(s) incomplet(s)");

    await mediaState("photo:a", "success");
    await mediaState("photo:b", "deferred");
    rerender(
      <AuthContext.Provider value={auth()}>
        <SyncContext.Provider value={{ ...value, fileTransfer: { active: true, done: 1, total: 2 } }}>
          <SyncPanel />
        </SyncContext.Provider>
      </AuthContext.Provider>,
    );
    await waitFor(() => expect(row("Médias")).toBe("0 en attente · 1 différés · 1 bloqués"));
    expect(row("État")).toBe("Transfert des fichiers (1/2)");
  });

  it("reads 'À jour' when every file is in step", async () => {
    await mediaState("photo:a", "success");
    renderPanel({ snapshot: snapshot({ lastSyncAt: "2026-06-01T08:00:00.000Z" }) });
    await waitFor(() => expect(row("Médias")).toBe("0 en attente · 0 différés · 0 bloqués"));
    expect(row("État")).toBe("À jour");
  });

  it("offers a retry after a failed load of the state", async () => {
    const value = renderPanel({ loadError: true, loadErrorDetail: "disque plein" });
    expect(screen.getByRole("alert").textContent).toBe("Impossible de lire l'état local. disque plein");
    fireEvent.click(screen.getByRole("button", { name: "Réessayer" }));
    await waitFor(() => expect(value.refresh).toHaveBeenCalled());
  });

  it("shows the loading line before the first snapshot", () => {
    renderPanel({});
    expect(screen.getByText("Chargement de l'état…")).toBeTruthy();
  });
});

describe("SyncProvider", () => {
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    vi.spyOn(tokenStorage, "getAccess").mockReturnValue("jeton");
    setCloudSyncApi({
      fetchStatus: async () => ({ organizationId: 4, forceRelogin: false }),
      push: async (mutations) => ({ ack: mutations.map((m) => ({ entity: m.entity, localId: m.localId, serverId: `srv-${m.localId}`, version: 1 })), errors: [] }),
      pull: async () => ({ serverTime: "2026-06-01T08:00:00.000Z" }),
    });
    installFileTransfer();
    return () => {
      registerFileTransfer(null);
      resetSyncEngineState();
    };
  });

  it("loads the account's state and runs a manual synchronisation from the button", async () => {
    await syncQueueRepository.upsert("project", "inconnu", "upsert");
    renderSyncCard(auth());
    const card = await screen.findByRole("region", { name: "Synchronisation" });
    await waitFor(() => expect(within(card).getByText("File d'attente", { selector: "dt" }).nextElementSibling!.textContent).toMatch(/^[01]$/));
    fireEvent.click(within(card).getByRole("button", { name: "Synchroniser maintenant" }));
    // The click may land during the sign-in's automatic run: the manual run then follows it.
    await waitFor(
      () => {
        expect(row("État")).toBe("À jour");
        expect(within(card).getByRole("button", { name: "Synchroniser maintenant" })).toHaveProperty("disabled", false);
      },
      { timeout: 10_000 },
    );
    expect(row("File d'attente")).toBe("0");
    // The waited file phase, with nothing to move, records the success at its end.
    await waitFor(() => expect(isSyncBusy() || getFileTransferState().active).toBe(false));
    const okAt = await syncStateRepository.getLastSyncOkAt();
    expect(Date.now() - Date.parse(okAt ?? "")).toBeLessThan(60_000);
  });
  it("holds a press made during a backup, saying so on the card, and runs it once the backup has ended", async () => {
    const pulls: number[] = [];
    setCloudSyncApi({
      fetchStatus: async () => ({ organizationId: 4, forceRelogin: false }),
      push: async () => ({ ack: [], errors: [] }),
      pull: async () => (pulls.push(Date.now()), { serverTime: "2026-06-01T08:00:00.000Z" }),
    });
    renderSyncCard(auth());
    const card = await screen.findByRole("region", { name: "Synchronisation" });
    await waitFor(() => expect(row("État")).toBe("Jamais synchronisé"));
    let endBackup = () => undefined as void;
    const backup = withSyncHeld(() => new Promise<void>((resolve) => (endBackup = resolve)));
    fireEvent.click(within(card).getByRole("button", { name: "Synchroniser maintenant" }));
    await waitFor(() => expect(row("État")).toBe("Synchronisation en attente de la sauvegarde"));
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(pulls).toEqual([]);
    const endedAt = Date.now();
    endBackup();
    await backup;
    await waitFor(() => expect(row("État")).toBe("À jour"), { timeout: 10_000 });
    expect(pulls.length).toBeGreaterThan(0);
    expect(Math.min(...pulls)).toBeGreaterThanOrEqual(endedAt);
  });

  it("counts a change made on a page among the pending ones as soon as it is queued, with no run", async () => {
    // The cloud acknowledges nothing, so no run can empty the queue meanwhile.
    setCloudSyncApi({
      fetchStatus: async () => ({ organizationId: 4, forceRelogin: false }),
      push: async () => ({ ack: [], errors: [] }),
      pull: async () => ({ serverTime: "2026-06-01T08:00:00.000Z" }),
    });
    setMutationListener((entity, id, operation) => void enqueueMutation(entity, id, operation));
    renderSyncCard(auth());
    await screen.findByRole("region", { name: "Synchronisation" });
    await waitFor(() => expect(row("File d'attente")).toBe("0"));
    await makeProject({ name: "Chantier du jour" });
    await waitFor(() => expect(row("File d'attente")).toBe("1"));
  });

  it("sets nothing once gone: a manual run that ends after the card was closed updates no state", async () => {
    let releasePull!: () => void;
    let pullStarted!: () => void;
    const started = new Promise<void>((resolve) => (pullStarted = resolve));
    setCloudSyncApi({
      fetchStatus: async () => ({ organizationId: 4, forceRelogin: false }),
      push: async () => ({ ack: [], errors: [] }),
      pull: () => {
        pullStarted();
        return new Promise((resolve) => (releasePull = () => resolve({ serverTime: "2026-06-01T08:00:00.000Z" })));
      },
    });
    const { unmount } = renderSyncCard(auth());
    fireEvent.click(await screen.findByRole("button", { name: "Synchroniser maintenant" }));
    await started;
    unmount();
    await new Promise((resolve) => setTimeout(resolve, 50)); // React's own queued work ends
    // What a torn-down test environment looks like: any state update would
    // now throw, outside every test, as an unhandled rejection.
    const failures: unknown[] = [];
    const onRejection = (reason: unknown) => failures.push(reason);
    process.on("unhandledRejection", onRejection);
    vi.stubGlobal("window", undefined);
    try {
      releasePull();
      await vi.waitFor(() => expect(isSyncBusy()).toBe(false), { timeout: 10_000 });
      await new Promise((resolve) => setTimeout(resolve, 200));
    } finally {
      vi.unstubAllGlobals();
      process.off("unhandledRejection", onRejection);
    }
    expect(failures).toEqual([]);
  });
});
