// Where a synchronisation run meets the media file transfer. Until the
// transfer registers itself a run has no file phase: nothing is planned,
// the state stays idle and the calls do nothing.

export interface FileTransferState {
  active: boolean;
  done: number;
  total: number;
}

export const IDLE_FILE_TRANSFER: FileTransferState = Object.freeze({ active: false, done: 0, total: 0 });

export interface FileTransferHooks {
  /** False until the media transfer registers: a run then has no file phase. */
  hasFilePhase: boolean;
  /** Media uploads waiting to be sent. */
  countPlannedUploads(): Promise<number>;
  /** Files still to move after a pull; 0 means no file phase. */
  countPendingFiles(pullResult: unknown): Promise<number>;
  /** Runs the file phase: awaited for a manual run with waitForFiles, else started in the background. */
  runFilePhase(pullResult: unknown, wait: boolean): Promise<void>;
  requestFileTransfer(): void;
  cancelScheduledFileTransfer(): void;
  resetFileTransferCounters(): void;
  getFileTransferState(): FileTransferState;
  subscribeFileTransfer(listener: () => void): () => void;
}

const NO_FILE_TRANSFER: FileTransferHooks = {
  hasFilePhase: false,
  countPlannedUploads: async () => 0,
  countPendingFiles: async () => 0,
  runFilePhase: async () => undefined,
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
