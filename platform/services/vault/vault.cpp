// Encrypted vault file: Argon2id key, XChaCha20-Poly1305 sealed body.
#include "platform/services/vault/vault.h"

#include <sodium.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace corvalinde::vault {

namespace {

// Eight bytes with no terminating zero, so it is compared and copied with sizeof, not as a C
// string.
constexpr char kMagic[8] = {'C', 'V', 'V', 'A', 'U', 'L', 'T', '\n'};
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;  // 24
constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;       // 16
constexpr size_t kKey = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;     // 32
// Each offset below is the previous one plus the size of the field between them: 24 + 24 = 48, 48
// + 16 = 64, 64 + 24 = 88. Open and Save both index the file through these constants, so changing
// one changes the file format.
constexpr size_t kParamsEnd = 24;                                        // magic..mem limit
constexpr size_t kCheckNonce = kParamsEnd;                               // 24
constexpr size_t kCheckTag = kCheckNonce + kNonce;                       // 48
constexpr size_t kBodyNonce = kCheckTag + kTag;                          // 64
constexpr size_t kBodyStart = kBodyNonce + kNonce;                       // 88
// 64 MiB, or 67,108,864 bytes; a file of exactly this size is still read.
constexpr size_t kMaxFileBytes = 64u << 20;

// Writes the top byte first: 0x01020304 goes out as 01 02 03 04, because the cast keeps only the
// low eight bits after each shift.
void PutU32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}
void PutU64(std::string& out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}
// Inverse of PutU32 and PutU64. The caller guarantees that `bytes` bytes are readable at p; more
// than 8 would push the first ones out of v.
uint64_t GetBE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Reads the plain body; every length is checked against what remains.
class BodyReader {
 public:
  // Holds a view, not a copy: the plain text must outlive the reader and every view that Bytes()
  // hands out.
  explicit BodyReader(std::string_view data) : data_(data) {}
  bool U32(uint32_t& v) {
    if (data_.size() < 4) return false;
    v = static_cast<uint32_t>(GetBE(reinterpret_cast<const uint8_t*>(data_.data()), 4));
    data_.remove_prefix(4);
    return true;
  }
  // The length is compared with what remains, without adding to a position, so a huge n cannot
  // wrap around. With 00 00 00 03 followed by two bytes, 2 < 3 and the read fails. The length is
  // consumed by then, so reading must stop after a false.
  bool Bytes(std::string_view& out) {
    uint32_t n = 0;
    if (!U32(n) || data_.size() < n) return false;
    out = data_.substr(0, n);
    data_.remove_prefix(n);
    return true;
  }
  bool done() const { return data_.empty(); }

 private:
  std::string_view data_;
};

// Only a tally; it orders no other memory access, hence the relaxed operations.
std::atomic<uint64_t> key_derivations{0};

// The same pass phrase, salt and limits give the same key. The limits are therefore parameters: an
// existing file needs the ones stored in its header, whatever the current defaults are.
Result<SecureBytes> DeriveKey(std::string_view pass_phrase, std::string_view salt, uint32_t ops,
                              uint64_t mem) {
  if (sodium_init() < 0) return Result<SecureBytes>::Error("libsodium cannot start");
  // Counted before the work, so a derivation that then fails is included.
  key_derivations.fetch_add(1, std::memory_order_relaxed);
  // crypto_pwhash takes a fixed-size salt: condense the salt file's bytes.
  unsigned char pw_salt[crypto_pwhash_SALTBYTES];
  crypto_generichash(pw_salt, sizeof pw_salt, reinterpret_cast<const unsigned char*>(salt.data()),
                     salt.size(), nullptr, 0);
  SecureBytes key(kKey);
  if (!key.ok()) return Result<SecureBytes>::Error("out of secure memory");
  if (crypto_pwhash(key.data(), key.size(), pass_phrase.data(), pass_phrase.size(), pw_salt, ops,
                    mem, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return Result<SecureBytes>::Error("the vault key cannot be derived (out of memory)");
  }
  return key;
}

Result<std::string> ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Result<std::string>::Error("cannot read the vault file " + file.string());
  std::string data;
  char buf[65536];
  // The last, partial read sets the fail bit but still delivers bytes, so gcount() must be tested
  // as well. A file of 70,000 bytes gives 65,536, then 4,464 from a failed read, then 0, which
  // ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    data.append(buf, static_cast<size_t>(in.gcount()));
    // Checked per chunk, so an oversized file is given up at most one buffer past the limit and
    // not loaded whole.
    if (data.size() > kMaxFileBytes) {
      return Result<std::string>::Error("the vault file is too large: " + file.string());
    }
  }
  // End of file leaves the eof and fail bits set as a matter of course; only the bad bit means a
  // real read error.
  if (in.bad()) return Result<std::string>::Error("cannot read the vault file " + file.string());
  return data;
}

const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

uint64_t KeyDerivationCount() { return key_derivations.load(std::memory_order_relaxed); }

