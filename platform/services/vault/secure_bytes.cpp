// Guarded, wiped byte buffers on top of sodium_malloc / sodium_free.
#include "platform/services/vault/secure_bytes.h"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace corvalinde::vault {

namespace {
// sodium_malloc needs sodium_init; calling it again is cheap and safe.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}
}  // namespace

// An empty request leaves data_ null and size_ 0, which ok() accepts.
SecureBytes::SecureBytes(size_t size) : size_(size) {
  if (size == 0 || !SodiumReady()) {
    if (size != 0) size_ = 0;
    return;
  }
  data_ = static_cast<uint8_t*>(sodium_malloc(size));
  if (data_ == nullptr) {
    size_ = size;  // ok() reports the failure
    return;
  }
  sodium_memzero(data_, size);
}

// Empty input copies nothing and gives an ok() empty buffer. A failed allocation also skips the
// copy, so callers check ok() before using the result.
SecureBytes SecureBytes::CopyOf(std::string_view bytes) {
  SecureBytes out(bytes.size());
  if (out.data_ != nullptr) std::memcpy(out.data_, bytes.data(), bytes.size());
  return out;
}

SecureBytes::~SecureBytes() { Free(); }

// The source is left null with size 0, so its destructor frees nothing.
SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
  // Without this test a self-move would free the block it is about to keep.
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// Both buffers must be ok(). Lengths are compared first because sodium_memcmp takes one length for
// both sides; only the contents are compared in constant time.
bool SecureBytes::Equals(const SecureBytes& other) const {
  if (size_ != other.size_) return false;
  if (size_ == 0) return true;
  return sodium_memcmp(data_, other.data_, size_) == 0;
}

void SecureBytes::Free() {
  if (data_ != nullptr) sodium_free(data_);  // wipes before releasing
  data_ = nullptr;
  size_ = 0;
}

}  // namespace corvalinde::vault
