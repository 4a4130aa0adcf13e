// Choice of the credential store and the harness controls of the scripted one.
#include "platform/bridge/args.h"
#include "platform/bridge/dispatcher.h"
#include "platform/services/credentials/scripted_credential_store.h"
#include "platform/services/credentials/secret_service_store.h"
#include "platform/services/host_environment.h"

namespace corvalinde {

namespace {

// Stops at the first argument that fails, so when both are bad the error names `service`.
Result<CredentialKey> KeyOf(const Call& call) {
  auto service = args::Text(call, "service");
  if (!service.ok()) return Result<CredentialKey>::Error(service.error());
  auto user = args::Text(call, "user");
  if (!user.ok()) return Result<CredentialKey>::Error(user.error());
  return CredentialKey{*service, *user};
}

}  // namespace

// As a static member it may hand its lambdas access to the private map and mutex. Each lambda
// shares ownership of the store, which therefore outlives the caller's pointer.
void ScriptedCredentialStore::AddHarnessControls(Dispatcher& dispatcher,
                                                 std::shared_ptr<ScriptedCredentialStore> store) {
  dispatcher.AddHarnessControl("credentials.set", [store](const Call& call) {
    auto key = KeyOf(call);
    if (!key.ok()) return Reply::Error(key.error());
    auto value = call.args.find("value");
    // Leaving `value` out acts like null and removes the entry; removing one that does not exist
    // also succeeds.
    if (value == call.args.end() || value->is_null()) {
      std::lock_guard lock(store->mutex_);
      store->entries_.erase({key->service, key->user});
    } else if (value->is_string()) {
      // Writes to the map directly instead of calling Set(), so preparing an entry does not use up
      // a failure queued for "set".
      std::lock_guard lock(store->mutex_);
      store->entries_[{key->service, key->user}] = value->get<std::string>();
    } else {
      return Reply::Error("`value` must be a text or null");
    }
    return Reply::Json(nullptr);
  });
  dispatcher.AddHarnessControl("credentials.get", [store](const Call& call) {
    auto key = KeyOf(call);
    if (!key.ok()) return Reply::Error(key.error());
    // Reads past the queued failures as well: a failure waiting for "get" stays in place for the
    // code under test.
    std::lock_guard lock(store->mutex_);
    auto it = store->entries_.find({key->service, key->user});
    return Reply::Json(it == store->entries_.end() ? json(nullptr) : json(it->second));
  });
  dispatcher.AddHarnessControl("credentials.fail_next", [store](const Call& call) {
    auto operation = args::Text(call, "operation");
    auto error = args::Text(call, "error");
    if (!operation.ok()) return Reply::Error(operation.error());
    if (!error.ok()) return Reply::Error(error.error());
    // An unknown name is refused because it would otherwise queue a failure that no operation ever
    // takes, and the test would pass or fail for the wrong reason.
    if (*operation != "connect" && *operation != "get" && *operation != "set" &&
        *operation != "delete") {
      return Reply::Error("`operation` must be connect, get, set or delete");
    }
    // FailNext() takes the mutex itself. Locking it here as well would deadlock, as std::mutex is
    // not recursive; the same holds for Reset() below.
    store->FailNext(*operation, *error);
    return Reply::Json(nullptr);
  });
  dispatcher.AddHarnessControl("credentials.reset", [store](const Call&) {
    store->Reset();
    return Reply::Json(nullptr);
  });
}

std::shared_ptr<CredentialStore> CreateCredentialStore(Dispatcher& dispatcher,
                                                       const HostEnvironment& env) {
  // The controls are added only in the harness, so a normal host has no "credentials.*" control
  // from here. The stop token lets closing the program end a wait for the desktop.
  if (!env.harness) {
    return std::make_shared<SecretServiceStore>(SecretServiceStore::kDefaultTimeout, dispatcher.stopping());
  }
  auto store = std::make_shared<ScriptedCredentialStore>();
  ScriptedCredentialStore::AddHarnessControls(dispatcher, store);
  return store;
}

}  // namespace corvalinde
