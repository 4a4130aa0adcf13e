// The progress of a running full synchronisation: its phase, a label, a
// percentage within the phase's range and "done/total". Only a full run
// starts the tracker; while it is active the engine counts as busy.

export type SyncPhase = "idle" | "preparing" | "push" | "pull" | "files";
type ActivePhase = Exclude<SyncPhase, "idle">;

export interface SyncProgress {
  active: boolean;
  phase: SyncPhase;
  phaseLabel: string;
  percent: number;
  detail: string | null;
}

export const SYNC_PHASE_LABELS: Readonly<Record<ActivePhase, string>> = {
  preparing: "Préparation",
  push: "Envoi vers le cloud",
  pull: "Réception depuis le cloud",
  files: "Transfert des fichiers",
};

export const SYNC_PHASE_RANGES: Readonly<Record<ActivePhase, readonly [number, number]>> = {
  preparing: [0, 5],
  push: [5, 40],
  pull: [40, 70],
  files: [70, 100],
};

export const IDLE_SYNC_PROGRESS: SyncProgress = Object.freeze({ active: false, phase: "idle", phaseLabel: "", percent: 0, detail: null });

let progress: SyncProgress = IDLE_SYNC_PROGRESS;
const listeners = new Set<(progress: SyncProgress) => void>();

function publish(): void {
  for (const listener of [...listeners]) listener({ ...progress });
}

/** The phase's range scaled by done/total (limited to 0..1), rounded half up; the range's end when total ≤ 0. */
export function phasePercent(phase: ActivePhase, done: number, total: number): number {
  const [start, end] = SYNC_PHASE_RANGES[phase];
  if (!(total > 0)) return end;
  const ratio = Math.min(1, Math.max(0, done / total));
  return Math.floor(start + (end - start) * ratio + 0.5);
}

/** Sets the progress and tells the listeners; ignored while the tracker is inactive. */
export function reportSyncProgress(phase: ActivePhase, done: number, total: number): void {
  if (!progress.active) return;
  progress = {
    active: true,
    phase,
    phaseLabel: SYNC_PHASE_LABELS[phase],
    percent: phasePercent(phase, done, total),
    detail: total > 0 ? `${Math.min(done, total)}/${total}` : null,
  };
  publish();
}

export function startSyncProgress(): void {
  progress = { ...IDLE_SYNC_PROGRESS, active: true };
  reportSyncProgress("preparing", 0, 1);
}

export function resetSyncProgress(): void {
  progress = IDLE_SYNC_PROGRESS;
  publish();
}

export function getSyncProgress(): SyncProgress {
  return { ...progress };
}

export function isSyncProgressActive(): boolean {
  return progress.active;
}

/** Adds a listener; gives the function that removes it. */
export function subscribeSyncProgress(listener: (progress: SyncProgress) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

let mediaChangedListener: (() => void) | null = null;

/** Keeps one listener of media file changes (a later call replaces it). */
export function setMediaChangedListener(listener: (() => void) | null): void {
  mediaChangedListener = listener;
}

export function notifyMediaChanged(): void {
  mediaChangedListener?.();
}
