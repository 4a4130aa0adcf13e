// The GL renderer check of the web view's drawing policy.
#include "platform/webview/gl_renderer.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace corvalinde {

namespace {

bool SoftwareForcedByEnvironment() {
  const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (always != nullptr && *always != '\0' && std::string_view(always) != "0" && std::string_view(always) != "false") {
    return true;
  }
  const char* gallium = std::getenv("GALLIUM_DRIVER");
  if (gallium == nullptr) return false;
  const std::string_view driver(gallium);
  return driver == "llvmpipe" || driver == "softpipe" || driver == "swrast";
}

bool HasUsableRenderNode(const std::string& dri_dir) {
  DIR* dir = opendir(dri_dir.c_str());
  if (dir == nullptr) return false;
  bool usable = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
    const int fd = openat(dirfd(dir), entry->d_name, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    close(fd);
    usable = true;
    break;
  }
  closedir(dir);
  return usable;
}

// libglvnd's EGL reads its vendor list once per process, at the first call
// that needs it; asking for the client extensions makes it read the list now.
void LoadEglVendorList() {
  void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (egl == nullptr) return;
  using QueryString = const char* (*)(void*, int);
  constexpr int kEglExtensions = 0x3055;
  if (auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"))) query(nullptr, kEglExtensions);
  // The handle is kept: the list lives as long as the library stays loaded.
}

}  // namespace

GlDriversKeptOut::GlDriversKeptOut() {
  const std::pair<const char*, const char*> kept_out[] = {
      {"GDK_GL", "disable"},
      // A vendor file that names no driver: EGL finds none.
      {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"},
  };
  for (const auto& [name, value] : kept_out) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value, 1);
  }
  LoadEglVendorList();
}

void GlDriversKeptOut::Restore() {
  for (const auto& [name, value] : saved_) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  saved_.clear();
}

bool GlIsSoftwareOnly(const std::string& dri_dir) {
  return SoftwareForcedByEnvironment() || !HasUsableRenderNode(dri_dir);
}

}  // namespace corvalinde
