// Writing a whole buffer to a file opened with the caller's flags.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/common/result.h"

namespace corvalinde {

// Opens `path` with O_WRONLY | `flags` | O_CLOEXEC (and `mode` when created),
// writes all of `bytes` (retrying short and interrupted writes) and closes it.
// On error the text is the system's message; a partly written file is left.
Status WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, int flags, mode_t mode);

}  // namespace corvalinde
