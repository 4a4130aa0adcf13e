// Account database paths under the application data folder.
#include "src/lib/account_db_path.h"

#include <string_view>
#include <system_error>

namespace corvalinde {

namespace fs = std::filesystem;

namespace {

// True when every "/"-separated segment of `relative` is a plain name: not
// empty (a leading, doubled or trailing "/"), not "." and not "..".
bool HasOnlyPlainSegments(std::string_view relative) {
  for (size_t start = 0;;) {
    const size_t slash = relative.find('/', start);
    const std::string_view segment = relative.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

Result<fs::path> ResolveAccountDbPath(const fs::path& app_data, const std::string& relative) {
  if (relative.empty()) return app_data;
  if (!HasOnlyPlainSegments(relative)) return Result<fs::path>::Error("invalid relativeDbPath: " + relative);
  return app_data / relative;
}

Result<std::string> EnsureAccountDbDirs(const fs::path& app_data, const std::string& relative,
                                        const std::vector<std::string>& subfolders) {
  auto path = ResolveAccountDbPath(app_data, relative);
  if (!path.ok()) return Result<std::string>::Error(path.error());
  for (const auto& sub : subfolders) {
    if (!HasOnlyPlainSegments(sub)) return Result<std::string>::Error("invalid subfolder: " + sub);
  }
  // Sub-folders sit beside the database file: without one, the folder above
  // the application data folder would receive them.
  if (relative.empty() && !subfolders.empty()) return Result<std::string>::Error("invalid relativeDbPath: ");
  const fs::path parent = path->parent_path();
  std::error_code ec;
  if (!parent.empty()) fs::create_directories(parent, ec);
  for (size_t i = 0; !ec && i < subfolders.size(); ++i) fs::create_directories(parent / subfolders[i], ec);
  if (ec) return Result<std::string>::Error(ec.message());
  return path->string();
}

}  // namespace corvalinde
