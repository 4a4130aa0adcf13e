// The file system service's operations ("plugin:fs|<operation>").
//
// Every path is checked against the permission set's file scope
// (env.capability->paths()) after it was made absolute and canonical; a path
// outside it is refused with "forbidden path: <path>" and nothing is touched.
// Remove and rename act on the entry named (a link itself), so the entry is
// what is checked. The checked path is then opened with every link refused,
// so a link planted after the check is not followed.
// Paths relative to a base folder name it in the options:
//   {"path": "accounts/u1/photos/a.jpg", "options": {"baseDir": "AppConfig"}}
// Failures of the system answer "failed to <action> at path: <path> with
// error: <system message> (os error <n>)".
//
// Each function answers one call and never throws; all run on a worker.
#pragma once

#include "platform/bridge/call.h"
#include "platform/common/result.h"
#include "platform/services/host_environment.h"

namespace corvalinde::fs_ops {

// A new empty file open for writing (an existing one is truncated) at the
// call's `key` path (base folder in options.`base_key`), checked and opened
// as Create does; the descriptor, which the caller closes, or the refusal.
Result<int> CreateForWriting(const HostEnvironment& env, const Call& call, const char* key, const char* base_key);

// {fromPath, toPath, options?: {fromPathBaseDir, toPathBaseDir}} -> null.
// Replaces the target in one step (a failed copy leaves it as it was).
Reply CopyFile(const HostEnvironment& env, const Call& call);
// {path, options?: {baseDir}} -> rid (number): a new empty file open for
// writing (an existing one is truncated), written with `Write`, released with
// "plugin:resources|close".
Reply Create(const HostEnvironment& env, const Call& call);
// {rid} + bytes -> number of bytes written, appended at the handle's end.
Reply Write(const HostEnvironment& env, const Call& call);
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
