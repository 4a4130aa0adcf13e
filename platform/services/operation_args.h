// Argument decoding for platform operations.
//
// Operations take their main values at the top level of the call's JSON
// object ({"path": ...}, read with platform/bridge/args.h) and their settings
// in an optional "options" object ({"options": {"baseDir": "AppConfig",
// "recursive": true}}), read here. A value of the wrong JSON type is refused
// before the operation runs, in the same words as args.h.
#pragma once

#include <optional>
#include <string>

#include "platform/bridge/call.h"
#include "platform/common/result.h"

namespace corvalinde::op_args {

// "options".`key` as text; nullopt when "options" or the key is missing or null.
Result<std::optional<std::string>> OptionText(const Call& call, const char* key);
// "options".`key` as a boolean; `fallback` when missing or null.
Result<bool> OptionBool(const Call& call, const char* key, bool fallback);
// The "options" object itself; an empty object when missing or null.
Result<json> Options(const Call& call);

}  // namespace corvalinde::op_args
