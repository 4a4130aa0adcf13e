// The environment of a repository test: a bound account on a fresh
// database, with the harness's real SQL and file-system services (the
// account folder lies in the harness's application data folder), the file
// changes and the mutation hook recorded.

import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { afterEach, beforeEach } from "vitest";
import { bindAccountDb, getDb, unbindAccountDb } from "../account/accountDb";
import { getAccountRootAbsolute } from "../account/accountPaths";
import { setDataHost } from "../db/dataHost";
import type { DbAdapter } from "../db/dbAdapter";
import { bridgeFileOps, setFileOps } from "../account/fileOps";
import { setMutationListener } from "../db/mutations";
import { createHarnessDataHost, type HarnessDataHost } from "./harnessDataHost";
import { createRecordingFileOps, type RecordingFileOps } from "./recordingFileOps";
import { makeMeeting, makeProject } from "./repoFixtures";

export interface RepoTestEnv {
  host: HarnessDataHost;
  files: RecordingFileOps;
  db: DbAdapter;
  /** Every mutation reported, as "entity id operation". */
  mutations: string[];
  /** The account folder (absolute). */
  root: string;
  /** Writes a file at an account-relative path and gives its absolute path. */
  writeAccountFile(relative: string, content?: string): string;
  dispose(): Promise<void>;
}

export const TEST_USER = "7";

/** Installs the test host, the recording file operations and the mutation hook, then binds TEST_USER; rejects when the bind fails. */
export async function openRepoTestEnv(): Promise<RepoTestEnv> {
  const host = createHarnessDataHost();
  setDataHost(host);
  const files = createRecordingFileOps();
  setFileOps(files);
  const mutations: string[] = [];
  setMutationListener((entity, id, operation) => mutations.push(`${entity} ${id} ${operation}`));
  await bindAccountDb(TEST_USER);
  const root = getAccountRootAbsolute();
  return {
    host,
    files,
    db: await getDb(),
    mutations,
    root,
    writeAccountFile(relative, content = "image") {
      const path = `${root}/${relative}`;
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, content);
      return path;
    },
    async dispose() {
      setMutationListener(() => undefined);
      await unbindAccountDb();
      setFileOps(bridgeFileOps);
      host.dispose();
    },
  };
}

/** Opens a repository test env before each test of the file, hands `prepare`'s state of it to `opened`, and disposes it after each. */
function usePerTest<S>(prepare: (env: RepoTestEnv) => Promise<S>, opened: (state: S) => void): void {
  let env: RepoTestEnv;
  beforeEach(async () => {
    env = await openRepoTestEnv();
    opened(await prepare(env));
  });
  afterEach(async () => {
    // The pages the test rendered are unmounted first: a page left mounted
    // goes on calling the host, and could write into the account's folder
    // while it is removed.
    const { cleanup } = await import("@testing-library/react");
    cleanup();
    await env.dispose();
  });
}

/** A fresh repository test env for each test of the file, handed to `opened`. */
export function useRepoTestEnvPerTest(opened: (env: RepoTestEnv) => void): void {
  usePerTest(async (env) => env, opened);
}

export interface ProjectEnv {
  env: RepoTestEnv;
  projectId: string;
}

export interface ProjectMeetingEnv extends ProjectEnv {
  /** Meeting 1 of the project. */
  meetingId: string;
}

/** For each test of the file, an env holding one project, with no mutation recorded yet. */
export function useProjectEnvPerTest(opened: (state: ProjectEnv) => void): void {
  usePerTest(async (env) => {
    const projectId = (await makeProject()).id;
    env.mutations.length = 0;
    return { env, projectId };
  }, opened);
}

/** For each test of the file, an env holding one project and its meeting 1, with no mutation recorded yet. */
export function useProjectMeetingEnvPerTest(opened: (state: ProjectMeetingEnv) => void): void {
  usePerTest(async (env) => {
    const projectId = (await makeProject()).id;
    const meetingId = (await makeMeeting(projectId, 1, "2026-01-05")).id;
    env.mutations.length = 0;
    return { env, projectId, meetingId };
  }, opened);
}
