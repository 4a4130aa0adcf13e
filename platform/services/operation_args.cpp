#include "platform/services/operation_args.h"

namespace corvalinde::op_args {

namespace {

std::string Invalid(const Call& call, const std::string& key, const std::string& why) {
  return "invalid args `" + key + "` for command `" + call.command + "`: " + why;
}

// The value at `key` of `object`, or null when absent.
const json* Find(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> Text(const Call& call, const char* key) {
  const json* value = Find(call.args, key);
  if (!value || value->is_null()) return Result<std::string>::Error(Invalid(call, key, "missing required key"));
  if (!value->is_string()) return Result<std::string>::Error(Invalid(call, key, "expected a string"));
  return value->get<std::string>();
}

Result<uint32_t> U32(const Call& call, const char* key) {
  const json* value = Find(call.args, key);
  if (!value || value->is_null()) return Result<uint32_t>::Error(Invalid(call, key, "missing required key"));
  // Parsed JSON holds a positive number as unsigned, a built one may hold it signed.
  bool whole = value->is_number_unsigned() || (value->is_number_integer() && value->get<int64_t>() >= 0);
  if (!whole || value->get<uint64_t>() > UINT32_MAX) {
    return Result<uint32_t>::Error(Invalid(call, key, "expected an unsigned 32-bit integer"));
  }
  return static_cast<uint32_t>(value->get<uint64_t>());
}

Result<json> Options(const Call& call) {
  const json* options = Find(call.args, "options");
  if (!options || options->is_null()) return json::object();
  if (!options->is_object()) return Result<json>::Error(Invalid(call, "options", "expected an object"));
  return *options;
}

Result<std::optional<std::string>> OptionText(const Call& call, const char* key) {
  using R = Result<std::optional<std::string>>;
  auto options = Options(call);
  if (!options.ok()) return R::Error(options.error());
  const json* value = Find(*options, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return R::Error(Invalid(call, key, "expected a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> OptionBool(const Call& call, const char* key, bool fallback) {
  auto options = Options(call);
  if (!options.ok()) return Result<bool>::Error(options.error());
  const json* value = Find(*options, key);
  if (!value || value->is_null()) return fallback;
  if (!value->is_boolean()) return Result<bool>::Error(Invalid(call, key, "expected a boolean"));
  return value->get<bool>();
}

}  // namespace corvalinde::op_args
