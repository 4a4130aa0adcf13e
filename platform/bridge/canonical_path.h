// Canonical form of a path, as the file-system scope compares it.
//
// The scope must judge the file that the operation will really touch, so a
// path is resolved the way the kernel resolves it: made absolute, then walked
// component by component, following every symbolic link (a dangling one
// too: writing through it would create its target), applying ".." to the
// folder reached so far. Components that do not exist are kept as written.
//
//   CanonicalPath("/data/app/link/../x")  // "/data/x" when link -> /data/sub
#pragma once

#include <filesystem>

#include "platform/common/result.h"

namespace corvalinde {

// The absolute, link-free, "."- and ".."-free form of `path`. A relative path
// is taken against the working folder. Fails on an empty path or a loop of
// links (more than 40 followed).
Result<std::filesystem::path> CanonicalPath(const std::filesystem::path& path);

// True when `path` equals `folder` or lies below it. Both must be canonical.
bool IsSameOrBelow(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace corvalinde
