// Argument decoding for platform operations.
//
// Operations take their main values at the top level of the call's JSON
// object ({"path": ...}) and their settings in an optional "options" object
// ({"options": {"baseDir": "AppConfig", "recursive": true}}). A missing value
// or one of the wrong JSON type is refused before the operation runs:
//   invalid args `path` for command `plugin:fs|read_file`: missing required key
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/bridge/call.h"
#include "platform/common/result.h"

namespace corvalinde::op_args {

// A required text at the top level.
Result<std::string> Text(const Call& call, const char* key);
// A required unsigned 32-bit integer at the top level (resource ids).
Result<uint32_t> U32(const Call& call, const char* key);
// "options".`key` as text; nullopt when "options" or the key is missing or null.
Result<std::optional<std::string>> OptionText(const Call& call, const char* key);
// "options".`key` as a boolean; `fallback` when missing or null.
Result<bool> OptionBool(const Call& call, const char* key, bool fallback);
// The "options" object itself; an empty object when missing or null.
Result<json> Options(const Call& call);

}  // namespace corvalinde::op_args
