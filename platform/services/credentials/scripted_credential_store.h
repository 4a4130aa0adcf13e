// ScriptedCredentialStore: the harness's CredentialStore, in memory.
//
// Tests steer it through harness controls (never reachable from a page):
//   "credentials.set"       {service, user, value: text|null} -> null
//        puts an entry in place (null removes it)
//   "credentials.get"       {service, user}                   -> text or null
//   "credentials.fail_next" {operation, error: text}          -> null
//        the next call of `operation` ("connect", "get", "set" or "delete")
//        fails with `error`; several may be queued per operation
//   "credentials.reset"     {}                                 -> null
//        forgets every entry and queued failure
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/services/credentials/credential_store.h"

namespace corvalinde {

class ScriptedCredentialStore final : public CredentialStore {
 public:
  Status Connect() override;
  Result<std::optional<std::string>> Get(const CredentialKey& key) override;
  Status Set(const CredentialKey& key, std::string_view secret) override;
  Status Delete(const CredentialKey& key) override;

  // Makes the next call of `operation` fail with `error`.
  void FailNext(const std::string& operation, std::string error);
  void Reset();

  // Adds the "credentials.*" controls above to `dispatcher`.
  static void AddHarnessControls(Dispatcher& dispatcher,
                                 std::shared_ptr<ScriptedCredentialStore> store);

 private:
  using Key = std::pair<std::string, std::string>;
  // Pops a queued failure of `operation`; the lock must be held.
  Status TakeFailure(const std::string& operation);

  std::mutex mutex_;
  std::map<Key, std::string> entries_;
  std::map<std::string, std::deque<std::string>> failures_;
};

}  // namespace corvalinde
