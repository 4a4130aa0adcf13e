// Argument decoding for host commands: every failure names the key and the
// command, and is reported before the command's body runs.
#include "platform/bridge/args.h"

#include <limits>

namespace corvalinde::args {

namespace {

// The value at `key`, or null when it is missing or JSON null.
const json* Find(const Call& call, const char* key) {
  // Arguments that are not a JSON object hold no keys, so each lookup in them counts as missing.
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  // The pointer leads into call.args, so it is good only while the call lives and its arguments
  // stay unchanged.
  return it == call.args.end() || it->is_null() ? nullptr : &*it;
}

// T appears only in the return type and cannot be deduced, so callers spell it out, as in
// Missing<T>(call, key).
template <typename T>
Result<T> Missing(const Call& call, const char* key) {
  return Result<T>::Error(Invalid(call, key, "missing required key"));
}

// Parsed JSON holds a positive number as unsigned; a value built in C++ may hold it signed.
bool IsWhole(const json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0); }

// Shared by U8, U32 and U64; T sets the upper bound. For U8, 255 passes, while 256 is whole but
// above the maximum and gets the `expected` text.
template <typename T>
Result<T> Unsigned(const Call& call, const char* key, const char* expected) {
  const json* v = Find(call, key);
  if (v == nullptr) return Missing<T>(call, key);
  // IsWhole must come first: read as uint64_t, -1 would turn into 18446744073709551615, which the
  // range test for U64 would let through. A number with a fraction part, even 5.0, is stored as
  // floating point and fails IsWhole.
  if (!IsWhole(*v) || v->get<uint64_t>() > std::numeric_limits<T>::max()) {
    return Result<T>::Error(Invalid(call, key, expected));
  }
  return static_cast<T>(v->get<uint64_t>());
}

}  // namespace

std::string Invalid(const Call& call, const char* key, const std::string& why) {
  return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + why;
}

Result<std::string> Text(const Call& call, const char* key) {
  const json* v = Find(call, key);
  if (v == nullptr) return Missing<std::string>(call, key);
  if (!v->is_string()) return Result<std::string>::Error(Invalid(call, key, "expected a string"));
  return v->get<std::string>();
}

// Only an absent or null key gives the empty text; a present value of another type, such as 42,
// still fails in Text.
Result<std::string> OptionalText(const Call& call, const char* key) {
  if (Find(call, key) == nullptr) return std::string();
  return Text(call, key);
}

// An empty array is accepted and gives an empty list. One item of another type refuses the whole
// list, and the items gathered so far are dropped.
Result<std::vector<std::string>> TextList(const Call& call, const char* key) {
  using R = Result<std::vector<std::string>>;
  const json* v = Find(call, key);
  if (v == nullptr) return Missing<std::vector<std::string>>(call, key);
  if (!v->is_array()) return R::Error(Invalid(call, key, "expected a list of strings"));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) return R::Error(Invalid(call, key, "expected a list of strings"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<uint32_t> U32(const Call& call, const char* key) {
  return Unsigned<uint32_t>(call, key, "expected an unsigned 32-bit integer");
}
Result<uint8_t> U8(const Call& call, const char* key) {
  return Unsigned<uint8_t>(call, key, "expected an unsigned 8-bit integer");
}

Result<uint64_t> U64(const Call& call, const char* key) {
  return Unsigned<uint64_t>(call, key, "expected an unsigned 64-bit integer");
}

// No range test is needed here: the parser stores an integer too large for 64 bits as floating
// point, which IsWhole refuses.
Result<std::vector<uint64_t>> U64List(const Call& call, const char* key) {
  using R = Result<std::vector<uint64_t>>;
  const json* v = Find(call, key);
  if (v == nullptr) return Missing<std::vector<uint64_t>>(call, key);
  if (!v->is_array()) return R::Error(Invalid(call, key, "expected a list of unsigned integers"));
  std::vector<uint64_t> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!IsWhole(item)) return R::Error(Invalid(call, key, "expected a list of unsigned integers"));
    out.push_back(item.get<uint64_t>());
  }
  return out;
}

// Nothing is converted: 0, 1 and "true" are errors, not booleans.
Result<bool> OptionalBool(const Call& call, const char* key, bool fallback) {
  const json* v = Find(call, key);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) return Result<bool>::Error(Invalid(call, key, "expected a boolean"));
  return v->get<bool>();
}

// The fallback is returned unchecked; a present value must pass the same tests as in U64.
Result<uint64_t> OptionalU64(const Call& call, const char* key, uint64_t fallback) {
  if (Find(call, key) == nullptr) return fallback;
  return U64(call, key);
}

}  // namespace corvalinde::args
