// CredentialStore: where the host keeps small secrets of the user (the
// refresh token, the saved login), one secret per service and user.
//
// The program uses the Secret Service of the desktop session
// (secret_service_store.h); the harness uses a scripted store in memory
// (scripted_credential_store.h). Every call returns within the store's
// time-out, also when the desktop would wait for an unlock prompt.
//
//   auto store = CreateCredentialStore(dispatcher, env);
//   if (Status st = store->Connect(); !st.ok()) ...
//   auto token = store->Get({"fr.corvalinde.desktop.auth", "refresh_token"});
//
// Implementations are thread-safe. Secrets are never logged; error texts
// never contain them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/result.h"

namespace corvalinde {

class Dispatcher;
struct HostEnvironment;

struct CredentialKey {
  std::string service;  // e.g. "fr.corvalinde.desktop.auth"
  std::string user;     // e.g. "refresh_token"
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Reaches the store; cheap once it has succeeded. Fails when the store
  // cannot be reached (no session bus, no Secret Service, time-out). Calls
  // made meanwhile wait for the one under way rather than start another.
  virtual Status Connect() = 0;
  // The secret of `key`, or nullopt when no entry exists.
  virtual Result<std::optional<std::string>> Get(const CredentialKey& key) = 0;
  // Creates the entry or replaces its secret.
  virtual Status Set(const CredentialKey& key, std::string_view secret) = 0;
  // Deletes the entry; a missing entry is no error.
  virtual Status Delete(const CredentialKey& key) = 0;
};

// The store of the running host: the Secret Service, or in the harness
// (env.harness) a scripted store whose controls "credentials.*" are added to
// `dispatcher` (scripted_credential_store.h). Call once and share the result.
std::shared_ptr<CredentialStore> CreateCredentialStore(Dispatcher& dispatcher,
                                                       const HostEnvironment& env);

}  // namespace corvalinde
