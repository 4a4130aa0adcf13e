/*
 * Keeps window states in one JSON file, as an object with an entry for each window label. Loading
 * takes an entry only when all its fields are present, of the right type and in range; otherwise
 * the caller gets nothing. Saving reads the whole file again, replaces one entry and writes
 * everything back atomically. The overloads without a path find the file through the folders
 * module and use the default label.
 */
#include "platform/services/window_state/window_state.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/common/atomic_file.h"
#include "platform/folders/folders.h"

namespace corvalinde {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr int kMaxCoordinate = 1'000'000;  // beyond any screen: a damaged value

// The file's JSON object, or an empty object when missing or unreadable.
json ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return json::object();
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, bad JSON gives a discarded value, which is not an object, so it ends as
  // an empty object like a missing file.
  json parsed = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  return parsed.is_object() ? parsed : json::object();
}

// The range is checked in 64 bits before narrowing: 99999999999 is refused as above 1,000,000
// instead of wrapping to some other int. On failure *out is left alone.
bool ReadInt(const json& entry, const char* key, int min, int* out) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return false;
  const int64_t value = it->get<int64_t>();
  if (value < min || value > kMaxCoordinate) return false;
  *out = static_cast<int>(value);
  return true;
}

// Accepts only true or false; a 1 is refused.
bool ReadBool(const json& entry, const char* key, bool* out) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_boolean()) return false;
  *out = it->get<bool>();
  return true;
}

}  // namespace

std::optional<WindowState> LoadWindowState(const fs::path& file, const std::string& label) {
  const json all = ReadAll(file);
  auto entry = all.find(label);
  if (entry == all.end() || !entry->is_object()) return std::nullopt;
  WindowState state;
  // The sizes start at 1, while positions may be negative, as on a screen left of or above the
  // main one. The first bad field ends the chain, and the partly filled state is dropped.
  const bool ok = ReadInt(*entry, "width", 1, &state.width) && ReadInt(*entry, "height", 1, &state.height) &&
                  ReadInt(*entry, "x", -kMaxCoordinate, &state.x) && ReadInt(*entry, "y", -kMaxCoordinate, &state.y) &&
                  ReadBool(*entry, "maximized", &state.maximized) && ReadBool(*entry, "visible", &state.visible) &&
                  ReadBool(*entry, "decorated", &state.decorated) && ReadBool(*entry, "fullscreen", &state.fullscreen);
  if (!ok) return std::nullopt;
  return state;
}

std::optional<WindowState> LoadWindowState() {
  auto file = folders::WindowStateFile();
  if (!file.ok()) return std::nullopt;
  return LoadWindowState(*file);
}

Status SaveWindowState(const fs::path& file, const WindowState& state, const std::string& label) {
  // Starting from the present content keeps the other labels. A corrupt file reads as an empty
  // object, so this save replaces it with a good one.
  json all = ReadAll(file);
  all[label] = {{"width", state.width},         {"height", state.height},       {"x", state.x},
                {"y", state.y},                 {"maximized", state.maximized}, {"visible", state.visible},
                {"decorated", state.decorated}, {"fullscreen", state.fullscreen}};
  std::error_code ec;
  // An existing folder is not an error.
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Status::Error(ec.message());
  // The replace handler swaps invalid UTF-8 in a string for a replacement character; the default
  // one would throw.
  return WriteFileAtomically(file, all.dump(2, ' ', false, json::error_handler_t::replace), 0666);
}

Status SaveWindowState(const WindowState& state) {
  auto file = folders::WindowStateFile();
  if (!file.ok()) return Status::Error(file.error());
  return SaveWindowState(*file, state);
}

}  // namespace corvalinde
