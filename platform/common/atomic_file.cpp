#include "platform/common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace corvalinde {

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

// An open temporary file beside the target; removed unless committed.
class TempFile {
 public:
  explicit TempFile(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
      path_ = target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
                                      std::to_string(counter++) + "-" + std::to_string(random()));
      // 0666: the new file gets the user's usual permissions (umask).
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) error_ = errno;
    created_ = fd_ >= 0;
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !committed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int error() const { return error_; }

  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Flushes, closes and renames over `target`.
  bool Commit(const fs::path& target) {
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      error_ = errno;
      fd_ = -1;
      return false;
    }
    fd_ = -1;
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      error_ = errno;
      return false;
    }
    committed_ = true;
    // Make the rename itself durable.
    int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  int error_ = 0;
  bool created_ = false;
  bool committed_ = false;
};

}  // namespace

Status WriteFileAtomically(const fs::path& target, std::string_view bytes) {
  TempFile temp(target);
  if (temp.error() != 0) return Status::Error(ErrnoText(temp.error()));
  if (!temp.Write(bytes) || !temp.Commit(target)) return Status::Error(ErrnoText(temp.error()));
  return Status::Ok();
}

Status CopyFileAtomically(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Status::Error(ErrnoText(errno));
  struct stat st {};
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(in);
    return Status::Error(ErrnoText(err));
  }
  TempFile temp(to);
  if (temp.error() != 0) {
    ::close(in);
    return Status::Error(ErrnoText(temp.error()));
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(in);
      return Status::Error(ErrnoText(err));
    }
    if (n == 0) break;
    if (!temp.Write(std::string_view(buffer, static_cast<size_t>(n)))) {
      ::close(in);
      return Status::Error(ErrnoText(temp.error()));
    }
  }
  ::close(in);
  if (!temp.Commit(to)) return Status::Error(ErrnoText(temp.error()));
  return Status::Ok();
}

}  // namespace corvalinde
