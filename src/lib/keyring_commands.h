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
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bridge/call.h"
#include "platform/common/result.h"
#include "platform/services/credentials/credential_store.h"

namespace corvalinde {

class Dispatcher;

inline constexpr const char* kRefreshTokenService = "fr.corvalinde.desktop.auth";
inline constexpr const char* kRefreshTokenUser = "refresh_token";
// The credential store takes at most 2,560 bytes of UTF-16 secret.
inline constexpr size_t kMaxRefreshTokenUtf16Units = 1280;

// No arguments; answers the live token (CurrentRefreshToken), or null when
// there is none.
Reply KeyringGetRefresh(CredentialStore& store, const Call& call);
// {value: text}; stores the token (created or replaced), answers null. A
// token over 1,280 UTF-16 code units is refused before the store is touched.
Reply KeyringSetRefresh(CredentialStore& store, const Call& call);
// No arguments; deletes the entry, answers null, also when there was none.
Reply KeyringDeleteRefresh(CredentialStore& store, const Call& call);

// Stores `token` as the refresh token (created or replaced), after the
// 1,280-unit check. Returns the command's error text ("keyring init
// failed: ...", "keyring write failed: ...") on failure, nullopt when stored.
std::optional<std::string> StoreRefreshToken(CredentialStore& store, std::string_view token);
// Deletes the stored refresh token (none stored is no error); the command's
// error text ("keyring init failed: ...", "keyring delete failed: ...").
std::optional<std::string> DeleteRefreshToken(CredentialStore& store);
// Reads the stored refresh token: nullopt inside when there is none; the
// command's error text ("keyring init failed: ...", "keyring read failed:
// ...") on failure.
Result<std::optional<std::string>> ReadRefreshToken(CredentialStore& store);

// Every read-modify-write of the refresh-token entry (the three commands, the
// refresh exchange's compare-and-set) holds this lock.
std::mutex& RefreshTokenMutex();

// The live refresh token: the stored one, or a rotated token that the store
// refused to write (kept in memory; each call tries to write it again, and
// drops it once the entry was changed by anyone else). Caller holds
// RefreshTokenMutex(). Errors as ReadRefreshToken.
Result<std::optional<std::string>> CurrentRefreshToken(CredentialStore& store);
// Compare and set after a refresh exchange: when the live token is still
// `exchanged`, makes `rotated` the live token (stored, or kept in memory when
// the store refuses the write) and gives true; gives false, changing
// nothing, when a sign-out or a sign-in replaced it meanwhile. Caller holds
// RefreshTokenMutex(). Errors as ReadRefreshToken.
Result<bool> KeepRotatedRefreshToken(CredentialStore& store, const std::string& exchanged, const std::string& rotated);
// Drops a rotated token kept in memory (sign-out, sign-in). Caller holds
// RefreshTokenMutex().
void ForgetUnsavedRefreshToken(CredentialStore& store);

// Adds the three commands (Runs::kWait) to `dispatcher`.
void RegisterKeyringCommands(Dispatcher& dispatcher, std::shared_ptr<CredentialStore> store);

}  // namespace corvalinde
