#include "platform/services/fs/file_sizes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <string>
#include <unordered_map>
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

// True when the absolute path has no ".", ".." or empty component: opened
// without links, it is then its own canonical form.
bool IsPlain(const fs::path& path) {
  for (const fs::path& part : path.relative_path()) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// Which folders of one call lie inside the scope's roots. A plain folder
// opened without links is canonical, and lies inside when a folder above it
// was found inside: the roots are resolved once per branch, not per folder.
class RootJudge {
 public:
  explicit RootJudge(const PathAccess& scope) : scope_(scope) {}

  // Whether `canonical` (canonical) lies inside a root.
  bool Inside(const fs::path& canonical) {
    for (fs::path up = canonical; !up.empty() && up != up.root_path(); up = up.parent_path()) {
      if (auto known = inside_.find(up.native()); known != inside_.end() && known->second) return true;
    }
    const bool inside = scope_.IsInsideRoots(canonical);
    inside_[canonical.native()] = inside;
    return inside;
  }

 private:
  const PathAccess& scope_;
  std::unordered_map<std::string, bool> inside_;
};

}  // namespace

Reply FileSizes(const HostEnvironment& env, const Call& call) {
  auto texts = args::TextList(call, "paths");
  if (!texts.ok()) return Reply::Error(texts.error());
  const size_t count = texts->size();
  json answer = json::array();
  for (size_t i = 0; i < count; ++i) answer.push_back(nullptr);
  if (!env.capability) return Reply::Json(answer);
  const PathAccess& scope = env.capability->paths();
  std::vector<fs::path> paths(texts->begin(), texts->end());
  std::vector<std::string> folders(count);
  for (size_t i = 0; i < count; ++i) folders[i] = paths[i].parent_path().native();
  // By folder, each resolved and opened once, and closed before the next
  // (an account's photos lie in a few thousand folders: never all open).
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return folders[a] < folders[b]; });
  RootJudge roots(scope);
  OpenFolder folder = OpenFolder::Adopt(-1);
  const std::string* folder_text = nullptr;
  bool whole_folder_allowed = false;  // inside a root: every entry of the folder is
  for (size_t i : order) {
    const fs::path& path = paths[i];
    const fs::path leaf = path.filename();
    if (!path.is_absolute() || leaf.empty() || leaf == "." || leaf == "..") continue;
    if (folder_text == nullptr || *folder_text != folders[i]) {
      folder_text = &folders[i];
      const fs::path given(folders[i]);
      // Opened without links, a plain folder is canonical; else it is resolved first.
      folder = IsPlain(given) ? OpenFolder::WithoutLinks(given) : OpenFolder::Adopt(-1);
      fs::path canonical = given;
      if (folder.fd() < 0) {
        auto resolved = CanonicalPath(given);
        canonical = resolved.ok() ? *resolved : fs::path();
        folder = resolved.ok() ? OpenFolder::WithoutLinks(canonical) : OpenFolder::Adopt(-1);
      }
      whole_folder_allowed = folder.fd() >= 0 && roots.Inside(canonical);
    }
    // Outside the roots, only a grant (a file or folder given by a dialog) lets an entry in.
    if (!whole_folder_allowed && !scope.IsEntryAllowed(path)) continue;
    answer[i] = SizeAt(folder.fd(), leaf);
  }
  return Reply::Json(answer);
}

}  // namespace corvalinde::fs_ops
