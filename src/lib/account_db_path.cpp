// Account database paths under the application data folder.
#include "src/lib/account_db_path.h"

#include <system_error>

namespace corvalinde {

namespace fs = std::filesystem;

Result<fs::path> ResolveAccountDbPath(const fs::path& app_data, const std::string& relative) {
  const fs::path rel(relative);
  bool climbs = false;
  for (const auto& part : rel) climbs = climbs || part == "..";
  if (rel.is_absolute() || rel.has_root_name() || climbs) {
    return Result<fs::path>::Error("invalid relativeDbPath: " + relative);
  }
  return relative.empty() ? app_data : app_data / rel;
}

Result<std::string> EnsureAccountDbDirs(const fs::path& app_data, const std::string& relative) {
  auto path = ResolveAccountDbPath(app_data, relative);
  if (!path.ok()) return Result<std::string>::Error(path.error());
  const fs::path parent = path->parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Result<std::string>::Error(ec.message());
  }
  return path->string();
}

}  // namespace corvalinde
