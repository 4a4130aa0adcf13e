#include "platform/bridge/canonical_path.h"

#include <deque>
#include <system_error>

namespace corvalinde {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's ELOOP limit

// Pushes the components of `p` (without its root) to the front of `queue`.
void PushFront(std::deque<fs::path>& queue, const fs::path& p) {
  std::deque<fs::path> parts;
  for (const auto& part : p.relative_path()) parts.push_back(part);
  queue.insert(queue.begin(), parts.begin(), parts.end());
}

}  // namespace

Result<fs::path> CanonicalPath(const fs::path& path) {
  if (path.empty()) return Result<fs::path>::Error("empty path");
  std::error_code ec;
  fs::path absolute = path.is_absolute() ? path : fs::current_path(ec) / path;
  if (ec) return Result<fs::path>::Error("cannot resolve the working folder: " + ec.message());

  std::deque<fs::path> pending;
  PushFront(pending, absolute);
  fs::path resolved = absolute.root_path();
  int links = 0;
  while (!pending.empty()) {
    fs::path part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // `resolved` holds no link, so its parent is the physical parent.
      resolved = resolved.parent_path();
      continue;
    }
    fs::path next = resolved / part;
    fs::file_status status = fs::symlink_status(next, ec);
    if (ec || !fs::is_symlink(status)) {
      // An existing entry, a missing one, or one we may not inspect (the
      // operation itself would then fail the same way): keep it as written.
      resolved = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return Result<fs::path>::Error("too many levels of symbolic links: " + path.string());
    fs::path target = fs::read_symlink(next, ec);
    if (ec) return Result<fs::path>::Error("cannot read link " + next.string() + ": " + ec.message());
    if (target.is_absolute()) resolved = target.root_path();
    PushFront(pending, target);
  }
  return resolved;
}

bool IsSameOrBelow(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty() && std::next(f) == folder.end()) return true;  // folder written with a trailing "/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace corvalinde
