// A temporary folder for tests, removed with everything in it at the end of
// the scope. With `isolate_xdg`, XDG_DATA_HOME, XDG_STATE_HOME and
// XDG_CONFIG_HOME point into it for the scope, so the program's folders
// (platform/folders) resolve there.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvalinde::testing {

class ScopedTempDir {
 public:
  explicit ScopedTempDir(bool isolate_xdg = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvalinde-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    if (isolate_xdg) {
      for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
        const char* old = getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        std::filesystem::path dir = path_ / name;
        std::filesystem::create_directories(dir);
        setenv(name, dir.c_str(), 1);
      }
    }
  }
  ~ScopedTempDir() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace corvalinde::testing
