// Opening beneath a folder without following links (see open_beneath.h).
#include "platform/common/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace corvalinde {

namespace fs = std::filesystem;

namespace {

// Closes a descriptor on destruction unless released.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { Reset(-1); }
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd) {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }

 private:
  int fd_;
};

// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; -1 with ENOSYS where
// the kernel (or a filter) does not offer it.
int OpenAt2(int root_fd, const char* relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // The kernel refuses a mode without O_CREAT or O_TMPFILE.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  int fd;
  do {
    fd = static_cast<int>(syscall(SYS_openat2, root_fd, relative, &how, sizeof how));
  } while (fd < 0 && errno == EINTR);
  // A filter that forbids openat2 answers EPERM: the walk below decides then.
  if (fd < 0 && errno == EPERM) errno = ENOSYS;
  return fd;
}

}  // namespace

// Each folder on the way opened with O_NOFOLLOW relative to the one before;
// ".." is refused, as it could climb out of `root_fd`.
int OpenBeneathByWalk(int root_fd, const fs::path& relative, int flags, mode_t mode) {
  if (relative.is_absolute()) {
    errno = EXDEV;
    return -1;
  }
  std::vector<fs::path> parts;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return ::openat(root_fd, ".", flags | O_CLOEXEC, mode);
  OwnedFd folder;
  int at = root_fd;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // A link where a folder should be answers ENOTDIR with O_DIRECTORY.
      if (errno == ENOTDIR) {
        struct stat st {};
        if (::fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
        else errno = ENOTDIR;
      }
      return -1;
    }
    folder.Reset(next);
    at = next;
  }
  OwnedFd last(::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  // With O_PATH, O_NOFOLLOW opens a link itself rather than refusing it.
  struct stat st {};
  if (last.get() >= 0 && (flags & (O_PATH | O_NOFOLLOW)) == O_PATH && ::fstat(last.get(), &st) == 0 &&
      S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  return last.Release();
}

int OpenBeneath(int root_fd, const fs::path& relative, int flags, mode_t mode) {
  const char* text = relative.empty() ? "." : relative.c_str();
  const int fd = OpenAt2(root_fd, text, flags, mode);
  if (fd >= 0 || errno != ENOSYS) return fd;
  return OpenBeneathByWalk(root_fd, relative, flags, mode);
}

int MakeFoldersBeneath(int root_fd, const fs::path& relative) {
  constexpr int kFolder = O_RDONLY | O_DIRECTORY;
  OwnedFd folder(OpenBeneath(root_fd, ".", kFolder));
  for (const auto& part : relative) {
    if (folder.get() < 0) return -1;
    if (part.empty() || part == ".") continue;
    int next = OpenBeneath(folder.get(), part, kFolder);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return -1;
      next = OpenBeneath(folder.get(), part, kFolder);
    }
    if (next < 0 && errno == ELOOP) errno = ENOTDIR;
    folder.Reset(next);
  }
  return folder.Release();
}

int OpenRegularBeneath(int root_fd, const fs::path& relative, int flags, mode_t mode, struct stat* st) {
  // Opened without waiting (a FIFO would wait for its other end), then
  // judged on what was opened, then made blocking again.
  OwnedFd fd(OpenBeneath(root_fd, relative, flags | O_NONBLOCK, mode));
  // (A FIFO opened for writing with no reader answers ENXIO already.)
  if (fd.get() < 0) return -1;
  struct stat own {};
  if (::fstat(fd.get(), &own) != 0) return -1;
  if (!S_ISREG(own.st_mode)) {
    errno = S_ISDIR(own.st_mode) ? EISDIR : kNotRegularFile;
    return -1;
  }
  if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) return -1;
  if (st != nullptr) *st = own;
  return fd.Release();
}

int OpenWithoutLinksFromRoot(const fs::path& path, int flags, mode_t mode) {
  OwnedFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return -1;
  return OpenBeneath(root.get(), path.relative_path(), flags, mode);
}

}  // namespace corvalinde
