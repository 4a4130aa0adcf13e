// Where an account database file lies, and its folder made ready.
//
// The page names the file by its path relative to the application data
// folder ("accounts/u42/corvalinde-desktop-u42.db"), which is also the folder
// on which the SQL service resolves "sqlite:" + that path.
//
//   auto path = ResolveAccountDbPath(app_data, "accounts/u42/x.db");
//   if (!path.ok()) return Reply::Error(path.error());
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/common/result.h"

namespace corvalinde {

// The application data folder joined with `relative`. A path whose
// "/"-separated segments are not all plain names is refused ("invalid
// relativeDbPath: <path>"): an absolute path or ".." would leave the folder,
// and ".", a doubled "/" or a trailing "/" would name the same file in
// another spelling (or a folder named like the file). The empty path names
// the folder itself.
Result<std::filesystem::path> ResolveAccountDbPath(const std::filesystem::path& app_data,
                                                   const std::string& relative);

// Creates the parent folders of the database file, then each of
// `subfolders` (paths relative to the file's folder, created with their
// parents) inside it; existing ones are fine. Below `app_data` no link is
// followed: one on the way fails with "Not a directory". Answers the file's
// absolute path as text. A subfolder that is not made of plain names is refused
// ("invalid subfolder: <path>") before anything is created; otherwise fails
// with the system's error text.
Result<std::string> EnsureAccountDbDirs(const std::filesystem::path& app_data,
                                        const std::string& relative,
                                        const std::vector<std::string>& subfolders = {});

}  // namespace corvalinde
