/*
 * Maps a base folder name to the environment's data folder; matching is exact, so "appdata" is an
 * error.
 */
#include "platform/services/base_directory.h"

#include <string>

namespace corvalinde {

Result<std::filesystem::path> BaseDirectory(const HostEnvironment& env, std::string_view name) {
  if (name == "AppData" || name == "AppConfig") return env.app_data;
  return Result<std::filesystem::path>::Error("unknown base directory: " + std::string(name));
}

}  // namespace corvalinde
