// The refresh-token commands: keyring_get_refresh, keyring_set_refresh,
// keyring_delete_refresh.
//
// The token lives in one credential-store entry (service
// "fr.corvalinde.desktop.auth", user "refresh_token"). The commands run as
// long waits (Runs::kWait), never on the window's thread; the store's own
// time-out bounds how long a call can wait. Failures are the store's error text behind one of
// "keyring init failed: ", "keyring read failed: ", "keyring write failed: "
// and "keyring delete failed: ". The token is never logged and never part of
// an error text.
//
//   auto store = CreateCredentialStore(dispatcher, env);
//   RegisterKeyringCommands(dispatcher, store);
#pragma once

#include <memory>

#include "platform/bridge/call.h"
#include "platform/services/credentials/credential_store.h"

namespace corvalinde {

class Dispatcher;

inline constexpr const char* kRefreshTokenService = "fr.corvalinde.desktop.auth";
inline constexpr const char* kRefreshTokenUser = "refresh_token";
// The credential store takes at most 2,560 bytes of UTF-16 secret.
inline constexpr size_t kMaxRefreshTokenUtf16Units = 1280;

// No arguments; answers the stored token, or null when there is none.
Reply KeyringGetRefresh(CredentialStore& store, const Call& call);
// {value: text}; stores the token (created or replaced), answers null. A
// token over 1,280 UTF-16 code units is refused before the store is touched.
Reply KeyringSetRefresh(CredentialStore& store, const Call& call);
// No arguments; deletes the entry, answers null, also when there was none.
Reply KeyringDeleteRefresh(CredentialStore& store, const Call& call);

// Adds the three commands (Runs::kWait) to `dispatcher`.
void RegisterKeyringCommands(Dispatcher& dispatcher, std::shared_ptr<CredentialStore> store);

}  // namespace corvalinde
