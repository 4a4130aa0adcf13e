// A path judged once against the file scope, and opened as it was judged.
//
// The path is resolved once (CanonicalPath: "..", links); the scope judges
// that result, and that same result is opened relative to the allowed folder
// that holds it, with no link followed and no way out of that folder
// (OpenBeneath). A link swapped in on the way after the check makes the open
// fail; it is never followed out of the scope.
//
//   auto path = ResolveInScope(capability->paths(), given, Judge::kTarget);
//   if (!path) return Reply::Error("forbidden path: " + given.string());
//   int fd = OpenRegularInScope(*path, O_RDONLY);   // -1 with errno
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "platform/bridge/permissions.h"
#include "platform/common/open_without_links.h"

namespace corvalinde {

struct ScopedPath {
  fs::path given;   // absolute, as the caller named it (for messages)
  fs::path real;    // canonical: what the scope judged and what is opened
  fs::path folder;  // the allowed folder (a root or a grant's) that holds `real`
};

// What the scope judges, and which database files it keeps the call off
// (see live_databases.h: opening and closing any of them, from any part of
// the host, would drop SQLite's locks on the held databases):
enum class Judge {
  // Where the path leads (reading, writing): never a held database or a
  // companion of one.
  kTarget,
  // The entry itself (remove and rename act on a link, not on what it points
  // to; the last component is not followed): never a held database, a
  // companion, or a folder holding one.
  kEntry,
  // Where the path leads, only asked about (exists, stat): opened at most
  // with O_PATH, whose closing leaves the locks alone, so every file is fair.
  kLookup,
  // A file that SQLite opens as a database (the SQL service, the schema
  // repair): a held database is fine, through SQLite's own sharing of it;
  // a companion is never a database.
  kDatabase,
};

// Resolves the absolute `given` once and judges the result. Nullopt when it
// cannot be resolved, lies outside the scope, or names a database file that
// `judge` keeps the call off. Every path that a page hands to the host, to
// any command or service, comes through here.
std::optional<ScopedPath> ResolveInScope(const PathAccess& scope, const fs::path& given, Judge judge = Judge::kTarget);

// Opens `path.real` beneath its allowed folder (OpenBeneath): -1 with errno
// when a link stands on the way (ELOOP) or the system refuses.
int OpenInScope(const ScopedPath& path, int flags, mode_t mode = 0);

// As OpenInScope, for a file's content: a regular file only (EISDIR for a
// folder, kNotRegularFile at once for a FIFO, a device or a socket); `st`
// receives its fstat.
int OpenRegularInScope(const ScopedPath& path, int flags, mode_t mode = 0, struct stat* st = nullptr);

// The folder `path.real` itself (`whole`) or the folder that holds it,
// created with its missing parents beneath the allowed folder when missing
// (MakeFoldersBeneath), then opened.
OpenFolder MakeFolderOf(const ScopedPath& path, bool whole = false);

// The folder that holds `path.real`, opened beneath the allowed folder (the
// allowed folder's own parent, without links, when `real` is that folder).
OpenFolder OpenFolderOf(const ScopedPath& path);

}  // namespace corvalinde
