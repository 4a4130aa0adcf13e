// Vault: an encrypted file of clients, each holding records (key -> bytes).
//
// The key is derived with Argon2id (libsodium crypto_pwhash, interactive
// limits) from the caller's pass phrase and the salt file (salt.h); the
// contents are sealed with XChaCha20-Poly1305. While open, the key and every
// record value live in guarded memory (SecureBytes) and are wiped on close.
//
// Deriving the key is costly (about 0.15 s, more under load), so it happens
// only when a file is read or written: opening a missing file keeps the pass
// phrase in guarded memory and derives the key at the first Save().
//
// File format, version 1 (all integers big-endian):
//
//   offset size  field
//   0      8     magic "CVVAULT\n"
//   8      4     format version (1)
//   12     4     Argon2id operations limit used for this file
//   16     8     Argon2id memory limit in bytes used for this file
//   24     24    nonce of the key check
//   48     16    key check: XChaCha20-Poly1305 tag of the empty message,
//                associated data = bytes 0..24
//   64     24    nonce of the body
//   88     n+16  body: XChaCha20-Poly1305 of the plain body below,
//                associated data = bytes 0..88 (header, key check, nonce)
//
//   plain body: u32 client count, then per client u32 name length, name
//   (UTF-8), u32 record count, then per record u32 key length, key (UTF-8),
//   u32 value length, value bytes.
//
// The key check tells a wrong pass phrase (or salt) from a damaged file; any
// changed byte of the header or body makes the file refused. Every save uses
// fresh nonces and replaces the file atomically (atomic_file.h).
//
//   auto vault = Vault::Open(file, pass_phrase, salt);
//   if (!vault.ok()) return vault.error();
//   (*vault)->CreateClient("corvalinde_auth");
//   (*vault)->SaveRecord("corvalinde_auth", "cv_refresh_token", "abc");
//   Status saved = (*vault)->Save();
//
// A Vault is not thread-safe; its owner serialises access (vault_service.h).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/common/result.h"
#include "platform/common/atomic_file.h"
#include "platform/services/vault/secure_bytes.h"

namespace corvalinde::vault {

inline constexpr uint32_t kFormatVersion = 1;

// How many vault keys this process has derived so far (Argon2id runs), to
// check that only reading or writing a file pays for one.
uint64_t KeyDerivationCount();

class Vault {
 public:
  // Opens `file` with the key derived from `pass_phrase` and `salt` (the
  // bytes of the salt file). A missing file gives an empty vault in memory
  // without deriving the key; nothing is written until Save(). Fails on an
  // unreadable or foreign file,
  // a wrong pass phrase ("the pass phrase does not open the vault ...") or a
  // damaged file ("the vault file is damaged: ...").
  static Result<std::unique_ptr<Vault>> Open(const std::filesystem::path& file,
                                             std::string_view pass_phrase,
                                             std::string_view salt);

  const std::filesystem::path& file() const { return file_; }

  // True when `pass_phrase` and `salt` give this vault's key (a second
  // opening of an open vault must prove the same pass phrase). Before the
  // key is derived, the pass phrase and salt are compared instead.
  bool KeyMatches(std::string_view pass_phrase, std::string_view salt) const;

  bool HasClient(const std::string& client) const;
  // Creates an empty client; an existing client is kept as it is.
  void CreateClient(const std::string& client);

  // The record's value, or nullptr when the client has no such record.
  // Fails when the client does not exist.
  Result<const SecureBytes*> GetRecord(const std::string& client, const std::string& key) const;
  // Creates or replaces a record. Fails when the client does not exist or
  // secure memory runs out.
  Status SaveRecord(const std::string& client, const std::string& key, std::string_view value);
  // Removes a record; a missing record is no error. Fails when the client
  // does not exist.
  Status RemoveRecord(const std::string& client, const std::string& key);

  // Writes the whole vault to its file atomically, deriving the key first
  // when the vault was opened from a missing file. On failure the earlier
  // file stays as it was. `fault` injects failures in tests.
  Status Save(const WriteFault& fault = nullptr);

 private:
  using Records = std::map<std::string, SecureBytes>;
  Vault(std::filesystem::path file, SecureBytes key, uint32_t ops, uint64_t mem)
      : file_(std::move(file)), key_(std::move(key)), ops_limit_(ops), mem_limit_(mem) {}
  Status DecodeBody(std::string_view plain);
  Result<SecureBytes> EncodeBody() const;
  // Derives key_ from the kept pass phrase and salt when not done yet, then
  // wipes the pass phrase. Fails when the derivation runs out of memory.
  Status EnsureKey();

  std::filesystem::path file_;
  SecureBytes key_;  // empty until derived
  // Kept only until key_ is derived (a vault opened from a missing file).
  SecureBytes pass_phrase_;
  std::string salt_;
  uint32_t ops_limit_;
  uint64_t mem_limit_;
  std::map<std::string, Records> clients_;
};

}  // namespace corvalinde::vault
