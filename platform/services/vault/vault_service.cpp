// The vault operations of the bridge, over one Vault at a time.
#include "platform/services/vault/vault_service.h"

#include <string>
#include <utility>

#include "platform/bridge/args.h"
#include "platform/common/wipe.h"
#include "platform/services/vault/salt.h"

namespace corvalinde {

namespace {

// The client and record key of a record operation.
Result<std::pair<std::string, std::string>> RecordKeyArg(const Call& call) {
  using R = Result<std::pair<std::string, std::string>>;
  auto client = args::Text(call, "client");
  if (!client.ok()) return R::Error(client.error());
  auto key = args::Text(call, "key");
  if (!key.ok()) return R::Error(key.error());
  return std::pair{std::move(*client), std::move(*key)};
}

// The record value: a JSON list of bytes, or the raw bytes after the JSON.
Result<std::string> ValueArg(const Call& call) {
  auto it = call.args.find("value");
  // The raw bytes count only when "value" is absent; a null "value" is refused even if raw bytes
  // came along. An empty value can be sent as an empty list, but not as empty raw bytes.
  if (it == call.args.end() && !call.bytes.empty()) return call.bytes;
  if (it == call.args.end() || it->is_null()) {
    return Result<std::string>::Error(args::Invalid(call, "value", "missing required key"));
  }
  if (!it->is_array()) {
    return Result<std::string>::Error(args::Invalid(call, "value", "expected a list of bytes"));
  }
  std::string out;
  // Reserved up front so that growing does not leave partial copies of the secret in freed blocks,
  // where Wipe could not reach them.
  out.reserve(it->size());
  for (const auto& b : *it) {
    // Fractions such as 2.0 are refused too, as they are not stored as integers.
    if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255) {
      // The bytes accepted before the bad one are already part of a secret.
      Wipe(out);
      return Result<std::string>::Error(args::Invalid(call, "value", "expected a list of bytes"));
    }
    out.push_back(static_cast<char>(b.get<int64_t>()));
  }
  return out;
}

// Works on the text alone, without touching the disk or resolving symbolic links. "/a/b/../c/"
// becomes "/a/c/" and then, without the trailing slash, "/a/c".
std::filesystem::path Normal(const std::filesystem::path& p) {
  auto n = p.lexically_normal();
  if (!n.has_filename() && n.has_parent_path()) n = n.parent_path();
  return n;
}

Reply Fail(const std::string& text) { return Reply::Error(text); }

}  // namespace

// Normalised once here, so CheckedPath can compare it directly with a normalised argument.
VaultService::VaultService(std::filesystem::path vault_file, std::filesystem::path local_data)
    : vault_file_(Normal(vault_file)), local_data_(std::move(local_data)) {}

Result<std::filesystem::path> VaultService::CheckedPath(const Call& call, bool required) const {
  auto text = required ? args::Text(call, "snapshotPath") : args::OptionalText(call, "snapshotPath");
  if (!text.ok()) return Result<std::filesystem::path>::Error(text.error());
  // An optional path left out stands for the one vault file; any other path given must still equal
  // it.
  if (text->empty() && !required) return vault_file_;
  std::filesystem::path p = Normal(*text);
  if (p != vault_file_) return Result<std::filesystem::path>::Error("forbidden path: " + *text);
  return p;
}

// The caller must hold mutex_ and keep it while using the pointer: vault_ owns the object, and
// Forget() may destroy it once the lock is free.
Result<vault::Vault*> VaultService::OpenVault(const Call& call) {
  auto path = CheckedPath(call, false);
  if (!path.ok()) return Result<vault::Vault*>::Error(path.error());
  if (!vault_) return Result<vault::Vault*>::Error("vault not initialized: " + path->string());
  return vault_.get();
}

