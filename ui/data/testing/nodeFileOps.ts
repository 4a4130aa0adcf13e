// File operations for tests over Node's file system, recording each call.

import { copyFileSync, mkdirSync, readFileSync, rmSync, statSync } from "node:fs";
import type { FileOps } from "../fileOps";

export interface RecordingFileOps extends FileOps {
  calls: string[];
  /** When set, copyFile fails on the call with this index (0-based). */
  failCopyAt: number | null;
}

export function createNodeFileOps(): RecordingFileOps {
  let copies = 0;
  const ops: RecordingFileOps = {
    calls: [],
    failCopyAt: null,
    async stat(path) {
      const s = statSync(path);
      return { isFile: s.isFile(), isDirectory: s.isDirectory(), size: s.size, mtime: s.mtimeMs };
    },
    async mkdir(path, recursive) {
      ops.calls.push(`mkdir ${path}`);
      mkdirSync(path, { recursive });
    },
    async copyFile(from, to) {
      ops.calls.push(`copy ${from} ${to}`);
      if (ops.failCopyAt !== null && copies++ === ops.failCopyAt) throw "failed to copy file: disque plein";
      copyFileSync(from, to);
    },
    async remove(path, recursive) {
      ops.calls.push(`remove ${path}`);
      rmSync(path, { recursive });
    },
    async readFile(path) {
      return new Uint8Array(readFileSync(path));
    },
  };
  return ops;
}
