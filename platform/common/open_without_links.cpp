// Opening checked paths without following links (see open_without_links.h).
#include "platform/common/open_without_links.h"

#include "platform/common/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace corvalinde {

int OpenWithoutLinks(const std::filesystem::path& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // The kernel refuses a mode without O_CREAT or O_TMPFILE.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  int fd;
  do {
    fd = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
  // No openat2 here (an older kernel, or a filter that forbids it): one
  // component at a time, none of them followed if it is a link.
  return OpenWithoutLinksFromRoot(path, flags, mode);
}

OpenFolder::OpenFolder(int fd) : fd_(fd), error_(fd < 0 ? errno : 0) {}

OpenFolder OpenFolder::WithoutLinks(const std::filesystem::path& folder) {
  return OpenFolder(OpenWithoutLinks(folder, O_RDONLY | O_DIRECTORY));
}

OpenFolder OpenFolder::FollowingLinks(const std::filesystem::path& folder) {
  return OpenFolder(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

OpenFolder OpenFolder::Adopt(int fd) { return OpenFolder(fd); }

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace corvalinde
