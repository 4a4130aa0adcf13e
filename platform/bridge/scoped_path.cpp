// Paths judged once and opened as judged (see scoped_path.h).
#include "platform/bridge/scoped_path.h"

#include <fcntl.h>

#include "platform/bridge/canonical_path.h"
#include "platform/bridge/live_databases.h"
#include "platform/common/open_beneath.h"

namespace corvalinde {

namespace {

// `real` relative to `folder` ("" when they are the same).
fs::path Below(const ScopedPath& path) {
  // The equal case is kept apart because lexically_relative would return "." for it. With folder
  // /data, real /data/a/b gives a/b.
  return path.real == path.folder ? fs::path() : path.real.lexically_relative(path.folder);
}

// Runs `open(folder_fd, relative)` on the allowed folder, opened without links.
template <typename Open>
int InFolder(const ScopedPath& path, Open open) {
  const OpenFolder folder = OpenFolder::WithoutLinks(path.folder);
  // The folder's stored error is put back into errno, since callers get only -1 and read the
  // reason there.
  if (folder.fd() < 0) {
    errno = folder.error();
    return -1;
  }
  return open(folder.fd(), Below(path));
}

// True when `judge` keeps a call off the canonical `real`.
bool Refused(const fs::path& real, Judge judge) {
  switch (judge) {
    case Judge::kTarget: return LiveDatabases::IsLiveFile(real);
    case Judge::kEntry: return LiveDatabases::HoldsLiveFile(real);
    case Judge::kLookup: return false;
    case Judge::kDatabase: return LiveDatabases::IsCompanionFile(real);
  }
  // Reached only by a value outside the enumerators, which is refused.
  return true;
}

}  // namespace

std::optional<ScopedPath> ResolveInScope(const PathAccess& scope, const fs::path& given, Judge judge) {
  const fs::path leaf = given.filename();
  // For kEntry only the parent is resolved, so a link as last component stays itself: /data/link
  // becomes the canonical /data plus "link". An empty, "." or ".." leaf names no entry of its own,
  // so the whole path is resolved then.
  const bool whole = judge != Judge::kEntry || leaf.empty() || leaf == "." || leaf == "..";
  auto resolved = CanonicalPath(whole ? given : given.parent_path());
  if (!resolved.ok()) return std::nullopt;
  fs::path real = whole ? std::move(*resolved) : *resolved / leaf;
  if (Refused(real, judge)) return std::nullopt;
  // The scope judges the canonical path, not `given`, and must do so before `real` is moved into
  // the result.
  auto folder = scope.FolderAllowing(real);
  if (!folder) return std::nullopt;
  return ScopedPath{given, std::move(real), std::move(*folder)};
}

int OpenInScope(const ScopedPath& path, int flags, mode_t mode) {
  return InFolder(path, [&](int folder, const fs::path& below) { return OpenBeneath(folder, below, flags, mode); });
}

int OpenRegularInScope(const ScopedPath& path, int flags, mode_t mode, struct stat* st) {
  return InFolder(path, [&](int folder, const fs::path& below) {
    return OpenRegularBeneath(folder, below, flags, mode, st);
  });
}

OpenFolder MakeFolderOf(const ScopedPath& path, bool whole) {
  // The parent of the allowed folder lies above it, so it is only opened here, never created.
  if (!whole && path.real == path.folder) return OpenFolder::WithoutLinks(path.real.parent_path());
  OpenFolder folder = OpenFolder::WithoutLinks(path.folder);
  // Only a missing folder is created; another error, such as ELOOP, falls through to the return
  // below.
  if (folder.fd() < 0 && folder.error() == ENOENT) {
    // The allowed folder itself is missing (the data folder before its first use).
    const OpenFolder top = OpenFolder::WithoutLinks(path.folder.root_path());
    folder = OpenFolder::Adopt(MakeFoldersBeneath(top.fd(), path.folder.relative_path()));
  }
  if (folder.fd() < 0) return folder;
  const fs::path below = Below(path);
  // For below a/b/c.txt, `whole` makes a/b/c.txt itself a folder; otherwise only a/b is made.
  return OpenFolder::Adopt(MakeFoldersBeneath(folder.fd(), whole ? below : below.parent_path()));
}

OpenFolder OpenFolderOf(const ScopedPath& path) {
  // This parent cannot be reached beneath the allowed folder, so it is opened by its own path.
  if (path.real == path.folder) return OpenFolder::WithoutLinks(path.real.parent_path());
  return OpenFolder::Adopt(InFolder(path, [](int folder, const fs::path& below) {
    return OpenBeneath(folder, below.parent_path(), O_RDONLY | O_DIRECTORY);
  }));
}

}  // namespace corvalinde
