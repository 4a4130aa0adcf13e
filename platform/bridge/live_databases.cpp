// The process-wide count of database files held open by the SQL service.
#include "platform/bridge/live_databases.h"

#include <array>
#include <map>
#include <mutex>
#include <string>

#include "platform/bridge/canonical_path.h"

namespace corvalinde::LiveDatabases {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 4> kSuffixes = {"", "-wal", "-shm", "-journal"};

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<fs::path, int>& Held() {
  static std::map<fs::path, int> held;
  return held;
}

// Whether `path` is `db` or one of its companions, or (with `below`) a
// folder above it.
bool Touches(const fs::path& db, const fs::path& path, bool below) {
  for (const char* suffix : kSuffixes) {
    if (path == fs::path(db.string() + suffix)) return true;
  }
  return below && IsSameOrBelow(db, path);
}

bool AnyHeld(const fs::path& path, bool below) {
  std::lock_guard lock(Mutex());
  for (const auto& [db, count] : Held()) {
    if (Touches(db, path, below)) return true;
  }
  return false;
}

}  // namespace

void Mark(const fs::path& db) {
  std::lock_guard lock(Mutex());
  ++Held()[db];
}

void Unmark(const fs::path& db) {
  std::lock_guard lock(Mutex());
  auto it = Held().find(db);
  if (it != Held().end() && --it->second <= 0) Held().erase(it);
}

bool IsLiveFile(const fs::path& path) { return AnyHeld(path, false); }

bool HoldsLiveFile(const fs::path& folder) { return AnyHeld(folder, true); }

bool IsCompanionFile(const fs::path& path) {
  const std::string name = path.filename().string();
  for (const char* suffix : kSuffixes) {
    if (*suffix != '\0' && name.ends_with(suffix)) return true;
  }
  return false;
}

}  // namespace corvalinde::LiveDatabases
