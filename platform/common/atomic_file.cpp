// Temporary file + fsync + rename + fsync of the folder (see atomic_file.h).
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

Status SystemError(int err) { return Status::Error(std::strerror(err)); }

Status Check(const WriteFault& fault, WriteStep step) { return fault ? fault(step) : Status::Ok(); }

}  // namespace

// A new temporary file beside `name` in `folder`; removed unless committed.
class TempFile {
 public:
  TempFile(const OpenFolder& folder, const fs::path& name, mode_t mode, const WriteFault& fault)
      : folder_(folder), name_(name), fault_(fault) {
    if (folder_.fd() < 0) {
      status_ = SystemError(folder_.error());
      return;
    }
    if (status_ = Check(fault_, WriteStep::kCreateTemp); !status_.ok()) return;
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
      const std::string candidate = "." + name.string() + ".tmp-" + std::to_string(getpid()) + "-" +
                                    std::to_string(counter++) + "-" + std::to_string(random());
      fd_ = ::openat(folder_.fd(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd_ >= 0) temp_ = candidate;
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) status_ = SystemError(errno);
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty() && !committed_) ::unlinkat(folder_.fd(), temp_.c_str(), 0);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // The first failure so far; once failed, later steps do nothing.
  const Status& status() const { return status_; }

  // Records a failure met outside (while reading the source); the temporary file goes.
  void Fail(const Status& why) {
    if (status_.ok()) status_ = why;
  }

  void Write(std::string_view bytes) {
    if (!status_.ok()) return;
    if (status_ = Check(fault_, WriteStep::kWrite); !status_.ok()) return;
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        status_ = SystemError(errno);
        return;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Starts writing the data to the disk without waiting for it; the flush
  // of Commit then waits for less. A failure here is met again by that flush.
  void StartWriteback() {
    if (status_.ok()) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  // Flushes, closes, renames over the target and flushes the folder (unless
  // the caller flushes it later). Without `durable`, neither is flushed.
  Status Commit(bool sync_folder = true, bool durable = true) {
    if (!status_.ok()) return status_;
    if (status_ = Check(fault_, WriteStep::kSyncFile); !status_.ok()) return status_;
    const int synced = !durable || ::fsync(fd_) == 0 ? 0 : errno;
    // Nothing writes to it any more: its time of last change is the placed file's.
    if (struct stat st {}; synced == 0 && ::fstat(fd_, &st) == 0) {
      placed_ms_ = static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    }
    const int closed = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (synced != 0 || closed != 0) return status_ = SystemError(synced != 0 ? synced : closed);
    if (status_ = Check(fault_, WriteStep::kRename); !status_.ok()) return status_;
    if (::renameat(folder_.fd(), temp_.c_str(), folder_.fd(), name_.c_str()) != 0) {
      return status_ = SystemError(errno);
    }
    committed_ = true;
    // The new content is in place; only its durability is at stake from here.
    if (!sync_folder) return status_;
    if (status_ = Check(fault_, WriteStep::kSyncFolder); !status_.ok()) return status_;
    if (::fsync(folder_.fd()) != 0) return status_ = SystemError(errno);
    return status_;
  }

  // The time of last change of the committed file, in ms since the epoch (0 before Commit).
  long long placed_ms() const { return placed_ms_; }

 private:
  const OpenFolder& folder_;
  const fs::path name_;
  const WriteFault fault_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
  long long placed_ms_ = 0;
  Status status_;
};

namespace {

// Writes the open file `source_fd` into `temp`, reading as it goes so that
// large files are not held in memory. Fails on a folder as the source.
Status FillFrom(int source_fd, TempFile& temp) {
  struct stat st {};
  if (::fstat(source_fd, &st) != 0) return SystemError(errno);
  if (S_ISDIR(st.st_mode)) return SystemError(EISDIR);
  char buffer[1 << 16];
  while (temp.status().ok()) {
    const ssize_t n = ::read(source_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError(errno);
    if (n == 0) break;
    temp.Write(std::string_view(buffer, static_cast<size_t>(n)));
  }
  return temp.status();
}

}  // namespace

Status WriteFileAtomicallyIn(const OpenFolder& folder, const fs::path& name, std::string_view bytes, mode_t mode,
                             const WriteFault& fault) {
  TempFile temp(folder, name, mode, fault);
  temp.Write(bytes);
  return temp.Commit();
}

Status WriteFileAtomically(const fs::path& target, std::string_view bytes, mode_t mode, const WriteFault& fault) {
  const OpenFolder folder = OpenFolder::FollowingLinks(target.parent_path());
  return WriteFileAtomicallyIn(folder, target.filename(), bytes, mode, fault);
}

Status CopyFileAtomicallyIn(int source_fd, const OpenFolder& folder, const fs::path& name, mode_t mode,
                            bool sync_folder) {
  TempFile temp(folder, name, mode, nullptr);
  if (Status filled = FillFrom(source_fd, temp); !filled.ok()) return filled;
  return temp.Commit(sync_folder);
}

StagedCopy::StagedCopy(std::unique_ptr<TempFile> temp) : temp_(std::move(temp)) {}
StagedCopy::StagedCopy(StagedCopy&&) noexcept = default;
StagedCopy& StagedCopy::operator=(StagedCopy&&) noexcept = default;
StagedCopy::~StagedCopy() = default;

Status StagedCopy::status() const { return temp_->status(); }

Status StagedCopy::Commit(bool sync_folder) { return temp_->Commit(sync_folder); }

StagedCopy StageCopyIn(int source_fd, const OpenFolder& folder, const fs::path& name, mode_t mode) {
  auto temp = std::make_unique<TempFile>(folder, name, mode, nullptr);
  if (Status filled = FillFrom(source_fd, *temp); !filled.ok()) {
    temp->Fail(filled);
  } else {
    temp->StartWriteback();
  }
  return StagedCopy(std::move(temp));
}

ReplacingFile::ReplacingFile(OpenFolder folder, const fs::path& name, mode_t mode, const WriteFault& fault)
    : folder_(std::move(folder)), temp_(std::make_unique<TempFile>(folder_, name, mode, fault)) {}

ReplacingFile::~ReplacingFile() = default;

Status ReplacingFile::status() const { return temp_->status(); }

Status ReplacingFile::Write(std::string_view bytes) {
  temp_->Write(bytes);
  return temp_->status();
}

Status ReplacingFile::Commit() { return temp_->Commit(true, true); }

long long ReplacingFile::ModifiedMs() const { return temp_->placed_ms(); }

Status FlushFolder(const OpenFolder& folder) {
  if (folder.fd() < 0) return SystemError(folder.error());
  return ::fsync(folder.fd()) == 0 ? Status::Ok() : SystemError(errno);
}

}  // namespace corvalinde
