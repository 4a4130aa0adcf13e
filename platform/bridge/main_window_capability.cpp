// The permission set of the window "main": every platform operation its
// pages may call, with the scopes of the HTTP client. Anything not listed
// here is refused ("plugin:fs|ftruncate" among them).
#include <initializer_list>

#include "platform/bridge/permissions.h"

namespace corvalinde {

namespace {

struct ServiceGrants {
  const char* key;
  std::initializer_list<const char*> operations;
};

// The secret store's key on the bridge is "vault".
const ServiceGrants kGrants[] = {
    {"sql", {"load", "execute", "execute_batch", "execute_rows", "execute_group", "select", "select_batch", "backup", "close"}},
    {"fs",
     {"append_files", "copy_file", "copy_files", "create", "exists", "file_sizes", "fstat", "lstat", "mkdir", "open", "read", "read_dir", "read_file",
      "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename", "seek", "stat",
      "sync", "write", "write_at", "write_file"}},
    {"http", {"fetch", "fetch_multipart", "fetch_send", "fetch_read_body", "fetch_body_to_file", "fetch_cancel", "fetch_cancel_body"}},
    {"dialog", {"open", "save", "message"}},
    {"opener", {"open_url", "open_path", "reveal_item_in_dir"}},
    {"os", {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"vault",
     {"initialize", "load_client", "create_client", "get_store_record", "save_store_record", "remove_store_record",
      "save_secret", "execute_procedure", "save"}},
    {"biometry", {"authenticate", "status", "has_data", "get_data", "set_data", "remove_data"}},
    {"window-state", {"filename", "restore_state", "save_window_state"}},
    {"app",
     {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener",
      "supports_multiple_windows", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "get", "items", "popup", "text",
      "set_text", "is_enabled", "set_enabled", "is_checked", "set_checked", "set_accelerator", "set_icon",
      "set_as_app_menu", "set_as_window_menu", "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"window",
     {"get_all_windows", "title", "theme", "scale_factor", "inner_position", "outer_position", "inner_size",
      "outer_size", "is_fullscreen", "is_maximized", "is_minimized", "is_focused", "is_decorated", "is_resizable",
      "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
      "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point", "cursor_position",
      "activity_name", "scene_identifier", "internal_toggle_maximize"}},
};

// The HTTP client's command scope, the same for all its operations: the
// cloud API host (bare and any path), any host of the web site's domain,
// and the development loopback port by name and by number.
const std::vector<std::string> kHttpScope = {
    "https://api.corvalinde.fr",
    "https://api.corvalinde.fr/*",
    "https://*.corvalinde.fr/*",
    "http://localhost:8000/*",
    "http://127.0.0.1:8000/*",
};

}  // namespace

std::unique_ptr<Capability> main_window_capability(const fs::path& app_data) {
  std::vector<PlatformGrant> grants;
  for (const auto& service : kGrants) {
    const std::string key = service.key;
    for (const char* operation : service.operations) {
      PlatformGrant grant{"plugin:" + key + "|" + operation, {}};
      if (key == "http") grant.url_scope = kHttpScope;
      grants.push_back(std::move(grant));
    }
  }
  // "$APPDATA/**" and "$APPCONFIG/**": both are the application data folder.
  return std::make_unique<Capability>(std::move(grants), std::vector<fs::path>{app_data});
}

}  // namespace corvalinde
