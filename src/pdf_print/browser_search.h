// Finding the Chromium-family browser that prints HTML to PDF.
//
// The browser is looked up anew on every print: first each known program
// name in the folders of PATH, then the usual install locations. The first
// executable regular file wins.
//
//   auto browser = FindChromiumBrowser(BrowserSearch::FromEnvironment());
//   if (!browser) return Status::Error(kBrowserMissing);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvalinde::pdf_print {

struct BrowserSearch {
  std::string path_env;                           // a PATH value: folders separated by ':'
  std::vector<std::string> program_names;         // tried in order in every PATH folder
  std::vector<std::filesystem::path> fixed_paths;  // tried after PATH, in order

  // The process's PATH, the Chromium, Chrome and Edge program names and
  // their usual install locations.
  static BrowserSearch FromEnvironment();
};

// The absolute path of the first candidate that is an executable regular
// file (links followed), or nullopt when none is. Never fails otherwise.
std::optional<std::filesystem::path> FindChromiumBrowser(const BrowserSearch& search);

}  // namespace corvalinde::pdf_print