Result<std::unique_ptr<Vault>> Vault::Open(const std::filesystem::path& file,
                                           std::string_view pass_phrase, std::string_view salt) {
  using R = Result<std::unique_ptr<Vault>>;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    // Save() needs the pass phrase after the caller's view may be gone, so the vault keeps its own
    // copy.
    SecureBytes kept = SecureBytes::CopyOf(pass_phrase);
    if (!kept.ok()) return R::Error("out of secure memory");
    // The empty key_ marks the state "not derived yet", which KeyMatches and EnsureKey test. The
    // constructor is private, so make_unique cannot be used here.
    std::unique_ptr<Vault> vault(new Vault(file, SecureBytes(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE));
    vault->pass_phrase_ = std::move(kept);
    vault->salt_ = std::string(salt);
    return vault;
  }
  auto data = ReadWhole(file);
  if (!data.ok()) return R::Error(data.error());
  std::string_view d = *data;
  // The size test comes first because the reads below use fixed offsets without further checks.
  // The least length is 88 + 16 = 104 bytes.
  if (d.size() < kBodyStart + kTag || std::memcmp(d.data(), kMagic, sizeof kMagic) != 0) {
    return R::Error("not a vault file: " + file.string());
  }
  const auto* p = U(d);
  uint32_t version = static_cast<uint32_t>(GetBE(p + 8, 4));
  if (version != kFormatVersion) {
    return R::Error("unsupported vault format version " + std::to_string(version) + ": " +
                    file.string());
  }
  uint32_t ops = static_cast<uint32_t>(GetBE(p + 12, 4));
  uint64_t mem = GetBE(p + 16, 8);
  // These numbers are used before anything has authenticated them, so they are bounded first;
  // otherwise a damaged header could ask Argon2id for an enormous amount of memory or time.
  if (ops < crypto_pwhash_OPSLIMIT_MIN || ops > crypto_pwhash_OPSLIMIT_SENSITIVE ||
      mem < crypto_pwhash_MEMLIMIT_MIN || mem > crypto_pwhash_MEMLIMIT_SENSITIVE) {
    return R::Error("the vault file is damaged: " + file.string());
  }
  auto key = DeriveKey(pass_phrase, salt, ops, mem);
  if (!key.ok()) return R::Error(key.error());

  unsigned char none[1] = {0};  // the key check seals the empty message
  // Checked before the body, so that a wrong pass phrase gets its own message. The stored tag
  // covers the first 24 bytes, and p + kCheckTag is where it lies.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
          none, nullptr, none, 0, p + kCheckTag, p, kParamsEnd, p + kCheckNonce,
          key->data()) != 0) {
    return R::Error("the pass phrase does not open the vault " + file.string());
  }
  // Cannot fall below kTag after the length test above, so the subtraction on the next line does
  // not wrap. A vault without clients is 108 bytes long: 20 sealed, 4 of them plain text, the
  // client count.
  size_t sealed = d.size() - kBodyStart;
  SecureBytes plain(sealed - kTag);
  if (!plain.ok()) return R::Error("out of secure memory");
  unsigned long long plain_len = 0;
  // The first 88 bytes are associated data, so a header or key check taken from another save makes
  // this fail even when the body itself is intact.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plain_len, nullptr, p + kBodyStart,
                                                 sealed, p, kBodyStart, p + kBodyNonce,
                                                 key->data()) != 0) {
    return R::Error("the vault file is damaged: " + file.string());
  }
  std::unique_ptr<Vault> vault(new Vault(file, std::move(*key), ops, mem));
  // DecodeBody copies what it needs, so `plain` can be wiped when this function returns.
  if (Status st = vault->DecodeBody(plain.view().substr(0, plain_len)); !st.ok()) {
    return R::Error(st.error());
  }
  return vault;
}

// While the key is underived this is a cheap comparison; afterwards each call costs a full
// Argon2id run. A derivation that fails counts as no match.
bool Vault::KeyMatches(std::string_view pass_phrase, std::string_view salt) const {
  if (key_.size() == 0) {
    // Same pass phrase and salt give the same key: no derivation needed.
    return salt == salt_ && pass_phrase.size() == pass_phrase_.size() &&
           (pass_phrase.empty() ||
            sodium_memcmp(pass_phrase.data(), pass_phrase_.data(), pass_phrase.size()) == 0);
  }
  auto key = DeriveKey(pass_phrase, salt, ops_limit_, mem_limit_);
  return key.ok() && key->Equals(key_);
}

Status Vault::EnsureKey() {
  if (key_.size() != 0) return Status::Ok();
  auto key = DeriveKey(pass_phrase_.view(), salt_, ops_limit_, mem_limit_);
  if (!key.ok()) return Status::Error(key.error());
  // The pass phrase and salt are dropped only once the key is in place. After a failed derivation
  // they are still there, and the next Save() can try again.
  key_ = std::move(*key);
  pass_phrase_ = SecureBytes();
  salt_.clear();
  return Status::Ok();
}

bool Vault::HasClient(const std::string& client) const { return clients_.count(client) != 0; }

void Vault::CreateClient(const std::string& client) { clients_.try_emplace(client); }

