/*
 * Takes the desktop's place by noting hand-offs as JSON, or by failing them with a scripted
 * reason. One mutex guards both the record and the reason.
 */
#include "platform/services/opener/launcher.h"

namespace corvalinde {

Status RecordingLauncher::Record(const char* operation, std::string target) {
  std::lock_guard lock(mutex_);
  // A failed hand-off leaves no record, and the reason is not used up: it holds until
  // ScriptFailure replaces or clears it.
  if (failure_) return Status::Error(*failure_);
  opened_.push_back({{"operation", operation}, {"target", std::move(target)}});
  return Status::Ok();
}

Status RecordingLauncher::OpenUrl(const std::string& url) { return Record("open_url", url); }
Status RecordingLauncher::LaunchPath(const std::filesystem::path& path) { return Record("open_path", path.string()); }
Status RecordingLauncher::ShowPath(const std::filesystem::path& path) {
  return Record("reveal_item_in_dir", path.string());
}

void RecordingLauncher::ScriptFailure(std::optional<std::string> reason) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(reason);
}

json RecordingLauncher::Take() {
  std::lock_guard lock(mutex_);
  json taken = json::array();
  // Swapped under the lock, so a hand-off made meanwhile lands in the next Take.
  std::swap(taken, opened_);
  return taken;
}

}  // namespace corvalinde
