// The environment of a repository test: a bound account on a fresh
// database, with the harness's real SQL and file-system services (the
// account folder lies in the harness's application data folder), the file
// changes and the mutation hook recorded.

import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { afterEach, beforeEach } from "vitest";
import { bindAccountDb, getDb, unbindAccountDb } from "../accountDb";
import { getAccountRootAbsolute } from "../accountPaths";
import { setDataHost } from "../dataHost";
import type { DbAdapter } from "../dbAdapter";
import { bridgeFileOps, setFileOps } from "../fileOps";
import { setMutationListener } from "../mutations";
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

export interface ProjectMeetingEnv {
  env: RepoTestEnv;
  projectId: string;
  /** Meeting 1 of the project. */
  meetingId: string;
}

/**
 * Before each test of the file, opens a repository test env holding one
 * project and its meeting 1, with no mutation recorded yet (handed to
 * `opened`); disposes it after each.
 */
export function useProjectMeetingEnvPerTest(opened: (state: ProjectMeetingEnv) => void): void {
  let env: RepoTestEnv;
  beforeEach(async () => {
    env = await openRepoTestEnv();
    const projectId = (await makeProject()).id;
    const meetingId = (await makeMeeting(projectId, 1, "2026-01-05")).id;
    env.mutations.length = 0;
    opened({ env, projectId, meetingId });
  });
  afterEach(() => env.dispose());
}
