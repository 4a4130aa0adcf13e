// The permission set of the window "main" and the scopes its services obey.
//
// `Capability` is fixed when the program is built (main_window_capability);
// only the run-time path grants (files picked in a dialog or dropped on the
// window) change while the program runs, under one lock.
//
//   const Capability& cap = main_window_capability(folders);
//   if (auto refused = authorizeCall(cap, call)) return Reply::Error(*refused);
//   if (!cap.paths().IsAllowed(p)) return Reply::Error("forbidden path: " + p);
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/call.h"

namespace corvalinde {

namespace fs = std::filesystem;

// File-system scope: the allowed folder roots ("$APPDATA/**", "$APPCONFIG/**")
// plus the run-time grants. Paths are canonicalised ("." and ".." resolved,
// symlinks followed as far as the path exists) before any match.
class PathAccess {
 public:
  explicit PathAccess(std::vector<fs::path> allowed_roots);

  // True when `path` (absolute) lies inside an allowed root or a grant,
  // judged on its canonical form. False when it cannot be canonicalised.
  bool IsAllowed(const fs::path& path) const;
  // True when the entry `path` itself lies inside an allowed root or a
  // grant: its folder is canonicalised but its last component is not
  // followed, so that a link is judged where it lies (remove and rename act
  // on the link, not on what it points to).
  bool IsEntryAllowed(const fs::path& path) const;
  // The allowed folder that holds `canonical` (already canonical, judged as
  // it is, resolved no further): the root, or the folder of the grant, that
  // allows it. Nullopt when nothing allows it.
  std::optional<fs::path> FolderAllowing(const fs::path& canonical) const;
  // True when `path` lies inside an allowed root (grants not counted).
  bool IsInsideRoots(const fs::path& path) const;
  // Grants one file exactly (open/save dialog, dropped file).
  void GrantFile(const fs::path& file);
  // Grants a folder's entries: at any depth, or its direct entries only.
  void GrantFolder(const fs::path& folder, bool recursive);
  // Forgets every run-time grant (the harness, between tests).
  void ClearGrants();

 private:
  std::optional<fs::path> RootHolding(const fs::path& canonical) const;
  bool InsideRoots(const fs::path& canonical) const { return RootHolding(canonical).has_value(); }
  bool Allows(const fs::path& canonical) const { return FolderAllowing(canonical).has_value(); }
  struct Grant {
    fs::path path;
    enum Kind { kFile, kDirect, kRecursive } kind;
  };
  std::vector<fs::path> roots_;
  mutable std::mutex mutex_;
  std::vector<Grant> grants_;
};

// One grant of the set: a platform command for the window "main", from the
// embedded pages only, with its command scope (URL patterns; none for most).
struct PlatformGrant {
  std::string command;  // "plugin:<key>|<op>", compared whole
  std::vector<std::string> url_scope;
  std::string window = "main";  // window label, matched whole
};

class Capability {
 public:
  Capability(std::vector<PlatformGrant> grants, std::vector<fs::path> fs_roots);

  const PlatformGrant* FindGrant(const std::string& command) const;
  // True when some grant names an operation of the service `key`.
  bool KnowsService(const std::string& key) const;
  PathAccess& paths() const { return paths_; }

  // Scope checks of the services; each true when the value is allowed.
  bool HttpUrlAllowed(const std::string& url) const;      // http scope
  bool OpenUrlAllowed(const std::string& url) const;      // opener open_url (global)
  bool OpenPathAllowed(const fs::path& path) const;       // opener open_path

 private:
  std::vector<PlatformGrant> grants_;
  mutable PathAccess paths_;
};

// The resolved permission set of the window "main"; `app_data` is the
// application data (= configuration) folder.
std::unique_ptr<Capability> main_window_capability(const fs::path& app_data);

// Checks a call against the set. Returns the refusal text, or nullopt when
// the call may run: "Command <command> not allowed by ACL" for an operation
// not granted or called from another window or origin, "plugin <key> not
// found" when the window "main" names a service the set does not know.
// Host commands (no "plugin:" prefix) always pass here; the dispatcher
// refuses unknown ones itself.
std::optional<std::string> authorizeCall(const Capability& capability, const Call& call);

}  // namespace corvalinde