// The pointer leads into the map and stays valid until the record is removed or the vault
// destroyed; a later SaveRecord for the same key changes the value behind it.
Result<const SecureBytes*> Vault::GetRecord(const std::string& client,
                                            const std::string& key) const {
  auto c = clients_.find(client);
  if (c == clients_.end()) return Result<const SecureBytes*>::Error("client not found: " + client);
  auto r = c->second.find(key);
  return r == c->second.end() ? nullptr : &r->second;
}

Status Vault::SaveRecord(const std::string& client, const std::string& key,
                         std::string_view value) {
  auto c = clients_.find(client);
  if (c == clients_.end()) return Status::Error("client not found: " + client);
  // Copied before the map is touched, so running out of memory leaves the earlier value in place.
  SecureBytes copy = SecureBytes::CopyOf(value);
  if (!copy.ok()) return Status::Error("out of secure memory");
  c->second.insert_or_assign(key, std::move(copy));
  return Status::Ok();
}

Status Vault::RemoveRecord(const std::string& client, const std::string& key) {
  auto c = clients_.find(client);
  if (c == clients_.end()) return Status::Error("client not found: " + client);
  c->second.erase(key);
  return Status::Ok();
}

// Reads what EncodeBody writes, in the same order. `good` turns false at the first short read and
// stops both loops, so a false count costs no more than the bytes present. A repeated record key
// keeps its last value.
Status Vault::DecodeBody(std::string_view plain) {
  BodyReader in(plain);
  uint32_t clients = 0;
  bool good = in.U32(clients);
  for (uint32_t i = 0; good && i < clients; ++i) {
    std::string_view name;
    uint32_t records = 0;
    good = in.Bytes(name) && in.U32(records);
    Records& store = clients_[std::string(name)];
    for (uint32_t j = 0; good && j < records; ++j) {
      std::string_view key, value;
      good = in.Bytes(key) && in.Bytes(value);
      if (!good) break;
      SecureBytes copy = SecureBytes::CopyOf(value);
      // This return may leave clients_ partly filled; Open discards the vault on any error from
      // here.
      if (!copy.ok()) return Status::Error("out of secure memory");
      store.insert_or_assign(std::string(key), std::move(copy));
    }
  }
  // Bytes left over after the last record also count as damage.
  if (!good || !in.done()) {
    clients_.clear();
    return Status::Error("the vault file is damaged: " + file_.string());
  }
  return Status::Ok();
}

Result<SecureBytes> Vault::EncodeBody() const {
  // The size must be exact, because the writes below go through w without a bounds check. Client
  // "c" with record "k" of 3 bytes needs 4 + (8 + 1) + (8 + 1 + 3) = 25; each 8 is two u32 fields.
  size_t size = 4;
  for (const auto& [name, records] : clients_) {
    size += 8 + name.size();
    for (const auto& [key, value] : records) size += 8 + key.size() + value.size();
  }
  SecureBytes out(size);
  if (!out.ok()) return Result<SecureBytes>::Error("out of secure memory");
  uint8_t* w = out.data();
  auto put32 = [&w](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) *w++ = static_cast<uint8_t>(v >> shift);
  };
  auto put = [&](std::string_view bytes) {
    put32(static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(w, bytes.data(), bytes.size());
    w += bytes.size();
  };
  put32(static_cast<uint32_t>(clients_.size()));
  for (const auto& [name, records] : clients_) {
    put(name);
    put32(static_cast<uint32_t>(records.size()));
    for (const auto& [key, value] : records) {
      put(key);
      put(value.view());
    }
  }
  return out;
}

Status Vault::Save(const WriteFault& fault) {
  if (Status st = EnsureKey(); !st.ok()) return st;
  auto plain = EncodeBody();
  if (!plain.ok()) return Status::Error(plain.error());
  std::string out(kMagic, sizeof kMagic);
  PutU32(out, kFormatVersion);
  PutU32(out, ops_limit_);
  PutU64(out, mem_limit_);
  // Makes room for everything after the 24 header bytes: a 25-byte body gives 88 + 25 + 16 = 129.
  // The pointer below is taken afterwards, as resizing may move the storage.
  out.resize(kBodyStart + plain->size() + kTag);
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  // The key stays the same from save to save, so a nonce must not be used twice with it.
  randombytes_buf(p + kCheckNonce, kNonce);
  randombytes_buf(p + kBodyNonce, kNonce);
  unsigned char none[1] = {0};
  // The key check has to be written before the body is sealed: it lies within the 88 bytes that
  // the body authenticates.
  crypto_aead_xchacha20poly1305_ietf_encrypt_detached(none, p + kCheckTag, nullptr, none, 0,
                                                      p, kParamsEnd, nullptr, p + kCheckNonce,
                                                      key_.data());
  crypto_aead_xchacha20poly1305_ietf_encrypt(p + kBodyStart, nullptr, plain->data(), plain->size(),
                                             p, kBodyStart, nullptr, p + kBodyNonce, key_.data());
  return WriteFileAtomically(file_, out, 0600, fault);
}

}  // namespace corvalinde::vault
