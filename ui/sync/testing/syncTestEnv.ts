// The environment of a synchronisation test: a bound account on a fresh
// database in the harness, the fake cloud on the development port with its
// demo account signed in through the real API client, and the engine reset
// after each test.

import { afterEach, beforeEach } from "vitest";

import { type RepoTestEnv, useRepoTestEnvPerTest } from "../../data/testing/repoTestEnv";
import { setMutationListener } from "../../data/db/mutations";
import { authService } from "../../shell/auth/authService";
import { tokenStorage } from "../../shell/auth/tokenStorage";
import { DEMO_CREDENTIALS, useDemoCloud, type DemoCloud } from "../../shell/testing/cloudTestEnv";
import { setAutoSyncEnabled, stopAutoSyncListeners } from "../autoSyncScheduler";
import { enqueueMutation, resetSyncEngineState } from "../syncEngine";
import { resetSyncProgress } from "../syncProgressTracker";

export interface SyncTestEnv {
  repo: RepoTestEnv;
  cloud: DemoCloud;
}

/**
 * Before each test: the account, the cloud reset and signed in. With
 * `queueChanges`, repository writes reach the engine's queue as in the
 * program (each one also asks for a push 3 s later).
 */
export function useSyncTestEnv(options: { queueChanges?: boolean } = {}): SyncTestEnv {
  const env = {} as SyncTestEnv;
  env.cloud = useDemoCloud();
  useRepoTestEnvPerTest((repo) => {
    env.repo = repo;
  });
  beforeEach(async () => {
    await authService.login(DEMO_CREDENTIALS);
    await env.cloud.control.clearRequests();
    if (options.queueChanges) setMutationListener((entity, id, operation) => void enqueueMutation(entity, id, operation));
  });
  afterEach(async () => {
    setAutoSyncEnabled(false);
    stopAutoSyncListeners();
    resetSyncEngineState();
    resetSyncProgress();
    await tokenStorage.clear();
  });
  return env;
}
