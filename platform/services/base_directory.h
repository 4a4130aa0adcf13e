// The named base folders that operations accept ("baseDir", "directory").
//
// "AppData" and "AppConfig" are both the application data folder; the user
// interface gives every account file relative to it.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/common/result.h"
#include "platform/services/host_environment.h"

namespace corvalinde {

// The folder named `name`; "unknown base directory: <name>" otherwise.
Result<std::filesystem::path> BaseDirectory(const HostEnvironment& env, std::string_view name);

}  // namespace corvalinde
