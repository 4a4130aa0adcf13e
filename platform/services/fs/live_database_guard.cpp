// The check of the file service's paths against the held database files.
#include "platform/services/fs/live_database_guard.h"

#include <string>
#include <string_view>

#include "platform/bridge/canonical_path.h"
#include "platform/services/base_directory.h"
#include "platform/services/live_databases.h"

namespace corvalinde::fs_ops {

namespace fs = std::filesystem;

namespace {

// The text at `key` of `args`, with the base folder named by
// args.options.`base_key`, made absolute; nullopt when it cannot be.
std::optional<fs::path> Absolute(const HostEnvironment& env, const json& args, const char* key, const char* base_key) {
  // `args` is the whole call or one entry of "copies". The base folder's name is looked up in that
  // object's own "options", so two entries of "copies" can have different bases.
  const auto text = args.find(key);
  if (text == args.end() || !text->is_string()) return std::nullopt;
  fs::path path(text->get<std::string>());
  const auto options = args.find("options");
  if (options != args.end() && options->is_object()) {
    const auto base_name = options->find(base_key);
    if (base_name != options->end() && base_name->is_string()) {
      auto base = BaseDirectory(env, base_name->get<std::string>());
      if (!base.ok()) return std::nullopt;
      // Joining an absolute path drops the base: "/x" stays "/x". An empty path stands for the
      // base itself, and joining it would only add a trailing separator.
      path = path.empty() ? *base : *base / path;
    }
  }
  return path;
}

bool Touches(const fs::path& path, bool with_folders) {
  auto real = CanonicalPath(path);
  if (!real.ok()) return false;
  return with_folders ? LiveDatabases::HoldsLiveFile(*real) : LiveDatabases::IsLiveFile(*real);
}

}  // namespace

std::optional<Reply> RefuseLiveDatabaseFiles(const HostEnvironment& env, const Call& call) {
  const std::string_view command = call.command;
  // For "fs|remove" the bar is at 2, so the text from 3 on is "remove". Without a bar, npos + 1
  // wraps to 0 and the whole command is taken as the operation.
  const std::string_view operation = command.substr(command.find('|') + 1);
  // Asking about a file opens it at most with O_PATH (or not at all), whose
  // closing leaves the locks alone.
  if (operation == "exists" || operation == "stat" || operation == "file_sizes") return std::nullopt;
  // Removing or renaming a folder takes the files below it along, so these two need the wider
  // test.
  const bool with_folders = operation == "remove" || operation == "rename";
  std::optional<Reply> refused;
  // The first match wins: once `refused` is set, later checks return at once. An absent key makes
  // Absolute() give nullopt and so passes.
  const auto check = [&](const json& args, const char* key, const char* base_key) {
    if (refused) return;
    if (auto path = Absolute(env, args, key, base_key); path && Touches(*path, with_folders)) {
      refused = Reply::Error("forbidden path: " + path->string());
    }
  };
  check(call.args, "path", "baseDir");
  check(call.args, "fromPath", "fromPathBaseDir");
  check(call.args, "toPath", "toPathBaseDir");
  check(call.args, "oldPath", "oldPathBaseDir");
  check(call.args, "newPath", "newPathBaseDir");
  if (const auto copies = call.args.find("copies"); copies != call.args.end() && copies->is_array()) {
    for (const json& copy : *copies) {
      if (!copy.is_object()) continue;
      check(copy, "fromPath", "fromPathBaseDir");
      check(copy, "toPath", "toPathBaseDir");
    }
  }
  if (const auto paths = call.args.find("paths"); paths != call.args.end() && paths->is_array()) {
    for (const json& path : *paths) {
      if (!path.is_string()) continue;
      // Each string is wrapped as an object with a "path" beside the call's own options, so
      // Absolute() resolves it like a single path.
      json one = {{"path", path}};
      if (const auto options = call.args.find("options"); options != call.args.end()) one["options"] = *options;
      check(one, "path", "baseDir");
    }
  }
  return refused;
}

}  // namespace corvalinde::fs_ops
