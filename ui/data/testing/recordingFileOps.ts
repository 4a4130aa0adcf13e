// The program's file operations (the harness's file-system service),
// recording each change they make, with a copy that can be made to fail.

import { bridgeFileOps, type FileOps } from "../account/fileOps";

export interface RecordingFileOps extends FileOps {
  calls: string[];
  /** When set, copyFile fails on the call with this index (0-based) without copying. */
  failCopyAt: number | null;
}

export function createRecordingFileOps(): RecordingFileOps {
  let copies = 0;
  const ops: RecordingFileOps = {
    ...bridgeFileOps,
    calls: [],
    failCopyAt: null,
    mkdir(path, recursive) {
      ops.calls.push(`mkdir ${path}`);
      return bridgeFileOps.mkdir(path, recursive);
    },
    async copyFile(from, to) {
      ops.calls.push(`copy ${from} ${to}`);
      if (ops.failCopyAt !== null && copies++ === ops.failCopyAt) throw "failed to copy file: disque plein";
      return bridgeFileOps.copyFile(from, to);
    },
    remove(path, recursive) {
      ops.calls.push(`remove ${path}`);
      return bridgeFileOps.remove(path, recursive);
    },
  };
  return ops;
}
