// Whole-buffer file writes.
#include "platform/common/write_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvalinde {

// Loops until `written` reaches the buffer's size, so an empty buffer only opens and closes the
// file.
Status WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | flags | O_CLOEXEC, mode);
  if (fd < 0) return Status::Error(std::strerror(errno));
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, so the write's own code is saved first.
      const int err = errno;
      ::close(fd);
      return Status::Error(std::strerror(err));
    }
    // After 3 of 10 bytes, the next write sends 7 from offset 3.
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return Status::Error(std::strerror(errno));
  return Status::Ok();
}

}  // namespace corvalinde
