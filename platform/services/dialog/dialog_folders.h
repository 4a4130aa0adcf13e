// Where a file dialog opens, and the folders the user chose before.
//
// A dialog whose default path names no existing absolute folder opens in the
// folder last chosen for the same kind of file (this run), else in the user's
// documents folder; never in the program's working folder, which is where
// the program happened to be started from.
//
//   DialogFolders folders;
//   folders.Place(options, "save");    // sets start_folder and proposed_name
//   ...the dialog answers `picked`...
//   folders.Remember(options, "save", picked);
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/services/dialog/dialog_backend.h"

namespace corvalinde {

class DialogFolders {
 public:
  // Fills options.start_folder and options.proposed_name from
  // options.default_path: an absolute existing folder is the start folder; an
  // absolute path whose folder exists gives that folder and its file name;
  // anything else only proposes its file name, and the start folder is the
  // remembered or the documents folder (empty when even HOME is unset).
  void Place(FileDialogOptions& options, std::string_view operation) const;
  // Remembers where `picked` lies for the next dialog of the same kind.
  void Remember(const FileDialogOptions& options, std::string_view operation, const std::filesystem::path& picked);
  // Forgets every remembered folder (the harness, between tests).
  void Forget();

 private:
  static std::string Kind(const FileDialogOptions& options, std::string_view operation);
  mutable std::mutex mutex_;
  std::map<std::string, std::filesystem::path> chosen_;
};

}  // namespace corvalinde
