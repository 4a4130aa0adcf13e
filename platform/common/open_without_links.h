// Opening a path that was checked in its link-free form, so that a symbolic
// link planted after the check is not followed.
//
// The file-system scope judges a path once every link in it is resolved
// (CanonicalPath). Between that check and the open, a folder on the way could
// be swapped for a link to somewhere else; opening the checked path with every
// link refused closes that gap.
//
//   int fd = OpenWithoutLinks(checked, O_RDONLY);
//   if (fd < 0) return Failed("open file", path, errno);  // ELOOP: a link was met
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace corvalinde {

// Opens the absolute `path` with `flags` (O_CLOEXEC is added) and `mode`,
// refusing a symbolic link at any point of the path (openat2 with
// RESOLVE_NO_SYMLINKS); where the kernel lacks openat2, one component at a
// time, each with O_NOFOLLOW. Returns the descriptor, or -1 with errno
// set (ELOOP when a link was met). Thread-safe.
int OpenWithoutLinks(const std::filesystem::path& path, int flags, mode_t mode = 0);

// An open folder, closed on destruction: entries named relative to it are
// reached through the folder that was checked, whatever its path becomes.
class OpenFolder {
 public:
  // `folder` opened with OpenWithoutLinks (for checked paths).
  static OpenFolder WithoutLinks(const std::filesystem::path& folder);
  // `folder` opened following links (for the program's own folders).
  static OpenFolder FollowingLinks(const std::filesystem::path& folder);
  // Takes over `fd`, a folder opened by the caller.
  static OpenFolder Adopt(int fd);
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  ~OpenFolder();

  // The descriptor, or -1 when the open failed (then error() is its errno).
  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  explicit OpenFolder(int fd);
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace corvalinde
