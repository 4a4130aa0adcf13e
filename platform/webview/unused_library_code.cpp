// Library code given back to the system (see unused_library_code.h).
#include "platform/webview/unused_library_code.h"

#include <sys/mman.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace corvalinde {

namespace {

// Reads a hexadecimal or decimal number at the start of `text`; advances past it.
bool ReadNumber(std::string_view& text, std::uintptr_t& out, int base) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  if (ec != std::errc() || end == text.data()) return false;
  text.remove_prefix(end - text.data());
  return true;
}

// The value of a field line such as "Rss:   34700 kB", in bytes.
std::optional<std::size_t> FieldBytes(std::string_view line, std::string_view name) {
  if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  line.remove_prefix(name.size() + 1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  std::uintptr_t kb = 0;
  if (!ReadNumber(line, kb, 10)) return std::nullopt;
  return kb * 1024;
}

// True for a mapping's first line ("start-end ..."); its fields follow, each
// on a line of its own ("Rss:  12 kB").
bool StartsMapping(std::string_view line) {
  std::uintptr_t start = 0;
  return ReadNumber(line, start, 16) && line.starts_with('-');
}

// A mapping's first line: "start-end perms offset dev inode path". Gives the
// mapping when it is droppable code of a library whose file name starts with
// `prefix`.
std::optional<CodeMapping> CodeOfLibrary(std::string_view line, std::string_view prefix) {
  CodeMapping mapping;
  if (!ReadNumber(line, mapping.start, 16) || !line.starts_with('-')) return std::nullopt;
  line.remove_prefix(1);
  if (!ReadNumber(line, mapping.end, 16) || !line.starts_with(' ') || line.size() < 5) return std::nullopt;
  const std::string_view perms = line.substr(1, 4);
  // Executable, private, never writable: its pages are the file's unless copied on write.
  if (perms[1] != '-' || perms[2] != 'x' || perms[3] != 'p') return std::nullopt;
  const std::size_t path_at = line.find('/');
  if (path_at == std::string_view::npos) return std::nullopt;
  const std::string_view path = line.substr(path_at);
  if (!path.substr(path.rfind('/') + 1).starts_with(prefix)) return std::nullopt;
  return mapping;
}

}  // namespace

std::vector<CodeMapping> LibraryCodeToRelease(std::string_view smaps, std::string_view file_name_prefix) {
  std::vector<CodeMapping> found;
  std::optional<CodeMapping> current;  // the library mapping whose fields follow
  bool nothing_copied = false;         // its "Anonymous:" field read as 0
  auto finish = [&] {
    if (current && nothing_copied) found.push_back(*current);
    current.reset();
    nothing_copied = false;
  };
  while (!smaps.empty()) {
    const std::size_t eol = smaps.find('\n');
    const std::string_view line = smaps.substr(0, eol);
    smaps.remove_prefix(eol == std::string_view::npos ? smaps.size() : eol + 1);
    if (StartsMapping(line)) {
      finish();
      current = CodeOfLibrary(line, file_name_prefix);
    } else if (current) {
      if (auto rss = FieldBytes(line, "Rss")) current->resident_bytes = *rss;
      if (auto copied = FieldBytes(line, "Anonymous")) nothing_copied = *copied == 0;
    }
  }
  finish();
  return found;
}

Result<std::size_t> ReleaseLibraryCode(std::string_view file_name_prefix) {
  std::ifstream file("/proc/self/smaps");
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) return Result<std::size_t>::Error("/proc/self/smaps could not be read");
  std::size_t released = 0;
  for (const CodeMapping& mapping : LibraryCodeToRelease(text.str(), file_name_prefix)) {
    if (madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED) != 0) {
      return Result<std::size_t>::Error(std::string("madvise: ") + std::strerror(errno));
    }
    released += mapping.resident_bytes;
  }
  return released;
}

}  // namespace corvalinde
