#include "platform/services/fs/file_sizes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <vector>

#include "platform/bridge/args.h"
#include "platform/bridge/canonical_path.h"
#include "platform/bridge/permissions.h"
#include "platform/common/open_without_links.h"

namespace corvalinde::fs_ops {

namespace {

namespace fs = std::filesystem;

// The size of the regular file `leaf` of the open folder, or null.
json SizeAt(int folder, const fs::path& leaf) {
  struct stat st {};
  if (folder < 0 || ::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return static_cast<unsigned long long>(st.st_size);
}

}  // namespace

Reply FileSizes(const HostEnvironment& env, const Call& call) {
  auto texts = args::TextList(call, "paths");
  if (!texts.ok()) return Reply::Error(texts.error());
  const std::vector<fs::path> paths(texts->begin(), texts->end());
  json answer = json::array();
  for (size_t i = 0; i < paths.size(); ++i) answer.push_back(nullptr);
  if (!env.capability) return Reply::Json(answer);
  // By folder, each resolved and opened once, and closed before the next
  // (an account's photos lie in a few thousand folders: never all open).
  std::vector<size_t> order(paths.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return paths[a].parent_path() < paths[b].parent_path(); });
  OpenFolder folder = OpenFolder::Adopt(-1);
  fs::path folder_path;
  bool opened = false;
  for (size_t i : order) {
    const fs::path& path = paths[i];
    const fs::path leaf = path.filename();
    if (!path.is_absolute() || leaf.empty() || leaf == "." || leaf == "..") continue;
    if (!env.capability->paths().IsEntryAllowed(path)) continue;
    if (!opened || path.parent_path() != folder_path) {
      folder_path = path.parent_path();
      auto canonical = CanonicalPath(folder_path);
      folder = canonical.ok() ? OpenFolder::WithoutLinks(*canonical) : OpenFolder::Adopt(-1);
      opened = true;
    }
    answer[i] = SizeAt(folder.fd(), leaf);
  }
  return Reply::Json(answer);
}

}  // namespace corvalinde::fs_ops
