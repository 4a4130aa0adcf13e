// The automatic triggers of the synchronisation: sign-in, the window coming
// back to the foreground, the network coming back and a periodic tick. Each
// trigger asks whether a run is worth it and hands a push (queued changes)
// or a full run to the engine's timer.

import { hasCurrentAccount } from "../data/account/accountDb";
import { syncQueueRepository } from "../data/sync/syncQueueRepository";
import { syncStateRepository } from "../data/sync/syncStateRepository";
import { tokenStorage } from "../shell/auth/tokenStorage";
import { fileTransfer } from "./fileTransferHooks";
import { syncLog } from "./syncLog";
import { SYNC_TIMINGS } from "./syncTimings";

export type AutoSyncReason = "login" | "foreground" | "network_back" | "periodic";
export type WindowActivity = "active" | "background";
type RunFunction = (delayMs: number, kind: "push" | "full") => void;

export interface AppLifecycleHooks {
  onAppBackgrounded(): void;
  onAppForegroundRecover(): void;
}

let enabled = false;
let periodicTimer: ReturnType<typeof setInterval> | null = null;
let activity: WindowActivity = "active";
let wasOffline = false;
let detach: (() => void) | null = null;
let runner: RunFunction | null = null;
let skipRefresh: (() => Promise<void> | void) | null = null;
let lifecycle: AppLifecycleHooks | null = null;

export function registerSyncRunner(run: RunFunction, skip: () => Promise<void> | void): void {
  runner = run;
  skipRefresh = skip;
}

export function registerAppLifecycleHooks(hooks: AppLifecycleHooks): void {
  lifecycle = hooks;
}

export function windowActivity(): WindowActivity {
  return typeof document === "undefined" || document.visibilityState === "visible" ? "active" : "background";
}

function startPeriodic(): void {
  if (periodicTimer) return;
  periodicTimer = setInterval(() => void periodicTick(), SYNC_TIMINGS.periodicTriggerMs);
}

function stopPeriodic(): void {
  if (periodicTimer) clearInterval(periodicTimer);
  periodicTimer = null;
}

export function setAutoSyncEnabled(on: boolean): void {
  enabled = on;
  if (on) startPeriodic();
  else stopPeriodic();
}

export function isAutoSyncEnabled(): boolean {
  return enabled;
}

async function queueLength(): Promise<number> {
  return hasCurrentAccount() ? (await syncQueueRepository.list()).length : 0;
}

/** Queued changes, pending uploads, no successful sync yet, or one at least 15 minutes old. */
export async function hasSyncWork(): Promise<boolean> {
  if (!hasCurrentAccount()) return false;
  if ((await queueLength()) > 0 || (await fileTransfer().countPlannedUploads()) > 0) return true;
  const lastOk = await syncStateRepository.getLastSyncOkAt();
  if (!lastOk) return true;
  const age = Date.now() - Date.parse(lastOk);
  return !Number.isFinite(age) || age >= SYNC_TIMINGS.staleAfterMs;
}

/** Enabled, the window active, a token held, and work to do. */
export async function shouldAutoSync(): Promise<boolean> {
  if (!enabled || activity !== "active") return false;
  if (!tokenStorage.getAccess() && !(await tokenStorage.getRefresh())) return false;
  return hasSyncWork();
}

/** An automatic trigger: a push when changes wait, else a full run, when worth it; otherwise a status refresh. */
export async function requestAutoSync(reason: AutoSyncReason, delayMs: number): Promise<void> {
  if (!enabled) return;
  try {
    const kind = (await queueLength()) > 0 ? "push" : "full";
    if (!(await shouldAutoSync())) {
      syncLog.info("Sync auto ignorée (à jour)", { reason });
      await skipRefresh?.();
      return;
    }
    syncLog.info("Sync automatique planifiée", { reason, delayMs, mode: kind });
    runner?.(delayMs, kind);
  } catch (error) {
    syncLog.warn("Sync automatique non planifiée", { reason, error: error instanceof Error ? error.message : String(error) });
  }
}

async function periodicTick(): Promise<void> {
  if (await shouldAutoSync().catch(() => false)) await requestAutoSync("periodic", 0);
}

function onActivityEvent(): void {
  const next = windowActivity();
  if (next === activity) return;
  const previous = activity;
  activity = next;
  if (previous === "active") {
    lifecycle?.onAppBackgrounded();
  } else if (enabled) {
    lifecycle?.onAppForegroundRecover();
    syncLog.info("Fenêtre au premier plan : sync automatique");
    void requestAutoSync("foreground", SYNC_TIMINGS.foregroundTriggerDelayMs);
  }
}

function onOffline(): void {
  wasOffline = true;
}

function onOnline(): void {
  if (enabled && wasOffline) {
    syncLog.info("Réseau rétabli : sync automatique");
    void requestAutoSync("network_back", SYNC_TIMINGS.networkBackTriggerDelayMs);
  }
  wasOffline = false;
}

/** Attaches the window and network listeners once; records the current activity and connectivity. */
export function startAutoSyncListeners(): void {
  if (detach || typeof window === "undefined") return;
  activity = windowActivity();
  wasOffline = typeof navigator !== "undefined" && navigator.onLine === false;
  window.addEventListener("focus", onActivityEvent);
  window.addEventListener("blur", onActivityEvent);
  document.addEventListener("visibilitychange", onActivityEvent);
  window.addEventListener("online", onOnline);
  window.addEventListener("offline", onOffline);
  detach = () => {
    window.removeEventListener("focus", onActivityEvent);
    window.removeEventListener("blur", onActivityEvent);
    document.removeEventListener("visibilitychange", onActivityEvent);
    window.removeEventListener("online", onOnline);
    window.removeEventListener("offline", onOffline);
  };
}

export function stopAutoSyncListeners(): void {
  detach?.();
  detach = null;
  stopPeriodic();
}
