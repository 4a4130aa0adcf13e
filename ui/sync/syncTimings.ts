// The one table of the synchronisation's delays and sizes.

export const SYNC_TIMINGS = {
  /** Delay of the push requested by a user change (each change restarts it). */
  userChangePushDelayMs: 3_000,
  /** Automatic trigger when the window returns to the foreground. */
  foregroundTriggerDelayMs: 400,
  /** Automatic trigger after sign-in. */
  loginTriggerDelayMs: 800,
  /** Period of the periodic trigger. */
  periodicTriggerMs: 300_000,
  /** Age of the last successful sync after which the data counts as stale. */
  staleAfterMs: 900_000,
  /** Automatic trigger when the network comes back. */
  networkBackTriggerDelayMs: 600,
  /** Delay of a push retry requested at the end of a run. */
  pushRetryDelayMs: 45_000,
  /** Minimum time between the end of a full run and the start of an automatic full run. */
  fullRunMinGapMs: 45_000,
  /** Minimum time between the end of a push-only run and the start of the next. */
  pushRunMinGapMs: 8_000,
  /** Age up to which the cached cloud status is used by push-only runs and skip refreshes. */
  cloudStatusCacheMs: 30_000,
  /** Delay of a non-immediate change notification. */
  changeNotificationDelayMs: 500,
  /** Mutations per push request. */
  pushBatchSize: 35,
  /** Time-out of each push and pull request. */
  pushPullTimeoutMs: 120_000,
  /** Largest file the media upload sends. */
  maxUploadBytes: 8 * 1024 * 1024,
} as const;
