// The schema repair of an existing account database (command
// repair_sync_cloud_schema), on a connection of its own.
//
// It adds the business columns of kColumnAdditions and the two sync columns
// of kSyncTables where a table lacks them, creates observation_subcategories
// and the sync bookkeeping tables when missing, and rebuilds observations
// when its meeting_id is still declared NOT NULL (orphaned meeting ids become
// NULL). Every step is a no-op on a repaired file. A file that the page has
// marked complete (user_version = schema cookie * 1000 + the last version,
// the cookie unchanged since) is only read: there is nothing to repair. It may run while the
// page's own connection has the file open: BEGIN IMMEDIATE then waits for the
// write lock up to the busy timeout.
//
//   auto answer = RunSchemaRepair(app_data, "accounts/u42/corvalinde-desktop-u42.db");
//   // answer: the absolute path, or "skip:new:" + path when no file exists.
//
// Thread: any (a worker task); it shares nothing with other calls.
#pragma once

#include <filesystem>
#include <string>

#include "platform/common/result.h"

namespace corvalinde::sync_schema {

// How long a statement waits for another connection's lock.
inline constexpr int kBusyTimeoutMs = 5000;

// Runs the repair; answers the absolute database path, or "skip:new:" + path
// when the file does not exist (nothing is created but its parent folders).
// Fails with the file system's or SQLite's error text.
Result<std::string> RunSchemaRepair(const std::filesystem::path& app_data,
                                    const std::string& relative_db_path);

}  // namespace corvalinde::sync_schema
