// Permission set of the window "main" (provisional: grants only; the scopes
// and run-time grants are completed with the file services).
#include "platform/bridge/permissions.h"

namespace corvalinde {

PathAccess::PathAccess(std::vector<fs::path> allowed_roots) : roots_(std::move(allowed_roots)) {}

bool PathAccess::IsAllowed(const fs::path& path) const {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) return false;
  for (const auto& root : roots_) {
    auto [r, c] = std::mismatch(root.begin(), root.end(), canonical.begin(), canonical.end());
    if (r == root.end()) return true;
  }
  std::lock_guard lock(mutex_);
  for (const auto& g : grants_) {
    if (g.kind == Grant::kFile && g.path == canonical) return true;
  }
  return false;
}

void PathAccess::GrantFile(const fs::path& file) {
  std::lock_guard lock(mutex_);
  grants_.push_back({fs::weakly_canonical(file), Grant::kFile});
}

void PathAccess::GrantFolder(const fs::path& folder, bool recursive) {
  std::lock_guard lock(mutex_);
  grants_.push_back({fs::weakly_canonical(folder), recursive ? Grant::kRecursive : Grant::kDirect});
}

Capability::Capability(std::vector<PlatformGrant> grants, std::vector<fs::path> fs_roots)
    : grants_(std::move(grants)), paths_(std::move(fs_roots)) {}

const PlatformGrant* Capability::FindGrant(const std::string& command) const {
  for (const auto& g : grants_) {
    if (g.command == command) return &g;
  }
  return nullptr;
}

bool Capability::HttpUrlAllowed(const std::string&) const { return false; }
bool Capability::OpenUrlAllowed(const std::string&) const { return false; }
bool Capability::OpenPathAllowed(const fs::path& path) const { return paths_.IsAllowed(path); }

std::unique_ptr<Capability> main_window_capability(const fs::path& app_data) {
  return std::make_unique<Capability>(std::vector<PlatformGrant>{}, std::vector<fs::path>{app_data});
}

std::optional<std::string> authorizeCall(const Capability& capability, const Call& call) {
  if (call.command.rfind("plugin:", 0) != 0) return std::nullopt;
  if (call.window_label != "main" || !call.from_app_origin || capability.FindGrant(call.command) == nullptr) {
    return "Command " + call.command + " not allowed by ACL";
  }
  return std::nullopt;
}

}  // namespace corvalinde
