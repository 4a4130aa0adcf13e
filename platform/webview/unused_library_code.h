// Code of a shared library that a process loaded but does not run, given
// back to the system.
//
// The window's web process needs an EGL display whatever it draws, so it
// loads Mesa's GL driver and with it LLVM, the software renderer's shader
// compiler. Loading LLVM runs its start-up functions, spread over its whole
// code, and the kernel maps the cached pages around each one: about 35 MB of
// code resident that nothing runs again when the page is drawn without GL.
//
//   ReleaseLibraryCode("libLLVM");   // in the web process, once loaded
//
// Only code pages that are the file's own are dropped (private, never
// writable, none copied on write): the next call into the library maps them
// again from the file, unchanged. Relocated tables and data are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.h"

namespace corvalinde {

// One mapping of a library's code, as /proc/<pid>/smaps lists it.
struct CodeMapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::size_t resident_bytes = 0;
};

// The mappings in `smaps` (the text of /proc/<pid>/smaps) that can be
// dropped for the library files whose name (the last part of the path)
// starts with `file_name_prefix`: executable, private, not writable, with no
// page copied on write ("Anonymous: 0 kB"). Lines it cannot read are skipped.
std::vector<CodeMapping> LibraryCodeToRelease(std::string_view smaps, std::string_view file_name_prefix);

// Drops from this process the pages of LibraryCodeToRelease for
// /proc/self/smaps (madvise MADV_DONTNEED). Gives the resident bytes so
// dropped; an error when smaps cannot be read or a range is refused.
// Thread: any; other threads may go on running the library's code.
Result<std::size_t> ReleaseLibraryCode(std::string_view file_name_prefix);

}  // namespace corvalinde
