// Keeps the file service's calls off the database files the SQL service
// holds open (see platform/services/live_databases.h): opening and closing
// any of them would drop SQLite's locks on them.
//
// The file service asks before it runs any operation:
//   if (auto refused = RefuseLiveDatabaseFiles(env, call)) return *refused;
#pragma once

#include <optional>

#include "platform/bridge/call.h"
#include "platform/services/host_environment.h"

namespace corvalinde::fs_ops {

// The refusal ("forbidden path: <path>") when a path of `call` names a held
// database file or companion, or, for "remove" and "rename" (named by
// call.command's operation), a folder holding one; nullopt otherwise. Paths
// are read as the file operations read them ("path", "fromPath", "toPath",
// "oldPath", "newPath", "paths", "copies", with their base folders) and
// judged in canonical form; a path that cannot be read is left to the
// operation to refuse. "exists", "stat" and "file_sizes" are never refused:
// they open nothing that holds locks. The HTTP service asks too, for the file
// an upload reads and the file a download writes.
std::optional<Reply> RefuseLiveDatabaseFiles(const HostEnvironment& env, const Call& call);

}  // namespace corvalinde::fs_ops
