// The database files the SQL service holds open, for the other services.
//
// SQLite keeps POSIX locks on an open database file; the process drops every
// one of them the moment any descriptor of that file is closed, SQLite's own
// or not. So while the SQL service holds a database, no other part of the
// program may open it, its write-ahead log ("-wal"), its shared memory
// ("-shm") or its rollback journal ("-journal"). Every path the host takes
// from a page is judged by ResolveInScope (scoped_path.h), which asks here.
//
//   LiveDatabases::Mark(canonical_db);           // the SQL service, after opening
//   if (LiveDatabases::IsLiveFile(p)) refuse();  // ResolveInScope, for every path
//   LiveDatabases::Unmark(canonical_db);         // the SQL service, once closed
//
// Thread-safe; paths are canonical (see CanonicalPath).
#pragma once

#include <filesystem>

namespace corvalinde::LiveDatabases {

// Counts one more open connection on the database file `db`.
void Mark(const std::filesystem::path& db);
// Counts one connection less; the file is free again at zero.
void Unmark(const std::filesystem::path& db);
// True when `path` is a held database file or one of its companion files.
bool IsLiveFile(const std::filesystem::path& path);
// True when `folder` is a held database file or companion, or a folder that
// holds one somewhere below it (removing or renaming it would take them).
bool HoldsLiveFile(const std::filesystem::path& folder);
// True when the name of `path` ends in "-wal", "-shm" or "-journal":
// SQLite's names for a database's companions, never a database itself.
bool IsCompanionFile(const std::filesystem::path& path);

}  // namespace corvalinde::LiveDatabases
