// In-memory credential store of the harness.
#include "platform/services/credentials/scripted_credential_store.h"

namespace corvalinde {

// Failures come out in the order they were queued: after "a" and "b" for "get", two Get() calls
// fail with "a" and then "b", and the third works. An empty queue left in the map counts as no
// failure.
Status ScriptedCredentialStore::TakeFailure(const std::string& operation) {
  auto it = failures_.find(operation);
  if (it == failures_.end() || it->second.empty()) return Status::Ok();
  std::string error = std::move(it->second.front());
  it->second.pop_front();
  return Status::Error(std::move(error));
}

Status ScriptedCredentialStore::Connect() {
  std::lock_guard lock(mutex_);
  // Nothing is remembered about earlier success, so a connect failure can be injected at any point
  // of a test.
  return TakeFailure("connect");
}

Result<std::optional<std::string>> ScriptedCredentialStore::Get(const CredentialKey& key) {
  std::lock_guard lock(mutex_);
  // Taken before the lookup, so a queued failure hides an entry that does exist.
  if (Status st = TakeFailure("get"); !st.ok()) {
    return Result<std::optional<std::string>>::Error(st.error());
  }
  auto it = entries_.find({key.service, key.user});
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status ScriptedCredentialStore::Set(const CredentialKey& key, std::string_view secret) {
  std::lock_guard lock(mutex_);
  // A failing Set() returns before the map is touched, so the old secret survives.
  if (Status st = TakeFailure("set"); !st.ok()) return st;
  entries_[{key.service, key.user}] = std::string(secret);
  return Status::Ok();
}

Status ScriptedCredentialStore::Delete(const CredentialKey& key) {
  std::lock_guard lock(mutex_);
  if (Status st = TakeFailure("delete"); !st.ok()) return st;
  entries_.erase({key.service, key.user});
  return Status::Ok();
}

// The name is stored unchecked; the harness control is what limits it to the four known
// operations.
void ScriptedCredentialStore::FailNext(const std::string& operation, std::string error) {
  std::lock_guard lock(mutex_);
  failures_[operation].push_back(std::move(error));
}

void ScriptedCredentialStore::Reset() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  failures_.clear();
}

}  // namespace corvalinde
