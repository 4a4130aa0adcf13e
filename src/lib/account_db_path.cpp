// Account database paths under the application data folder.
#include "src/lib/account_db_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/common/open_beneath.h"
#include "platform/common/open_without_links.h"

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
  // The application data folder is the program's own (it may be a link the
  // user made); below it, the folders are made without following a link.
  std::error_code ec;
  fs::create_directories(relative.empty() ? app_data.parent_path() : app_data, ec);
  if (ec) return Result<std::string>::Error(ec.message());
  if (relative.empty()) return path->string();
  const OpenFolder top = OpenFolder::FollowingLinks(app_data);
  const fs::path parent = fs::path(relative).parent_path();
  int err = top.fd() < 0 ? top.error() : 0;
  for (size_t i = 0; err == 0 && i <= subfolders.size(); ++i) {
    const int made = MakeFoldersBeneath(top.fd(), i == 0 ? parent : parent / subfolders[i - 1]);
    if (made < 0) err = errno;
    else ::close(made);
  }
  if (err != 0) return Result<std::string>::Error(std::strerror(err));
  return path->string();
}

}  // namespace corvalinde
