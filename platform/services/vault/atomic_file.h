// Atomic replacement of a small file: the old contents or the new ones, never
// a mix, also across a crash or power loss.
//
// The data goes to a temporary file in the same folder, which is flushed to
// disk (fsync), renamed over the target, and then the folder itself is
// flushed so that the rename is durable.
//
//   if (auto st = WriteFileAtomically(path, bytes); !st.ok()) return st;
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/common/result.h"

namespace corvalinde::vault {

// A step of the write, for tests that inject failures.
enum class WriteStep { kCreateTemp, kWrite, kSyncFile, kRename, kSyncFolder };

// Called before each step; a non-ok status makes that step fail with it.
using WriteFault = std::function<Status(WriteStep)>;

// Replaces `path` with `data` (mode 0600). On any failure the earlier file is
// left as it was, the temporary file is removed and the error names the step.
// Thread-safe for different paths; callers serialise writes to one path.
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view data,
                           const WriteFault& fault = nullptr);

}  // namespace corvalinde::vault
