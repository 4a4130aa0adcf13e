/*
 * Stands in for real dialogs by answering from queues filled beforehand. Script checks an answer
 * and queues it for "open" or "save"; Open and Save both go through Answer, which records the
 * request and takes the oldest answer of its queue. Messages and requests pile up until they are
 * taken or Reset clears them. One mutex guards the queues and both records.
 */
#include "platform/services/dialog/dialog_backend.h"

namespace corvalinde {

namespace {

json ToJson(const FileDialogOptions& o) {
  json filters = json::array();
  for (const auto& f : o.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
  return {{"title", o.title},         {"filters", filters},         {"multiple", o.multiple},
          {"directory", o.directory}, {"recursive", o.recursive}, {"defaultPath", o.default_path},
          {"startFolder", o.start_folder.string()}, {"proposedName", o.proposed_name}};
}

// A scripted answer as picked paths, or why it cannot be one.
Result<PickedPaths> ToPicked(const json& answer) {
  // The same empty value that a cancelled GTK chooser gives; an empty list instead gives a
  // PickedPaths that holds a list of no paths.
  if (answer.is_null()) return PickedPaths();
  std::vector<std::filesystem::path> paths;
  // A lone answer is wrapped in a list of one, so both forms pass the same check.
  for (const json& item : answer.is_array() ? answer : json::array({answer})) {
    if (!item.is_string() || !std::filesystem::path(item.get<std::string>()).is_absolute()) {
      return Result<PickedPaths>::Error("scripted dialog answer must be null, an absolute path or a list of them");
    }
    paths.emplace_back(item.get<std::string>());
  }
  return PickedPaths(std::move(paths));
}

}  // namespace

void ScriptedDialogBackend::Answer(const char* operation, const FileDialogOptions& options, PickedHandler done) {
  std::optional<json> answer;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the queue is looked at, so a request without a scripted answer still shows
    // up in TakeRequests.
    requests_.push_back({{"operation", operation}, {"options", ToJson(options)}});
    auto& queue = std::string(operation) == "open" ? open_answers_ : save_answers_;
    if (!queue.empty()) {
      answer = std::move(queue.front());
      queue.pop_front();
    }
  }
  // The lock is released by now: a handler that calls back into this backend would otherwise
  // deadlock on the mutex.
  if (!answer) {
    done(Result<PickedPaths>::Error(std::string("no scripted answer for the ") + operation + " dialog"));
    return;
  }
  done(ToPicked(*answer));
}

void ScriptedDialogBackend::Open(const FileDialogOptions& options, PickedHandler done) {
  Answer("open", options, std::move(done));
}

void ScriptedDialogBackend::Save(const FileDialogOptions& options, PickedHandler done) {
  Answer("save", options, std::move(done));
}

void ScriptedDialogBackend::Message(const MessageOptions& options) {
  std::lock_guard lock(mutex_);
  messages_.push_back({{"message", options.message}, {"title", options.title}, {"kind", options.kind}});
}

Status ScriptedDialogBackend::Script(const std::string& operation, const json& answer) {
  if (operation != "open" && operation != "save") return Status::Error("operation must be \"open\" or \"save\"");
  // Checked here so that a bad answer, such as the relative "a/b.jpg", fails the scripting call
  // and never reaches a dialog's handler.
  if (auto picked = ToPicked(answer); !picked.ok()) return Status::Error(picked.error());
  std::lock_guard lock(mutex_);
  (operation == "open" ? open_answers_ : save_answers_).push_back(answer);
  return Status::Ok();
}

json ScriptedDialogBackend::TakeMessages() {
  std::lock_guard lock(mutex_);
  json taken = json::array();
  // The swap leaves an empty array behind, so each message is handed out once.
  std::swap(taken, messages_);
  return taken;
}

json ScriptedDialogBackend::TakeRequests() {
  std::lock_guard lock(mutex_);
  json taken = json::array();
  std::swap(taken, requests_);
  return taken;
}

void ScriptedDialogBackend::Reset() {
  std::lock_guard lock(mutex_);
  open_answers_.clear();
  save_answers_.clear();
  // Set to empty arrays rather than null, so that taking them right after a reset gives [].
  messages_ = json::array();
  requests_ = json::array();
}

}  // namespace corvalinde
