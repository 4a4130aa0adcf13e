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

// Sets `name` to `value` and gives what it held before.
std::optional<std::string> Replace(const char* name, const char* value) {
  const char* old = std::getenv(name);
  std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
  setenv(name, value, 1);
  return saved;
}

void PutBack(const char* name, const std::optional<std::string>& value) {
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
}

constexpr const char* kGdkGl = "GDK_GL";

}  // namespace

GlDriversKeptOut::GlDriversKeptOut() {
  // A vendor file that names no driver: EGL finds none, and keeps that list.
  constexpr const char* kEglVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
  const auto vendors = Replace(kEglVendors, "/dev/null");
  LoadEglVendorList();
  PutBack(kEglVendors, vendors);
  gdk_gl_ = Replace(kGdkGl, "disable");
}

void GlDriversKeptOut::Restore() {
  if (restored_) return;
  PutBack(kGdkGl, gdk_gl_);
  restored_ = true;
}

bool GlIsSoftwareOnly(const std::string& dri_dir) {
  return SoftwareForcedByEnvironment() || !HasUsableRenderNode(dri_dir);
}

}  // namespace corvalinde
