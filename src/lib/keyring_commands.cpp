// Refresh-token commands over the credential store.
#include "src/lib/keyring_commands.h"

#include <glib.h>

#include <map>
#include <mutex>

#include "platform/bridge/args.h"
#include "platform/bridge/dispatcher.h"

namespace corvalinde {

namespace {

const CredentialKey& RefreshTokenKey() {
  static const CredentialKey key{kRefreshTokenService, kRefreshTokenUser};
  return key;
}

// UTF-16 code units of a UTF-8 text: one per character, two for characters
// beyond the basic plane (four-byte sequences).
size_t Utf16Units(std::string_view utf8) {
  size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += (c >= 0xF0) ? 2 : 1;
  }
  return units;
}

// Reaches the store; the error reply when it cannot.
std::optional<Reply> Open(CredentialStore& store) {
  if (Status st = store.Connect(); !st.ok()) return Reply::Error("keyring init failed: " + st.error());
  return std::nullopt;
}

// A rotated refresh token that the store refused to keep, with the token the
// store still holds in its place: the cloud has retired that one, so the
// unsaved token is the live one until a write succeeds. Kept per store, in
// memory only.
struct UnsavedToken {
  std::string token;
  std::optional<std::string> replaces;
};

std::map<const CredentialStore*, UnsavedToken>& UnsavedTokens() {
  static std::map<const CredentialStore*, UnsavedToken> unsaved;
  return unsaved;
}

}  // namespace

std::mutex& RefreshTokenMutex() {
  static std::mutex entry;
  return entry;
}

Result<std::optional<std::string>> ReadRefreshToken(CredentialStore& store) {
  using R = Result<std::optional<std::string>>;
  if (auto failed = Open(store)) return R::Error(failed->body);
  auto token = store.Get(RefreshTokenKey());
  if (!token.ok()) return R::Error("keyring read failed: " + token.error());
  // An entry written by another program may not be text; it must not come
  // back silently altered.
  if (token->has_value() && !g_utf8_validate((*token)->data(), static_cast<gssize>((*token)->size()), nullptr)) {
    return R::Error("keyring read failed: the stored secret is not UTF-8 text");
  }
  return std::move(*token);
}

std::optional<std::string> StoreRefreshToken(CredentialStore& store, std::string_view token) {
  if (auto failed = Open(store)) return failed->body;
  if (Utf16Units(token) > kMaxRefreshTokenUtf16Units) {
    return "keyring write failed: the secret is longer than 2560 bytes (" +
           std::to_string(kMaxRefreshTokenUtf16Units) + " UTF-16 code units)";
  }
  if (Status st = store.Set(RefreshTokenKey(), token); !st.ok()) return "keyring write failed: " + st.error();
  return std::nullopt;
}

Reply KeyringGetRefresh(CredentialStore& store, const Call& call) {
  std::lock_guard<std::mutex> lock(RefreshTokenMutex());
  auto token = CurrentRefreshToken(store);
  if (!token.ok()) return Reply::Error(token.error());
  return token->has_value() ? Reply::Json(**token) : Reply::Json(nullptr);
}

Reply KeyringSetRefresh(CredentialStore& store, const Call& call) {
  auto value = args::Text(call, "value");
  if (!value.ok()) return Reply::Error(value.error());
  std::lock_guard<std::mutex> lock(RefreshTokenMutex());
  // A sign-in: its token replaces whatever was kept, stored or not.
  ForgetUnsavedRefreshToken(store);
  if (auto failed = StoreRefreshToken(store, *value)) return Reply::Error(*failed);
  return Reply::Json(nullptr);
}

std::optional<std::string> DeleteRefreshToken(CredentialStore& store) {
  if (auto failed = Open(store)) return failed->body;
  if (Status st = store.Delete(RefreshTokenKey()); !st.ok()) return "keyring delete failed: " + st.error();
  return std::nullopt;
}

Result<std::optional<std::string>> CurrentRefreshToken(CredentialStore& store) {
  auto stored = ReadRefreshToken(store);
  if (!stored.ok()) return stored;
  auto& unsaved = UnsavedTokens();
  auto it = unsaved.find(&store);
  if (it == unsaved.end()) return stored;
  if (*stored != it->second.replaces) {
    // Written by someone else meanwhile: that entry wins.
    unsaved.erase(it);
    return stored;
  }
  std::optional<std::string> live = it->second.token;
  const bool written = !StoreRefreshToken(store, *live).has_value();
  if (written) unsaved.erase(it);
  return live;
}

Result<bool> KeepRotatedRefreshToken(CredentialStore& store, const std::string& exchanged, const std::string& rotated) {
  auto current = CurrentRefreshToken(store);
  if (!current.ok()) return Result<bool>::Error(current.error());
  if (*current != exchanged) return false;
  auto& unsaved = UnsavedTokens();
  auto it = unsaved.find(&store);
  // What the store holds in place of the live token.
  const std::optional<std::string> in_store = it == unsaved.end() ? std::optional<std::string>(exchanged) : it->second.replaces;
  const bool written = !StoreRefreshToken(store, rotated).has_value();
  if (written) unsaved.erase(&store);
  else unsaved[&store] = UnsavedToken{rotated, in_store};
  return true;
}

void ForgetUnsavedRefreshToken(CredentialStore& store) { UnsavedTokens().erase(&store); }

Reply KeyringDeleteRefresh(CredentialStore& store, const Call& call) {
  std::lock_guard<std::mutex> lock(RefreshTokenMutex());
  ForgetUnsavedRefreshToken(store);
  if (auto failed = DeleteRefreshToken(store)) return Reply::Error(*failed);
  return Reply::Json(nullptr);
}

void RegisterKeyringCommands(Dispatcher& dispatcher, std::shared_ptr<CredentialStore> store) {
  using Body = Reply (*)(CredentialStore&, const Call&);
  const std::pair<const char*, Body> commands[] = {
      {"keyring_get_refresh", &KeyringGetRefresh},
      {"keyring_set_refresh", &KeyringSetRefresh},
      {"keyring_delete_refresh", &KeyringDeleteRefresh},
  };
  // The store can take long to answer (an unlock prompt, a slow bus): the
  // commands run as long waits, so that neither the window nor file and SQL
  // calls wait for it.
  for (const auto& [name, body] : commands) {
    dispatcher.AddCommand(name, Runs::kWait,
                          [store, body = body](const Call& call) { return body(*store, call); });
  }
}

}  // namespace corvalinde
