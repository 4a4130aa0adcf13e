#include "platform/services/opener/launcher.h"

namespace corvalinde {

Status RecordingLauncher::Record(const char* operation, std::string target) {
  std::lock_guard lock(mutex_);
  opened_.push_back({{"operation", operation}, {"target", std::move(target)}});
  return Status::Ok();
}

Status RecordingLauncher::OpenUrl(const std::string& url) { return Record("open_url", url); }
Status RecordingLauncher::OpenPath(const std::filesystem::path& path) { return Record("open_path", path.string()); }
Status RecordingLauncher::Reveal(const std::filesystem::path& path) {
  return Record("reveal_item_in_dir", path.string());
}

json RecordingLauncher::Take() {
  std::lock_guard lock(mutex_);
  json taken = json::array();
  std::swap(taken, opened_);
  return taken;
}

}  // namespace corvalinde
