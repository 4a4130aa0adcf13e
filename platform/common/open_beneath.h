// Opening an entry below an open folder, never following a symbolic link and
// never leaving that folder.
//
// A path judged once (made link-free and checked against a scope) is opened
// relative to the descriptor of the scope's folder, so that a link swapped
// in on the way after the check is refused rather than followed, and ".."
// cannot climb out:
//
//   int fd = OpenBeneath(root.fd(), "accounts/u1/a.jpg", O_RDONLY);
//   if (fd < 0 && errno == ELOOP) ...  // a link stands on the way
//
//   int fd = OpenRegularBeneath(root.fd(), "a.jpg", O_RDONLY, 0, &st);
//   if (fd < 0 && errno == kNotRegularFile) ...  // a FIFO, a device, a socket
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>

namespace corvalinde {

// The errno of OpenRegularBeneath for an entry that is neither a regular
// file nor a folder (a FIFO, a device, a socket): "No such device or
// address", as the kernel answers for a socket or a FIFO without a reader.
inline constexpr int kNotRegularFile = ENXIO;

// Opens `relative` (a relative path; empty or "." is the folder itself)
// beneath the open folder `root_fd` with `flags` (O_CLOEXEC added) and
// `mode`: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel
// has it, else a walk of one component at a time, each opened with
// O_NOFOLLOW. Returns the descriptor, or -1 with errno set: ELOOP when a link
// was met (the last component included), EXDEV for an absolute path or a
// ".." that leaves `root_fd`. Thread-safe.
int OpenBeneath(int root_fd, const std::filesystem::path& relative, int flags, mode_t mode = 0);

// Opens the folder `relative` beneath `root_fd` (O_RDONLY | O_DIRECTORY),
// creating it and its missing parents first, each folder reached as
// OpenBeneath reaches it (a link on the way answers ENOTDIR; an existing
// folder is fine). Returns the descriptor or -1 with errno set.
int MakeFoldersBeneath(int root_fd, const std::filesystem::path& relative);

// The walk of OpenBeneath where the kernel lacks openat2 (also for tests).
int OpenBeneathByWalk(int root_fd, const std::filesystem::path& relative, int flags, mode_t mode = 0);

// As OpenBeneath, for reading or writing a file's content: only a regular
// file is opened (a folder fails with EISDIR; a FIFO, a device or a socket
// with kNotRegularFile, at once, never waited on). `st`, when given, receives the
// file's fstat. Returns the descriptor (blocking) or -1 with errno set.
int OpenRegularBeneath(int root_fd, const std::filesystem::path& relative, int flags, mode_t mode = 0,
                       struct stat* st = nullptr);

// OpenBeneath for the absolute `path`, beneath "/": each of its components
// a real folder or file, never a link.
int OpenWithoutLinksFromRoot(const std::filesystem::path& path, int flags, mode_t mode = 0);

}  // namespace corvalinde
