// The screen-side face of the synchronisation: ties the automatic runs to
// the signed-in session, keeps the snapshot, the progress and the file
// transfer state, and offers the manual run. Placed inside AuthProvider and
// around the router; pages read it with useSync.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { isSyncHeld, subscribeSyncHold } from "../data/sync/syncHold";
import { useAuth } from "../shell/auth/AuthProvider";
import { setAutoSyncEnabled, startAutoSyncListeners, stopAutoSyncListeners } from "./autoSyncScheduler";
import { fileTransfer, IDLE_FILE_TRANSFER, type FileTransferState } from "./fileTransferHooks";
import { getSyncSnapshot, isSyncBusy, refreshCloudSyncStatus, runFullSync, startSessionSync, stopSessionSync, subscribeSyncChanges, type SyncRunResult, type SyncSnapshot } from "./syncEngine";
import { getSyncProgress, IDLE_SYNC_PROGRESS, subscribeSyncProgress, type SyncProgress } from "./syncProgressTracker";

export interface SyncContextValue {
  snapshot: SyncSnapshot | null;
  syncing: boolean;
  /** A manual run asked here is waiting for the run in progress or under way. */
  manualSyncing: boolean;
  /** A backup export or restore holds the synchronisation: a manual run waits for its end. */
  heldForBackup: boolean;
  fileTransfer: FileTransferState;
  syncProgress: SyncProgress;
  loadError: boolean;
  loadErrorDetail: string | null;
  lastSyncAttemptError: string | null;
  syncNow(): Promise<SyncRunResult | void>;
  refresh(): Promise<void>;
}

/** The value outside a provider: nothing loaded, nothing running, and actions that do nothing. */
export const IDLE_SYNC_CONTEXT: SyncContextValue = {
  snapshot: null,
  syncing: false,
  manualSyncing: false,
  heldForBackup: false,
  fileTransfer: IDLE_FILE_TRANSFER,
  syncProgress: IDLE_SYNC_PROGRESS,
  loadError: false,
  loadErrorDetail: null,
  lastSyncAttemptError: null,
  syncNow: async () => undefined,
  refresh: async () => undefined,
};

export const SyncContext = createContext<SyncContextValue>(IDLE_SYNC_CONTEXT);

export function useSync(): SyncContextValue {
  return useContext(SyncContext);
}

export function SyncProvider({ children }: { children?: ReactNode }) {
  const { user, bootstrapping, localDbError } = useAuth();
  const userId = user?.id ?? null;
  const organizationId = user?.organization_id ?? null;
  const [snapshot, setSnapshot] = useState<SyncSnapshot | null>(null);
  const [syncing, setSyncing] = useState(false);
  const [manualSyncing, setManualSyncing] = useState(false);
  const [heldForBackup, setHeldForBackup] = useState(isSyncHeld);
  const [transfer, setTransfer] = useState<FileTransferState>(IDLE_FILE_TRANSFER);
  const [syncProgress, setSyncProgress] = useState<SyncProgress>(IDLE_SYNC_PROGRESS);
  const [loadError, setLoadError] = useState(false);
  const [loadErrorDetail, setLoadErrorDetail] = useState<string | null>(null);
  const [lastSyncAttemptError, setLastSyncAttemptError] = useState<string | null>(null);
  const manualRun = useRef(false);
  const session = useRef({ userId, localDbError });
  session.current = { userId, localDbError };
  // Reads and runs can end after the provider is gone (a sign-out, a test's
  // teardown): what they bring back is then dropped, never set.
  const mounted = useRef(false);

  const liveRefresh = useCallback(() => {
    if (!mounted.current) return;
    setSyncing(manualRun.current || isSyncBusy());
    setTransfer(fileTransfer().getFileTransferState());
    setSyncProgress(getSyncProgress());
  }, []);

  const refresh = useCallback(async () => {
    if (!mounted.current) return;
    const { userId: id, localDbError: dbError } = session.current;
    if (id === null || dbError) {
      setSnapshot(null);
      setLoadError(!!dbError);
      setLoadErrorDetail(dbError ?? null);
      setSyncing(false);
      setTransfer(IDLE_FILE_TRANSFER);
      return;
    }
    liveRefresh();
    try {
      const next = await getSyncSnapshot();
      if (!mounted.current) return;
      setSnapshot(next);
      setLoadError(false);
      setLoadErrorDetail(null);
    } catch (error) {
      if (!mounted.current) return;
      setSnapshot(null);
      setLoadError(true);
      setLoadErrorDetail(error instanceof Error ? error.message : "Erreur SQLite locale");
    }
    liveRefresh();
  }, [liveRefresh]);

  useEffect(() => {
    mounted.current = true;
    startAutoSyncListeners();
    return () => {
      mounted.current = false;
      stopAutoSyncListeners();
      setAutoSyncEnabled(false);
    };
  }, []);

  useEffect(() => {
    const unsubscribe = [
      subscribeSyncProgress(liveRefresh),
      fileTransfer().subscribeFileTransfer(() => {
        liveRefresh();
        void refresh();
      }),
      subscribeSyncChanges(() => void refresh()),
      subscribeSyncHold((held) => {
        if (mounted.current) setHeldForBackup(held);
      }),
    ];
    return () => unsubscribe.forEach((stop) => stop());
  }, [liveRefresh, refresh]);

  useEffect(() => {
    if (bootstrapping) return;
    let cancelled = false;
    void (async () => {
      if (userId === null) {
        await stopSessionSync().catch(() => undefined);
        if (cancelled) return;
        setSnapshot(null);
        setLoadError(false);
        setLoadErrorDetail(null);
        setSyncing(false);
        setTransfer(IDLE_FILE_TRANSFER);
        return;
      }
      if (localDbError) {
        await refresh();
        return;
      }
      await startSessionSync().catch(() => undefined);
      if (cancelled) return;
      await refresh();
      if (organizationId !== null && organizationId !== undefined) {
        await refreshCloudSyncStatus().catch(() => null);
        if (!cancelled) await refresh();
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [userId, organizationId, bootstrapping, localDbError, refresh]);

  const syncNow = useCallback(async () => {
    const { userId: id, localDbError: dbError } = session.current;
    if (id === null || dbError) return;
    manualRun.current = true;
    setSyncing(true);
    setManualSyncing(true);
    setLastSyncAttemptError(null);
    try {
      const result = await runFullSync({ manual: true, forceQueue: false, fullPull: true, waitForFiles: true });
      if (mounted.current && !result.ok && result.error) setLastSyncAttemptError(result.error);
      return result;
    } catch (error) {
      if (mounted.current) setLastSyncAttemptError(error instanceof Error ? error.message : String(error));
    } finally {
      manualRun.current = false;
      if (mounted.current) setManualSyncing(false);
      await refresh();
      liveRefresh();
    }
  }, [refresh, liveRefresh]);

  const value = useMemo<SyncContextValue>(
    () => ({ snapshot, syncing, manualSyncing, heldForBackup, fileTransfer: transfer, syncProgress, loadError, loadErrorDetail, lastSyncAttemptError, syncNow, refresh }),
    [snapshot, syncing, manualSyncing, heldForBackup, transfer, syncProgress, loadError, loadErrorDetail, lastSyncAttemptError, syncNow, refresh],
  );
  return <SyncContext.Provider value={value}>{children}</SyncContext.Provider>;
}
