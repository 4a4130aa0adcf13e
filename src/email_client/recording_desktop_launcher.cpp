// The recording stand-in of the desktop (see desktop_launcher.h).
#include "src/email_client/desktop_launcher.h"
#include "src/email_client/xdg_email.h"

namespace corvalinde::email_client {

bool RecordingDesktopLauncher::ComposeWithAttachments(const MailFields& fields, const std::vector<fs::path>& files) {
  std::lock_guard lock(mutex_);
  if (!takes_attachments_) return false;
  // Stored as the argument vector that XdgEmailArguments builds, with nothing started: one file
  // /a.pdf gives xdg-email, --utf8, the mailto: URL, --attach, /a.pdf.
  record_.composed.push_back(XdgEmailArguments("xdg-email", fields, files));
  return true;
}

bool RecordingDesktopLauncher::PutFilesOnClipboard(const std::vector<fs::path>& files) {
  std::lock_guard lock(mutex_);
  // A refusal returns before the record is touched, so the record holds accepted hand-offs only.
  if (clipboard_refuses_) return false;
  record_.clipboard.emplace_back(files.begin(), files.end());
  return true;
}

Status RecordingDesktopLauncher::OpenUri(const std::string& uri) {
  std::lock_guard lock(mutex_);
  // The scripted error is copied, not consumed: further calls keep failing until
  // ScriptLaunchFailure(std::nullopt) or Reset.
  if (launch_error_) return Status::Error(*launch_error_);
  record_.opened.push_back(uri);
  return Status::Ok();
}

Status RecordingDesktopLauncher::ShowInFileManager(const fs::path& file) {
  std::lock_guard lock(mutex_);
  if (file_manager_error_) return Status::Error(*file_manager_error_);
  record_.shown.push_back(file.string());
  return Status::Ok();
}

// Returns a copy made under the lock, so the caller can read it while other threads go on
// recording.
RecordingDesktopLauncher::Record RecordingDesktopLauncher::Recorded() const {
  std::lock_guard lock(mutex_);
  return record_;
}

void RecordingDesktopLauncher::ScriptLaunchFailure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  launch_error_ = std::move(error);
}

void RecordingDesktopLauncher::ScriptFileManagerFailure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  file_manager_error_ = std::move(error);
}

void RecordingDesktopLauncher::ScriptClipboardFailure(bool refuse) {
  std::lock_guard lock(mutex_);
  clipboard_refuses_ = refuse;
}

void RecordingDesktopLauncher::ScriptAttachments(bool accept) {
  std::lock_guard lock(mutex_);
  takes_attachments_ = accept;
}

// Clears the record and the scripted answers under one lock, so no call sees half of the change.
// Afterwards ComposeWithAttachments returns false until ScriptAttachments(true).
void RecordingDesktopLauncher::Reset() {
  std::lock_guard lock(mutex_);
  record_ = {};
  launch_error_.reset();
  file_manager_error_.reset();
  clipboard_refuses_ = false;
  takes_attachments_ = false;
}

}  // namespace corvalinde::email_client
