/*
 * Reads typed settings from a call's optional "options" object. OptionText and OptionBool both
 * start from Options, so a malformed "options" gives the same error whichever setting is asked
 * for; they then look up their key and check its JSON type.
 */
#include "platform/services/operation_args.h"

#include "platform/bridge/args.h"

namespace corvalinde::op_args {

namespace {

// The value at `key` of `object`, or null when absent.
const json* Find(const json& object, const char* key) {
  // Arguments that are not an object count as having no such key, so they lead to the defaults
  // rather than to an error.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // Points into `object`, so it is valid only while that object lives; callers keep the result of
  // Options in a local for this reason.
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

Result<json> Options(const Call& call) {
  const json* options = Find(call.args, "options");
  if (!options || options->is_null()) return json::object();
  if (!options->is_object()) return Result<json>::Error(args::Invalid(call, "options", "expected an object"));
  return *options;
}

Result<std::optional<std::string>> OptionText(const Call& call, const char* key) {
  using R = Result<std::optional<std::string>>;
  auto options = Options(call);
  if (!options.ok()) return R::Error(options.error());
  const json* value = Find(*options, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return R::Error(args::Invalid(call, key, "expected a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> OptionBool(const Call& call, const char* key, bool fallback) {
  auto options = Options(call);
  if (!options.ok()) return Result<bool>::Error(options.error());
  const json* value = Find(*options, key);
  if (!value || value->is_null()) return fallback;
  // Nothing is converted: 1 or "true" is refused, not read as true.
  if (!value->is_boolean()) return Result<bool>::Error(args::Invalid(call, key, "expected a boolean"));
  return value->get<bool>();
}

}  // namespace corvalinde::op_args
