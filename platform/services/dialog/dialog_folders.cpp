// The starting folder of file dialogs (see dialog_folders.h).
#include "platform/services/dialog/dialog_folders.h"

#include "platform/folders/folders.h"

namespace corvalinde {

namespace fs = std::filesystem;

// "save:pdf", "open:jpg,png", "open:folder": a dialog's operation and what it
// picks, from the proposed name's extension, else from its filters.
std::string DialogFolders::Kind(const FileDialogOptions& options, std::string_view operation) {
  std::string kind = std::string(operation) + ":";
  if (options.directory) return kind + "folder";
  const std::string extension = fs::path(options.proposed_name).extension().string();
  // The extension loses its dot and outranks the filters: a proposed "CR.pdf" saves under
  // "save:pdf".
  if (!extension.empty()) return kind + extension.substr(1);
  // Filters for jpg then png give "open:jpg,png,", so their order is part of the key; with no
  // filters either, the key is just "open:".
  for (const auto& filter : options.filters) {
    for (const auto& name : filter.extensions) kind += name + ",";
  }
  return kind;
}

void DialogFolders::Place(FileDialogOptions& options, std::string_view operation) const {
  const fs::path hint(options.default_path);
  std::error_code ec;
  if (hint.is_absolute() && fs::is_directory(hint, ec)) {
    options.start_folder = hint.lexically_normal();
    return;
  }
  // Set before Kind is called below, since the key is made from this name's extension.
  options.proposed_name = hint.filename().string();
  if (hint.is_absolute() && fs::is_directory(hint.parent_path(), ec)) {
    options.start_folder = hint.parent_path().lexically_normal();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    auto it = chosen_.find(Kind(options, operation));
    // The folder may have gone since it was chosen, so it is checked again before use.
    if (it != chosen_.end() && fs::is_directory(it->second, ec)) {
      options.start_folder = it->second;
      return;
    }
  }
  auto documents = folders::UserDocuments();
  if (documents.ok()) options.start_folder = *documents;
}

void DialogFolders::Remember(const FileDialogOptions& options, std::string_view operation, const fs::path& picked) {
  std::lock_guard lock(mutex_);
  // `options` must be as Place left them, or the key may differ from the one Place looks up next
  // time. A picked folder is kept itself, a picked file by its parent.
  chosen_[Kind(options, operation)] = options.directory ? picked : picked.parent_path();
}

void DialogFolders::Forget() {
  std::lock_guard lock(mutex_);
  chosen_.clear();
}

}  // namespace corvalinde
