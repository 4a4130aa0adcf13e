// Argument decoding for host commands.
//
// Each getter reads one key of a call's JSON object and rejects a missing key
// (or null) or a value of the wrong JSON type before the body runs, with a
// text naming the key and the command:
//   invalid args `value` for command `keyring_set_refresh`: missing required key
//   invalid args `path` for command `plugin:fs|read_file`: expected a string
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bridge/call.h"
#include "platform/common/result.h"

namespace corvalinde::args {

// The refusal text for `key` of `call`, for checks made outside this module.
std::string Invalid(const Call& call, const char* key, const std::string& why);

Result<std::string> Text(const Call& call, const char* key);
// Like Text, but "" when the key is missing or null.
Result<std::string> OptionalText(const Call& call, const char* key);
Result<std::vector<std::string>> TextList(const Call& call, const char* key);
// Unsigned integers: a negative, fractional or too large number is refused.
Result<uint32_t> U32(const Call& call, const char* key);
Result<uint8_t> U8(const Call& call, const char* key);
Result<uint64_t> U64(const Call& call, const char* key);
Result<std::vector<uint64_t>> U64List(const Call& call, const char* key);
// Optional variants give `fallback` when the key is missing or null.
Result<bool> OptionalBool(const Call& call, const char* key, bool fallback);
Result<uint64_t> OptionalU64(const Call& call, const char* key, uint64_t fallback);

}  // namespace corvalinde::args
