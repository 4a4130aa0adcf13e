// The GL renderer check of the web view's drawing policy.
#include "platform/webview/gl_renderer.h"

#include <dirent.h>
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

}  // namespace

bool GlIsSoftwareOnly(const std::string& dri_dir) {
  return SoftwareForcedByEnvironment() || !HasUsableRenderNode(dri_dir);
}

}  // namespace corvalinde
