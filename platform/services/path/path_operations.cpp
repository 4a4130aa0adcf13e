#include <filesystem>

#include "platform/bridge/args.h"
#include "platform/services/base_directory.h"
#include "platform/services/operation_args.h"
#include "platform/services/path/path_service.h"

namespace corvalinde::path_ops {

namespace fs = std::filesystem;

namespace {

// Lexical normal form without a trailing "/" (except for "/" itself).
std::string Tidy(const fs::path& p) {
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

Reply Join(const Call& call) {
  auto it = call.args.find("paths");
  if (it == call.args.end() || !it->is_array()) {
    return Reply::Error("invalid args `paths` for command `" + call.command + "`: expected a list of strings");
  }
  fs::path joined;
  for (const auto& part : *it) {
    if (!part.is_string()) {
      return Reply::Error("invalid args `paths` for command `" + call.command + "`: expected a list of strings");
    }
    joined /= part.get<std::string>();
  }
  return Reply::Json(Tidy(joined));
}

Reply ResolveDirectory(const HostEnvironment& env, const Call& call) {
  auto directory = args::Text(call, "directory");
  if (!directory.ok()) return Reply::Error(directory.error());
  auto folder = BaseDirectory(env, *directory);
  if (!folder.ok()) return Reply::Error(folder.error());
  fs::path result = *folder;
  if (auto it = call.args.find("path"); it != call.args.end() && !it->is_null()) {
    if (!it->is_string()) return Reply::Error("invalid args `path` for command `" + call.command + "`: expected a string");
    result /= it->get<std::string>();
  }
  return Reply::Json(Tidy(result));
}

}  // namespace corvalinde::path_ops
