// The salt file "salt.txt" of the local application-data folder.
//
// The vault key is derived from the caller's pass phrase and this salt. The
// file holds 32 random bytes, made the first time a vault is opened on this
// account. It is created exactly once, even when several threads or
// processes open a vault at the same moment: each candidate is written to a
// temporary file and published with link(2), which fails when the file is
// already there; the loser reads the winner's salt.
#pragma once

#include <filesystem>
#include <string>

#include "platform/common/result.h"

namespace corvalinde::vault {

inline constexpr const char* kSaltFileName = "salt.txt";
inline constexpr size_t kNewSaltBytes = 32;

// Reads `folder`/salt.txt, creating the folder (0700) and the file (random
// bytes, 0600) when missing. Fails when the folder cannot be made, the file
// cannot be read or written, or it exists but is empty.
Result<std::string> LoadOrCreateSalt(const std::filesystem::path& folder);

}  // namespace corvalinde::vault
