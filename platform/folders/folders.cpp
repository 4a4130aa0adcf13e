// XDG folder resolution for the program's folders.
#include "platform/folders/folders.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace corvalinde::folders {

namespace {

constexpr const char* kIdentifier = "fr.corvalinde.desktop";

// $<variable> when it is an absolute path, else $HOME/<fallback>.
Result<fs::path> BaseDir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // An unset, empty or relative value such as "data" falls through to HOME, so no result depends
  // on the working directory.
  if (value != nullptr && value[0] == '/') return fs::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return Result<fs::path>::Error(std::string("neither ") + variable + " nor HOME is an absolute path");
  }
  return fs::path(home) / fallback;
}

// With HOME=/home/u and the variable unset, fallback ".local/share" and name "x" give
// /home/u/.local/share/x. The path is only built; no folder is created.
Result<fs::path> Under(const char* variable, const char* fallback, const std::string& name) {
  auto base = BaseDir(variable, fallback);
  if (!base.ok()) return base;
  return *base / name;
}

// The XDG_DOCUMENTS_DIR line of user-dirs.dirs: "$HOME/<folder>" or an
// absolute path, in double quotes.
std::optional<fs::path> DocumentsEntry(const fs::path& home) {
  auto config = BaseDir("XDG_CONFIG_HOME", ".config");
  if (!config.ok()) return std::nullopt;
  // When the file cannot be opened, the first getline fails and the result is empty, not an error.
  std::ifstream file(*config / "user-dirs.dirs");
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
  std::optional<fs::path> found;
  for (std::string line; std::getline(file, line);) {
    // The bare key itself ends in a quote, so the size test is what proves there is a second,
    // closing one; without it the length computed below would wrap around. Of several matching
    // lines, the last one wins.
    if (!line.starts_with(kKey) || line.size() <= kKey.size() || line.back() != '"') continue;
    // The key has 19 characters: a 30-character line holding "$HOME/Docs" gives substr(19, 10).
    const std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      // substr(6) drops the slash too, because `home / "/Docs"` would discard home.
      found = value == "$HOME" ? home : home / value.substr(6);
    } else if (value.starts_with('/')) {
      found = fs::path(value);
    }
  }
  return found;
}

}  // namespace

Result<fs::path> UserDocuments() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return Result<fs::path>::Error("HOME is not an absolute path");
  std::error_code ec;
  // With the error_code overload, a folder that is missing or cannot be examined gives false
  // instead of throwing, and the home folder is returned.
  if (auto documents = DocumentsEntry(home); documents && fs::is_directory(*documents, ec)) {
    return documents->lexically_normal();
  }
  return fs::path(home);
}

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
  // If the program's file was removed while running, Linux adds " (deleted)" to the link's last
  // part; the parent folder is unaffected.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Result<fs::path>::Error("the program's path cannot be read: " + ec.message());
  return program.parent_path();
}

}  // namespace corvalinde::folders
