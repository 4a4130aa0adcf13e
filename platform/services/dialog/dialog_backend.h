// What the dialog service shows its dialogs with: GTK on the window's main
// thread (GtkDialogBackend), or a scripted stand-in in the harness.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/call.h"
#include "platform/common/result.h"

namespace corvalinde {

struct FileFilter {
  std::string name;                     // "Images"
  std::vector<std::string> extensions;  // {"jpg", "png"}, without the dot
};

struct FileDialogOptions {
  std::string title;  // empty: the toolkit's own
  std::vector<FileFilter> filters;
  bool multiple = false;      // open: several files may be picked
  bool directory = false;     // open: folders are picked, not files
  bool recursive = false;     // open with directory: grant the folders' whole tree
  std::string default_path;   // a folder, a file, or only a proposed file name
  // Where the dialog opens and, for a save, the name it proposes
  // (DialogFolders::Place makes both from default_path).
  std::filesystem::path start_folder;
  std::string proposed_name;
};

struct MessageOptions {
  std::string message;
  std::string title;
  std::string kind = "info";  // "info", "warning" or "error"
};

// Absolute paths picked, nullopt when the dialog was closed without a choice.
using PickedPaths = std::optional<std::vector<std::filesystem::path>>;
using PickedHandler = std::function<void(Result<PickedPaths>)>;

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  // Each shows its dialog and returns at once; `done` runs once it closed.
  virtual void Open(const FileDialogOptions& options, PickedHandler done) = 0;
  virtual void Save(const FileDialogOptions& options, PickedHandler done) = 0;
  // Shows a modal message box and returns at once, without waiting for it.
  virtual void Message(const MessageOptions& options) = 0;
};

// GtkFileChooserNative and GtkMessageDialog, made on the GTK thread
// (RunOnMainThread) over the program's window.
class GtkDialogBackend : public DialogBackend {
 public:
  void Open(const FileDialogOptions& options, PickedHandler done) override;
  void Save(const FileDialogOptions& options, PickedHandler done) override;
  void Message(const MessageOptions& options) override;
};

// The harness's dialogs: each open or save takes the next answer queued for
// it (Script); messages and requests are recorded for the tests to read.
class ScriptedDialogBackend : public DialogBackend {
 public:
  void Open(const FileDialogOptions& options, PickedHandler done) override;
  void Save(const FileDialogOptions& options, PickedHandler done) override;
  void Message(const MessageOptions& options) override;

  // Queues `answer` (null, an absolute path, or a list of them) for the
  // next dialog of `operation` ("open" or "save").
  Status Script(const std::string& operation, const json& answer);
  // [{"message", "title", "kind"}] shown since the last call; emptied.
  json TakeMessages();
  // [{"operation", "options"}] of the dialogs shown since the last call; emptied.
  json TakeRequests();
  void Reset();

 private:
  void Answer(const char* operation, const FileDialogOptions& options, PickedHandler done);
  std::mutex mutex_;
  std::deque<json> open_answers_, save_answers_;
  json messages_ = json::array();
  json requests_ = json::array();
};

}  // namespace corvalinde
