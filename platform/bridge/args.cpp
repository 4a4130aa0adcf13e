// Argument decoding for host commands: every failure names the key and the
// command, and is reported before the command's body runs.
#include "platform/bridge/args.h"

#include <limits>

namespace corvalinde::args {

namespace {

std::string ArgError(const Call& call, const char* key, const std::string& why) {
  return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + why;
}

const char* TypeName(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::number_float: return "floating point";
    case json::value_t::number_integer: return "integer";
    case json::value_t::number_unsigned: return "integer";
    default: return "value";
  }
}

const json* Find(const Call& call, const char* key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

template <typename T>
Result<T> Unsigned(const Call& call, const char* key, const char* type_name) {
  const json* v = Find(call, key);
  if (v == nullptr) return Result<T>::Error(ArgError(call, key, "command " + call.command + " missing required key " + key));
  const std::string expected = std::string("expected ") + type_name;
  if (v->is_number_unsigned()) {
    const auto n = v->get<uint64_t>();
    if (n > std::numeric_limits<T>::max()) {
      return Result<T>::Error(ArgError(call, key, "invalid value: integer `" + std::to_string(n) + "`, " + expected));
    }
    return static_cast<T>(n);
  }
  if (v->is_number_integer()) {
    const auto n = v->get<int64_t>();
    if (n >= 0 && static_cast<uint64_t>(n) <= std::numeric_limits<T>::max()) return static_cast<T>(n);
    return Result<T>::Error(ArgError(call, key, "invalid value: integer `" + std::to_string(n) + "`, " + expected));
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (d >= 0 && d <= static_cast<double>(std::numeric_limits<T>::max()) && d == static_cast<double>(static_cast<T>(d))) {
      return static_cast<T>(d);
    }
    return Result<T>::Error(ArgError(call, key, "invalid type: floating point `" + v->dump() + "`, " + expected));
  }
  return Result<T>::Error(ArgError(call, key, std::string("invalid type: ") + TypeName(*v) + ", " + expected));
}

}  // namespace

Result<std::string> Text(const Call& call, const char* key) {
  const json* v = Find(call, key);
  if (v == nullptr) return Result<std::string>::Error(ArgError(call, key, "command " + call.command + " missing required key " + key));
  if (!v->is_string()) {
    return Result<std::string>::Error(ArgError(call, key, std::string("invalid type: ") + TypeName(*v) + ", expected a string"));
  }
  return v->get<std::string>();
}

Result<std::vector<std::string>> TextList(const Call& call, const char* key) {
  using R = Result<std::vector<std::string>>;
  const json* v = Find(call, key);
  if (v == nullptr) return R::Error(ArgError(call, key, "command " + call.command + " missing required key " + key));
  if (!v->is_array()) return R::Error(ArgError(call, key, std::string("invalid type: ") + TypeName(*v) + ", expected a sequence"));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) {
      return R::Error(ArgError(call, key, std::string("invalid type: ") + TypeName(item) + ", expected a string"));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<uint32_t> U32(const Call& call, const char* key) { return Unsigned<uint32_t>(call, key, "u32"); }
Result<uint8_t> U8(const Call& call, const char* key) { return Unsigned<uint8_t>(call, key, "u8"); }

Result<bool> OptionalBool(const Call& call, const char* key, bool fallback) {
  const json* v = Find(call, key);
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_boolean()) return Result<bool>::Error(ArgError(call, key, std::string("invalid type: ") + TypeName(*v) + ", expected a boolean"));
  return v->get<bool>();
}

}  // namespace corvalinde::args
