// What the opener hands addresses and files to: the desktop's default
// programs (SystemLauncher), or a recorder in the harness.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/call.h"
#include "platform/common/result.h"

namespace corvalinde {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Each answers once the hand-off was made (not when the program ends);
  // the error text is a French reason (launch_failure.h) or the desktop's own.
  virtual Status OpenUrl(const std::string& url) = 0;
  // A file that no program took: the reason ends with a line
  // "Emplacement : <path>", so that the user can find it by hand.
  Status OpenPath(const std::filesystem::path& path) { return WithLocation(LaunchPath(path), path); }
  Status Reveal(const std::filesystem::path& path) { return WithLocation(ShowPath(path), path); }

 protected:
  virtual Status LaunchPath(const std::filesystem::path& path) = 0;
  virtual Status ShowPath(const std::filesystem::path& path) = 0;

 private:
  static Status WithLocation(Status status, const std::filesystem::path& path) {
    if (status.ok()) return status;
    return Status::Error(status.error() + "\nEmplacement : " + path.string());
  }
};

// The desktop's default handlers through GIO (never xdg-open, which falls
// back to a browser for anything). Reveal asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) and opens the containing folder
// when no file manager answers. Blocking: call from a worker.
class SystemLauncher : public Launcher {
 public:
  Status OpenUrl(const std::string& url) override;

 protected:
  Status LaunchPath(const std::filesystem::path& path) override;
  Status ShowPath(const std::filesystem::path& path) override;
};

// Shows `path` selected in the file manager (FileManager1.ShowItems over
// D-Bus); when no file manager answers, opens the folder that holds it with
// its default program. Error: why that folder could not be opened either.
// Blocking: call from a worker.
Status ShowInFileManagerOrFolder(const std::filesystem::path& path);

// Records every hand-off instead of making it (the harness).
class RecordingLauncher : public Launcher {
 public:
  Status OpenUrl(const std::string& url) override;
  // [{"operation": "open_url" | "open_path" | "reveal_item_in_dir", "target": text}]
  // in call order; the record is emptied.
  json Take();
  // The next hand-offs fail with `reason`, as where no program takes them
  // (nullopt: they are recorded again).
  void ScriptFailure(std::optional<std::string> reason);

 protected:
  Status LaunchPath(const std::filesystem::path& path) override;
  Status ShowPath(const std::filesystem::path& path) override;

 private:
  Status Record(const char* operation, std::string target);
  std::mutex mutex_;
  json opened_ = json::array();
  std::optional<std::string> failure_;
};

}  // namespace corvalinde
