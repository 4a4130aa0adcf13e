// What the mail hand-off asks of the desktop: the message with its files
// attached where the mail program takes them, the clipboard file list, the
// default handler of a URL, and the file manager.
//
// GioDesktopLauncher does it for real (GTK clipboard, GIO, D-Bus);
// RecordingDesktopLauncher records the requests and answers as scripted,
// for the harness and for tests.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/common/result.h"
#include "src/email_client/mailto.h"

namespace corvalinde::email_client {

namespace fs = std::filesystem;

class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;
  // Hands `fields` with `files` (absolute, in order) attached to the default
  // mail program, when it takes attachments on its command line. False when
  // it does not, or when the hand-off failed: nothing was attached.
  virtual bool ComposeWithAttachments(const MailFields& fields, const std::vector<fs::path>& files) = 0;
  // Puts `files` (absolute, in order) on the clipboard as a copied-files
  // list. Returns false when the clipboard cannot take it.
  virtual bool PutFilesOnClipboard(const std::vector<fs::path>& files) = 0;
  // Opens `uri` with the desktop's default handler of its scheme, once the
  // desktop has accepted the request. Error: the launcher's description.
  virtual Status OpenUri(const std::string& uri) = 0;
  // Shows `file` selected in the file manager, else opens its folder.
  // Error: why neither could be done (the launcher's description).
  virtual Status ShowInFileManager(const fs::path& file) = 0;
};

// Called from worker threads; the clipboard is set on the GLib main thread
// (see gtk_file_clipboard.h), which must be running. Waiting for it ends
// after 10 s, or at once on a stop request (the program is closing).
class GioDesktopLauncher : public DesktopLauncher {
 public:
  explicit GioDesktopLauncher(std::stop_token stop = {}) : stop_(std::move(stop)) {}
  bool ComposeWithAttachments(const MailFields& fields, const std::vector<fs::path>& files) override;
  bool PutFilesOnClipboard(const std::vector<fs::path>& files) override;
  Status OpenUri(const std::string& uri) override;
  Status ShowInFileManager(const fs::path& file) override;

 private:
  const std::stop_token stop_;
};

// Records instead of acting. Thread-safe.
class RecordingDesktopLauncher : public DesktopLauncher {
 public:
  struct Record {
    std::vector<std::vector<std::string>> clipboard;  // each file list put on the clipboard
    std::vector<std::string> opened;                  // each URI opened
    std::vector<std::string> shown;                   // each file the file manager showed
    std::vector<std::vector<std::string>> composed;   // the xdg-email arguments of each message handed over with its files
  };

  bool ComposeWithAttachments(const MailFields& fields, const std::vector<fs::path>& files) override;
  bool PutFilesOnClipboard(const std::vector<fs::path>& files) override;
  Status OpenUri(const std::string& uri) override;
  Status ShowInFileManager(const fs::path& file) override;

  Record Recorded() const;
  // The next launches fail with `error` (nullopt: they succeed again).
  void ScriptLaunchFailure(std::optional<std::string> error);
  // The file manager fails to show the next files with `error` (nullopt:
  // it shows them again).
  void ScriptFileManagerFailure(std::optional<std::string> error);
  // The clipboard refuses the next file lists while `refuse` holds.
  void ScriptClipboardFailure(bool refuse);
  // The mail program takes attachments on its command line while `accept`
  // holds (by default it does not).
  void ScriptAttachments(bool accept);
  // Forgets the records and the scripted failures.
  void Reset();

 private:
  mutable std::mutex mutex_;
  Record record_;
  std::optional<std::string> launch_error_;
  std::optional<std::string> file_manager_error_;
  bool clipboard_refuses_ = false;
  bool takes_attachments_ = false;
};

}  // namespace corvalinde::email_client
