#include "platform/bridge/permissions.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/bridge/canonical_path.h"
#include "platform/bridge/url_scope.h"

namespace corvalinde {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Canonical forms of `paths`; a path that cannot be resolved is left out.
std::vector<fs::path> CanonicalAll(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const auto& p : paths) {
    if (auto c = CanonicalPath(p); c.ok()) out.push_back(*c);
  }
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

PathAccess::PathAccess(std::vector<fs::path> allowed_roots) : roots_(std::move(allowed_roots)) {}

bool PathAccess::IsInsideRoots(const fs::path& path) const {
  auto canonical = CanonicalPath(path);
  return canonical.ok() && InsideRoots(*canonical);
}

std::optional<fs::path> PathAccess::RootHolding(const fs::path& canonical) const {
  // Roots are resolved on each check: the data folder may appear (or be
  // replaced by a link) after start-up.
  for (const auto& root : CanonicalAll(roots_)) {
    if (IsSameOrBelow(canonical, root)) return root;
  }
  return std::nullopt;
}

bool PathAccess::IsAllowed(const fs::path& path) const {
  auto canonical = CanonicalPath(path);
  return canonical.ok() && Allows(*canonical);
}

bool PathAccess::IsEntryAllowed(const fs::path& path) const {
  const fs::path leaf = path.filename();
  if (leaf.empty() || leaf == "." || leaf == "..") return IsAllowed(path);
  auto folder = CanonicalPath(path.parent_path());
  return folder.ok() && Allows(*folder / leaf);
}

std::optional<fs::path> PathAccess::FolderAllowing(const fs::path& canonical) const {
  if (auto root = RootHolding(canonical)) return root;
  std::lock_guard lock(mutex_);
  for (const auto& grant : grants_) {
    switch (grant.kind) {
      case Grant::kFile:
        if (canonical == grant.path) return grant.path.parent_path();
        break;
      case Grant::kDirect:
        if (canonical == grant.path || canonical.parent_path() == grant.path) return grant.path;
        break;
      case Grant::kRecursive:
        if (IsSameOrBelow(canonical, grant.path)) return grant.path;
        break;
    }
  }
  return std::nullopt;
}

void PathAccess::GrantFile(const fs::path& file) {
  auto canonical = CanonicalPath(file);
  if (!canonical.ok()) return;
  std::lock_guard lock(mutex_);
  grants_.push_back({*canonical, Grant::kFile});
}

void PathAccess::GrantFolder(const fs::path& folder, bool recursive) {
  auto canonical = CanonicalPath(folder);
  if (!canonical.ok()) return;
  std::lock_guard lock(mutex_);
  grants_.push_back({*canonical, recursive ? Grant::kRecursive : Grant::kDirect});
}

void PathAccess::ClearGrants() {
  std::lock_guard lock(mutex_);
  grants_.clear();
}

Capability::Capability(std::vector<PlatformGrant> grants, std::vector<fs::path> fs_roots)
    : grants_(std::move(grants)), paths_(std::move(fs_roots)) {}

const PlatformGrant* Capability::FindGrant(const std::string& command) const {
  for (const auto& grant : grants_) {
    if (grant.command == command) return &grant;
  }
  return nullptr;
}

bool Capability::HttpUrlAllowed(const std::string& url) const {
  const PlatformGrant* grant = FindGrant("plugin:http|fetch");
  if (!grant) return false;
  auto parsed = ParseUrl(url);
  if (!parsed) return false;
  return std::any_of(grant->url_scope.begin(), grant->url_scope.end(),
                     [&](const std::string& pattern) { return UrlMatchesPattern(*parsed, pattern); });
}

bool Capability::OpenUrlAllowed(const std::string& url) const {
  // "mailto:*", "tel:*", "http://*", "https://*"
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (StartsWithNoCase(url, prefix)) return true;
  }
  return false;
}

bool Capability::OpenPathAllowed(const fs::path& path) const { return paths_.IsInsideRoots(path); }

bool Capability::KnowsService(const std::string& key) const {
  const std::string prefix = std::string(kPluginPrefix) + key + "|";
  return std::any_of(grants_.begin(), grants_.end(),
                     [&](const PlatformGrant& grant) { return grant.command.compare(0, prefix.size(), prefix) == 0; });
}

std::optional<std::string> authorizeCall(const Capability& capability, const Call& call) {
  const std::string& command = call.command;
  if (command.compare(0, kPluginPrefix.size(), kPluginPrefix) != 0) return std::nullopt;
  const std::string refused = "Command " + command + " not allowed by ACL";
  if (!call.from_app_origin) return refused;
  const PlatformGrant* grant = capability.FindGrant(command);
  if (grant && grant->window == call.window_label) return std::nullopt;
  if (grant) return refused;  // another window
  const std::string key = command.substr(kPluginPrefix.size(), command.find('|') - kPluginPrefix.size());
  if (call.window_label == "main" && !capability.KnowsService(key)) return "plugin " + key + " not found";
  return refused;
}

}  // namespace corvalinde
