// The real desktop: GTK clipboard, GIO default handlers, FileManager1 (see desktop_launcher.h).
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <memory>

#include "platform/bridge/worker_pool.h"
#include "platform/services/opener/launch_failure.h"
#include "platform/services/opener/launcher.h"
#include "src/email_client/desktop_launcher.h"
#include "src/email_client/gtk_file_clipboard.h"
#include "src/email_client/xdg_email.h"

namespace corvalinde::email_client {

namespace {

// How long a worker waits for the main thread to take the clipboard.
constexpr auto kClipboardWait = std::chrono::seconds(10);
// How long xdg-email may take to hand the message over; a mail program that it
// started in its own place and that is still open by then has the message.
constexpr auto kComposeWait = std::chrono::seconds(5);

}  // namespace

bool GioDesktopLauncher::ComposeWithAttachments(const MailFields& fields, const std::vector<fs::path>& files) {
  if (!TakesAttachments(DefaultMailProgram())) return false;
  if (!g_file_test(kXdgEmail, G_FILE_TEST_IS_EXECUTABLE)) return false;
  return RunMailComposer(XdgEmailArguments(kXdgEmail, fields, files), kComposeWait).ok();
}

bool GioDesktopLauncher::PutFilesOnClipboard(const std::vector<fs::path>& files) {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable_any done;
    bool finished = false;
    bool abandoned = false;  // the worker stopped waiting: leave the clipboard alone
    bool ok = false;
  };
  auto outcome = std::make_shared<Outcome>();
  RunOnMainThread([outcome, files] {
    std::lock_guard lock(outcome->mutex);
    const bool ok = !outcome->abandoned && SetClipboardFileList(files);
    outcome->finished = true;
    outcome->ok = ok;
    outcome->done.notify_all();
  });
  std::unique_lock lock(outcome->mutex);
  outcome->done.wait_for(lock, stop_, kClipboardWait, [&] { return outcome->finished; });
  outcome->abandoned = !outcome->finished;
  return outcome->finished && outcome->ok;
}

Status GioDesktopLauncher::OpenUri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string reason = LaunchFailureReason(error, uri);
    g_clear_error(&error);
    return Status::Error(std::move(reason));
  }
  return Status::Ok();
}

Status GioDesktopLauncher::ShowInFileManager(const fs::path& file) { return ShowInFileManagerOrFolder(file); }

}  // namespace corvalinde::email_client
