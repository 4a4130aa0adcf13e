// SecureBytes: a byte buffer in libsodium's guarded memory, wiped when freed.
//
// Used for the vault key, the serialised plain text of a vault and every
// record value while the vault holds it. The memory is allocated with
// sodium_malloc (guard pages, locked against swapping where the system
// allows) and sodium_free wipes it before releasing it.
//
//   SecureBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
//   if (!key.ok()) return Status::Error("out of secure memory");
//   crypto_pwhash(key.data(), key.size(), ...);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalinde::vault {

class SecureBytes {
 public:
  SecureBytes() = default;
  // Allocates `size` zeroed bytes; ok() is false when the allocation failed.
  explicit SecureBytes(size_t size);
  // Copies `bytes` into guarded memory.
  static SecureBytes CopyOf(std::string_view bytes);
  ~SecureBytes();
  SecureBytes(SecureBytes&& other) noexcept;
  SecureBytes& operator=(SecureBytes&& other) noexcept;
  SecureBytes(const SecureBytes&) = delete;
  SecureBytes& operator=(const SecureBytes&) = delete;

  bool ok() const { return data_ != nullptr || size_ == 0; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(data_), size_};
  }
  // Constant-time equality of contents.
  bool Equals(const SecureBytes& other) const;

 private:
  void Free();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace corvalinde::vault
