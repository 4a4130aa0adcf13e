// The file system service's operations ("plugin:fs|<operation>").
//
// Every path is made absolute and resolved once (canonical); that result is
// checked against the permission set's file scope (env.capability->paths())
// and exactly that result is opened, beneath the allowed folder that holds
// it with every link refused (ResolveInScope), so a link planted after the
// check is not followed. A path outside the scope is refused with
// "forbidden path: <path>" and nothing is touched. Remove and rename act on
// the entry named (a link itself), so the entry is what is checked. Only
// regular files are read, copied or opened for writing: a FIFO, a device or
// a socket is refused at once ("No such device or address"), never waited on.
// Paths relative to a base folder name it in the options:
//   {"path": "accounts/u1/photos/a.jpg", "options": {"baseDir": "AppConfig"}}
// Failures of the system answer "failed to <action> at path: <path> with
// error: <system message> (os error <n>)".
//
// Each function answers one call and never throws; all run on a worker.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/bridge/call.h"
#include "platform/common/atomic_file.h"
#include "platform/common/result.h"
#include "platform/services/host_environment.h"

namespace corvalinde::fs_ops {

// A new content for the file at the call's `key` path (base folder in
// options.`base_key`), checked as Create checks it, written into a temporary
// file beside it and put in place by its Commit (ReplacingFile): until then
// the file at that path is neither created nor changed. The refusal:
// "forbidden path: <path>", or "failed to create file at path: ...".
Result<std::unique_ptr<ReplacingFile>> CreateReplacing(const HostEnvironment& env, const Call& call, const char* key,
                                                       const char* base_key);

// The regular file at the call's `key` path (base folder in
// options.`base_key`), checked against the file scope and opened read-only
// with every link refused; the descriptor, which the caller closes, or the
// refusal ("forbidden path: <path>"; a missing file, a link on the way, a
// folder, a device or a pipe: "failed to read file at path: ...").
Result<int> OpenRegularForReading(const HostEnvironment& env, const Call& call, const char* key, const char* base_key);

// {fromPath, toPath, options?: {fromPathBaseDir, toPathBaseDir}} -> null.
// Replaces the target in one step (a failed copy leaves it as it was).
Reply CopyFile(const HostEnvironment& env, const Call& call);
// {copies: [{fromPath, toPath, options?}, ...]} -> [null or error text, ...]:
// each copy as CopyFile makes it (its data flushed, then renamed over the
// target), several at once, and each target folder flushed once after its
// copies rather than once per copy. One answer per copy, in order: null when
// it is in place and durable, else its failure (CopyFile's text).
Reply CopyFiles(const HostEnvironment& env, const Call& call);
// {path, options?: {baseDir}} -> rid (number): a new empty file open for
// writing (an existing one is truncated), written with `Write`, released with
// "plugin:resources|close" or when the calling page goes away. A call of a
// page already gone is refused before the file is touched ("the page that
// made this call is gone"), and one still running when its page goes keeps
// no handle.
Reply Create(const HostEnvironment& env, const Call& call);
// {path, options?: {baseDir}} -> rid (number): the regular file open for
// reading (checked and opened as ReadFile opens it), read with `Read` and
// `Seek`, released, and refused to a gone page, as a `Create` handle is.
// Options asking to write (write, append, truncate, create, createNew) are
// refused.
Reply Open(const HostEnvironment& env, const Call& call);
// {rid, len} -> up to `len` bytes (at most 64 MiB) from the handle's
// position, fewer at the end of the file, none past it.
Reply Read(const HostEnvironment& env, const Call& call);
// {rid, offset, whence (0: from the start, 1: from the position, 2: from the
// end)} -> the new position; a position before the start is refused.
Reply Seek(const HostEnvironment& env, const Call& call);
// {rid} + bytes -> number of bytes written, appended at the handle's end.
Reply Write(const HostEnvironment& env, const Call& call);
// {rid} -> null: what was written through the handle is on the disk
// (fdatasync) before the call answers.
Reply Sync(const HostEnvironment& env, const Call& call);
// {rid, leadSize?, gapSize?, paths, prefixSizes, offsets?, lengths?, maxSize,
// maxTotal, options?: {baseDir}} + bytes (`leadSize` bytes, 0 by default, then one prefix per
// path, one after the other) -> one answer per path, in order: appends the
// lead bytes, leaves `gapSize` bytes (0 by default, at most 1 GiB) after them
// for a later `WriteAt` (a hole until then), then appends each file's prefix
// (a record header, possibly empty) and the whole file (or, with `offsets`
// and `lengths`, one of each per path, that part of it: a part past the
// file's end leaves the file out, answered {error}), without passing the
// files through the page. The lead is written and the gap left whatever
// becomes of the files (what `Write` would have sent just before, in the
// same call).
// Every path is checked against the file scope and opened before anything
// is written; a file that cannot be (outside the scope, missing, a
// folder, not a regular file) is left out, prefix included, and answered
// {error}. Sizes whose sum wraps are refused before anything is written. The first file
// whose size is over `maxSize`, or would bring this call's total over
// `maxTotal`, is answered {size, overLimit: true}, and it and the files after
// it are not written (the answer ends there). A copied file is answered
// {size, crc32 (zlib's)}, with changed: true when it changed while it was
// copied. A failed read or write rejects the call; what was written stays.
Reply AppendFiles(const HostEnvironment& env, const Call& call);
// {rid, leadSize?, offsets, sizes} + bytes (`leadSize` bytes, 0 by default,
// then the pieces, one after the other) -> null: appends the lead bytes at
// the handle's end (what `Write` would have sent just before, in the same
// call), then writes each piece at its offset, inside what the handle has
// written, lead included (a piece past that end, or sizes and offsets whose
// sums wrap, are refused before anything is written); the next write still
// lands at the end.
Reply WriteAt(const HostEnvironment& env, const Call& call);

// What `CopyWithCrc` did.
struct CopiedFile {
  uint64_t size = 0;
  uint32_t crc32 = 0;
  bool changed = false;  // the file grew, shrank or was written to meanwhile
  int read_error = 0;
  int write_error = 0;
};
// Copies the file open at `source`, whose fstat at opening is `opened`, to
// `dest` from offset `at` while computing its CRC-32; calls
// `between_blocks` after each block copied. Used by AppendFiles.
CopiedFile CopyWithCrc(int source, const struct stat& opened, int dest, off_t at,
                       const std::function<void()>& between_blocks = {});
// `CopyWithCrc` of `length` bytes of the source from offset `from` only
// (read at their offsets, whatever the source's position); the file counts
// as changed when fewer bytes are there, or, for a part that ends at the
// size seen at opening, when more follow.
CopiedFile CopyRangeWithCrc(int source, const struct stat& opened, uint64_t from, uint64_t length, int dest, off_t at,
                            const std::function<void()>& between_blocks = {});
// {path, options?: {baseDir}} -> true or false.
Reply Exists(const HostEnvironment& env, const Call& call);
// {path, options?: {baseDir, recursive}} -> null. With recursive, missing
// parents are created and an existing folder is fine.
Reply Mkdir(const HostEnvironment& env, const Call& call);
// {path, options?: {baseDir}} -> [{name, isDirectory, isFile, isSymlink}], by name.
Reply ReadDir(const HostEnvironment& env, const Call& call);
// {path, options?: {baseDir}} -> the file's raw bytes.
Reply ReadFile(const HostEnvironment& env, const Call& call);
// {path, options?: {baseDir, recursive}} -> null. Without recursive a
// folder must be empty. A link is removed, never what it points to.
Reply Remove(const HostEnvironment& env, const Call& call);
// {oldPath, newPath, options?: {oldPathBaseDir, newPathBaseDir}} -> null.
Reply Rename(const HostEnvironment& env, const Call& call);
// {path, options?: {baseDir}} -> {isFile, isDirectory, isSymlink, size,
// mtime (ms since the epoch), readonly}; links are followed.
Reply Stat(const HostEnvironment& env, const Call& call);
// {path, options?: {baseDir}} + bytes -> null. Replaces the file in one step.
Reply WriteFile(const HostEnvironment& env, const Call& call);

}  // namespace corvalinde::fs_ops