Reply VaultService::Initialize(const Call& call) {
  auto path = CheckedPath(call, true);
  if (!path.ok()) return Fail(path.error());
  auto password = args::Text(call, "password");
  if (!password.ok()) return Fail(password.error());
  // Held through the key derivation, so other vault calls wait. Of two simultaneous first calls,
  // the second finds vault_ set and only has its pass phrase checked.
  std::lock_guard lock(mutex_);
  auto salt = vault::LoadOrCreateSalt(local_data_);
  // From here on failures are stored in `reply` instead of returned, so that every outcome reaches
  // the Wipe at the end.
  Reply reply = Reply::Json(nullptr);
  if (!salt.ok()) {
    reply = Fail(salt.error());
  } else if (vault_) {
    // An open vault is kept as it is, including records not yet saved; a wrong pass phrase does
    // not close it.
    if (!vault_->KeyMatches(*password, *salt)) {
      reply = Fail("the pass phrase does not open the vault " + path->string());
    }
  } else {
    auto opened = vault::Vault::Open(*path, *password, *salt);
    if (opened.ok()) {
      // Set only on success, so a failed attempt can simply be repeated.
      vault_ = std::move(*opened);
    } else {
      reply = Fail(opened.error());
    }
  }
  Wipe(*password);
  return reply;
}

// Drops records that were not saved. Later operations fail until Initialize opens the file again.
void VaultService::Forget() {
  std::lock_guard lock(mutex_);
  vault_.reset();
}

Reply VaultService::LoadClient(const Call& call) {
  auto client = args::Text(call, "client");
  if (!client.ok()) return Fail(client.error());
  std::lock_guard lock(mutex_);
  auto v = OpenVault(call);
  if (!v.ok()) return Fail(v.error());
  if (!(*v)->HasClient(*client)) return Fail("client not found: " + *client);
  return Reply::Json(nullptr);
}

Reply VaultService::CreateClient(const Call& call) {
  auto client = args::Text(call, "client");
  if (!client.ok()) return Fail(client.error());
  std::lock_guard lock(mutex_);
  auto v = OpenVault(call);
  if (!v.ok()) return Fail(v.error());
  (*v)->CreateClient(*client);
  return Reply::Json(nullptr);
}

Reply VaultService::GetStoreRecord(const Call& call) {
  auto record_key = RecordKeyArg(call);
  if (!record_key.ok()) return Fail(record_key.error());
  const auto& [client, key] = *record_key;
  std::lock_guard lock(mutex_);
  auto v = OpenVault(call);
  if (!v.ok()) return Fail(v.error());
  auto record = (*v)->GetRecord(client, key);
  if (!record.ok()) return Fail(record.error());
  // A missing record answers null, whereas a missing client is an error.
  if (*record == nullptr) return Reply::Json(nullptr);
  // The answer's text is written straight into storage of its final size:
  // no intermediate copy of the value is left behind in freed memory.
  const vault::SecureBytes& value = **record;
  std::string text;
  // Each byte needs at most three digits and a comma, plus two brackets overall. For the bytes 255
  // and 255 that reserves 10 characters, and "[255,255]" uses 9.
  text.reserve(2 + 4 * value.size());
  text += '[';
  for (size_t i = 0; i < value.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(value.data()[i]);
  }
  text += ']';
  return Reply{200, "application/json", std::move(text)};
}

Reply VaultService::SaveStoreRecord(const Call& call) {
  auto record_key = RecordKeyArg(call);
  if (!record_key.ok()) return Fail(record_key.error());
  const auto& [client, key] = *record_key;
  auto value = ValueArg(call);
  if (!value.ok()) return Fail(value.error());
  std::lock_guard lock(mutex_);
  auto v = OpenVault(call);
  // No early return when the vault is not open: the value must be wiped in that case as well.
  Status st = v.ok() ? (*v)->SaveRecord(client, key, *value) : Status::Error(v.error());
  Wipe(*value);
  return st.ok() ? Reply::Json(nullptr) : Fail(st.error());
}

Reply VaultService::RemoveStoreRecord(const Call& call) {
  auto record_key = RecordKeyArg(call);
  if (!record_key.ok()) return Fail(record_key.error());
  const auto& [client, key] = *record_key;
  std::lock_guard lock(mutex_);
  auto v = OpenVault(call);
  if (!v.ok()) return Fail(v.error());
  // Removing a record that does not exist also answers null.
  Status st = (*v)->RemoveRecord(client, key);
  return st.ok() ? Reply::Json(nullptr) : Fail(st.error());
}

// Record and client changes stay in memory until this call. The lock covers the whole write, and
// the first save of a new vault derives the key as well.
Reply VaultService::Save(const Call& call) {
  std::lock_guard lock(mutex_);
  auto v = OpenVault(call);
  if (!v.ok()) return Fail(v.error());
  Status st = (*v)->Save();
  return st.ok() ? Reply::Json(nullptr) : Fail(st.error());
}

}  // namespace corvalinde
