// Replacing a file's content so that a failure leaves the earlier file whole.
//
// The new content goes to a fresh temporary file in the same folder, is
// flushed to disk, and then renamed over the target in one step. A reader
// sees the old file or the new one, never a part; a crash or a full disk
// leaves the old file in place (and at worst a stray temporary file).
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/common/result.h"

namespace corvalinde {

// Writes `bytes` as the new content of `target`. On error the text is the
// system's message ("No space left on device") and `target` is unchanged.
Status WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Copies the file `from` over `to` the same way. Reads `from` as it goes, so
// large files are not held in memory.
Status CopyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvalinde
