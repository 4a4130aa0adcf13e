// The environment of a repository test: a bound account on a fresh
// database (real SQLite through the test SQL service, real files in a
// temporary folder), the mutation hook recorded.

import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { bindAccountDb, getDb, unbindAccountDb } from "../accountDb";
import { getAccountRootAbsolute } from "../accountPaths";
import { setDataHost } from "../dataHost";
import type { DbAdapter } from "../dbAdapter";
import { setFileOps } from "../fileOps";
import { setMutationListener } from "../mutations";
import { createNodeDataHost, type NodeDataHost } from "./nodeDataHost";
import { createNodeFileOps, type RecordingFileOps } from "./nodeFileOps";

export interface RepoTestEnv {
  host: NodeDataHost;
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
  const host = createNodeDataHost();
  setDataHost(host);
  const files = createNodeFileOps();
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
      host.dispose();
    },
  };
}
