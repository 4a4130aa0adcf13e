// Where a synchronisation run meets the media file transfer, which
// registers itself when the program loads. Without it nothing is planned,
// the state stays idle, the calls do nothing and a run that waits for its
// files is never marked successful.

export interface FileTransferState {
  active: boolean;
  done: number;
  total: number;
}

export const IDLE_FILE_TRANSFER: FileTransferState = Object.freeze({ active: false, done: 0, total: 0 });

export interface FileTransferHooks {
  /** Media uploads waiting to be sent. */
  countPlannedUploads(): Promise<number>;
  /** Keeps the pull's file hints, then counts the files still to move after it; 0 means no file phase. */
  countPendingFiles(pullResult: unknown): Promise<number>;
  /** Runs the file phase: awaited for a manual run with waitForFiles, else started in the background. */
  runFilePhase(pullResult: unknown, wait: boolean): Promise<void>;
  /**
   * At the end of a pull: the stored file states brought in line with the
   * cloud's list of files (read page by page with `fetchPage`, else taken
   * from the pull's own hints); gives the hints the file phase plans with.
   */
  reconcilePull(hints: unknown, serverTime: string, fetchPage?: (query: string) => Promise<unknown>): Promise<unknown>;
  requestFileTransfer(): void;
  cancelScheduledFileTransfer(): void;
  resetFileTransferCounters(): void;
  getFileTransferState(): FileTransferState;
  subscribeFileTransfer(listener: () => void): () => void;
}

const NO_FILE_TRANSFER: FileTransferHooks = {
  countPlannedUploads: async () => 0,
  countPendingFiles: async () => 0,
  runFilePhase: async () => undefined,
  reconcilePull: async () => null,
  requestFileTransfer: () => undefined,
  cancelScheduledFileTransfer: () => undefined,
  resetFileTransferCounters: () => undefined,
  getFileTransferState: () => ({ ...IDLE_FILE_TRANSFER }),
  subscribeFileTransfer: () => () => undefined,
};

let hooks: FileTransferHooks = NO_FILE_TRANSFER;

/** Installs the media file transfer (null goes back to none). */
export function registerFileTransfer(next: FileTransferHooks | null): void {
  hooks = next ?? NO_FILE_TRANSFER;
}

export function fileTransfer(): FileTransferHooks {
  return hooks;
}
