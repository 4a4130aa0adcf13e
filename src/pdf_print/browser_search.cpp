// Finding the Chromium-family browser (see browser_search.h).
#include "src/pdf_print/browser_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace corvalinde::pdf_print {

namespace fs = std::filesystem;

namespace {

bool IsExecutableFile(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

BrowserSearch BrowserSearch::FromEnvironment() {
  const char* path = std::getenv("PATH");
  return BrowserSearch{
      path != nullptr ? path : "",
      {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "microsoft-edge",
       "microsoft-edge-stable"},
      {"/usr/bin/chromium", "/usr/lib/chromium/chromium", "/snap/bin/chromium",
       "/opt/google/chrome/chrome", "/opt/microsoft/msedge/msedge"},
  };
}

std::optional<fs::path> FindChromiumBrowser(const BrowserSearch& search) {
  for (const auto& name : search.program_names) {
    std::istringstream folders(search.path_env);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
      if (folder.empty() || folder.front() != '/') continue;  // relative entries name no fixed place
      fs::path candidate = fs::path(folder) / name;
      if (IsExecutableFile(candidate)) return candidate;
    }
  }
  for (const auto& candidate : search.fixed_paths) {
    if (candidate.is_absolute() && IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace corvalinde::pdf_print
