/*
 * Builds path texts by joining parts with the filesystem library and passing the result through
 * Tidy, so both operations answer in the same form.
 */
#include <filesystem>

#include "platform/bridge/args.h"
#include "platform/services/base_directory.h"
#include "platform/services/path/path_service.h"

namespace corvalinde::path_ops {

namespace fs = std::filesystem;

namespace {

// Lexical normal form without a trailing "/" (except for "/" itself).
std::string Tidy(const fs::path& p) {
  // Normalizing keeps a final "/": "/data/app/" stays as it is, and the loop below strips it. The
  // size check saves "/" from becoming empty.
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

Reply Join(const Call& call) {
  auto parts = args::TextList(call, "paths");
  if (!parts.ok()) return Reply::Error(parts.error());
  fs::path joined;
  for (const auto& part : *parts) joined /= part;
  return Reply::Json(Tidy(joined));
}

Reply ResolveDirectory(const HostEnvironment& env, const Call& call) {
  auto directory = args::Text(call, "directory");
  if (!directory.ok()) return Reply::Error(directory.error());
  auto folder = BaseDirectory(env, *directory);
  if (!folder.ok()) return Reply::Error(folder.error());
  auto path = args::OptionalText(call, "path");
  if (!path.ok()) return Reply::Error(path.error());
  // An absolute `path` replaces the folder, as in Join. Joining an empty text would leave a final
  // "/", which Tidy removes.
  return Reply::Json(Tidy(*folder / *path));
}

}  // namespace corvalinde::path_ops
