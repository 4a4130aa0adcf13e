// XDG folder resolution for the program's folders.
#include "platform/folders/folders.h"

#include <cstdlib>
#include <string>

namespace corvalinde::folders {

namespace {

constexpr const char* kIdentifier = "fr.corvalinde.desktop";

// $<variable> when it is an absolute path, else $HOME/<fallback>.
Result<fs::path> BaseDir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return fs::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return Result<fs::path>::Error(std::string("neither ") + variable + " nor HOME is an absolute path");
  }
  return fs::path(home) / fallback;
}

Result<fs::path> Under(const char* variable, const char* fallback, const std::string& name) {
  auto base = BaseDir(variable, fallback);
  if (!base.ok()) return base;
  return *base / name;
}

}  // namespace

Result<fs::path> AppData() { return Under("XDG_DATA_HOME", ".local/share", kIdentifier); }
Result<fs::path> LocalData() { return Under("XDG_STATE_HOME", ".local/state", kIdentifier); }
Result<fs::path> VaultFile() {
  return Under("XDG_DATA_HOME", ".local/share", std::string(kIdentifier) + "vault.hold");
}
Result<fs::path> WindowStateFile() {
  auto dir = Under("XDG_CONFIG_HOME", ".config", kIdentifier);
  if (!dir.ok()) return dir;
  return *dir / ".window-state.json";
}
Result<fs::path> WebviewData() {
  auto dir = LocalData();
  if (!dir.ok()) return dir;
  return *dir / "webview";
}
Result<fs::path> ProgramFolder() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Result<fs::path>::Error("the program's path cannot be read: " + ec.message());
  return program.parent_path();
}

}  // namespace corvalinde::folders
