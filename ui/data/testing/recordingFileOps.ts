// The program's file operations (the harness's file-system service),
// recording each change they make, with a copy that can be made to fail.

import { bridgeFileOps, type FileOps } from "../account/fileOps";

export interface RecordingFileOps extends FileOps {
  calls: string[];
  /** When set, the copy with this index (0-based, counting copyFile calls and each copy of copyFiles) fails without copying. */
  failCopyAt: number | null;
}

const COPY_REFUSED = "failed to copy file: disque plein";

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
      if (ops.failCopyAt !== null && copies++ === ops.failCopyAt) throw COPY_REFUSED;
      return bridgeFileOps.copyFile(from, to);
    },
    async copyFiles(list) {
      const refused = list.map(({ from, to }) => {
        ops.calls.push(`copy ${from} ${to}`);
        return ops.failCopyAt !== null && copies++ === ops.failCopyAt;
      });
      const answers = await bridgeFileOps.copyFiles(list.filter((_, i) => !refused[i]));
      return refused.map((no) => (no ? COPY_REFUSED : answers.shift()!));
    },
    remove(path, recursive) {
      ops.calls.push(`remove ${path}`);
      return bridgeFileOps.remove(path, recursive);
    },
  };
  return ops;
}
