// Temp file + fsync + rename + fsync of the folder.
#include "platform/services/vault/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace corvalinde::vault {

namespace {

// Reads errno, so it has to run before another call can overwrite the failure's code.
std::string ErrnoText(const char* what, const std::filesystem::path& p) {
  return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

// An empty function means no injected failure, which is the default for callers.
Status Check(const WriteFault& fault, WriteStep step) {
  return fault ? fault(step) : Status::Ok();
}

Status WriteAll(int fd, std::string_view data, const std::filesystem::path& temp) {
  size_t done = 0;
  while (done < data.size()) {
    // write may accept only part of the data: if 4 of 10 bytes go out, the next round starts at
    // offset 4 with 6 left. An interrupted call is repeated from the same offset.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Error(ErrnoText("cannot write", temp));
    }
    done += static_cast<size_t>(n);
  }
  return Status::Ok();
}

// Writes and syncs the temporary file; closes `fd` in every case.
Status FillTemp(int fd, std::string_view data, const std::filesystem::path& temp,
                const WriteFault& fault) {
  // `st` holds the first failure and makes the later steps skip, while control still reaches the
  // close below.
  Status st = Check(fault, WriteStep::kWrite);
  if (st.ok()) st = WriteAll(fd, data, temp);
  if (st.ok()) st = Check(fault, WriteStep::kSyncFile);
  if (st.ok() && ::fsync(fd) != 0) st = Status::Error(ErrnoText("cannot sync", temp));
  // A close error is reported only when nothing failed earlier, so it can't hide the original
  // cause.
  if (::close(fd) != 0 && st.ok()) st = Status::Error(ErrnoText("cannot close", temp));
  return st;
}

Status SyncFolder(const std::filesystem::path& folder) {
  // A rename changes the folder's entries, not the file's contents, so syncing the file alone
  // would not make the new name durable.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return Status::Error(ErrnoText("cannot open folder", folder));
  int rc = ::fsync(dfd);
  ::close(dfd);
  if (rc != 0) return Status::Error(ErrnoText("cannot sync folder", folder));
  return Status::Ok();
}

}  // namespace

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view data,
                           const WriteFault& fault) {
  std::filesystem::path folder = path.parent_path();
  // A bare file name has no parent path; "." keeps the temporary file beside the target.
  if (folder.empty()) folder = ".";
  if (Status st = Check(fault, WriteStep::kCreateTemp); !st.ok()) return st;
  // For "/data/key" the pattern is "/data/.key.XXXXXX". Sharing the folder matters because rename
  // cannot move a file across file systems.
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created with mode 0600
  if (fd < 0) return Status::Error(ErrnoText("cannot create a temporary file in", folder));
  // Copied only now because mkostemp has replaced the X characters in `pattern` with the real
  // name.
  std::filesystem::path temp = pattern;

  Status st = FillTemp(fd, data, temp, fault);
  if (st.ok()) st = Check(fault, WriteStep::kRename);
  // rename swaps the name in one step, so a reader opening `path` finds either the old file or the
  // complete new one. It runs after the sync so that the name never points to unflushed data.
  if (st.ok() && ::rename(temp.c_str(), path.c_str()) != 0) {
    st = Status::Error(ErrnoText("cannot replace", path));
  }
  if (!st.ok()) {
    ::unlink(temp.c_str());
    return st;
  }
  // The new file is in place; only its durability is at stake from here.
  if (st = Check(fault, WriteStep::kSyncFolder); !st.ok()) return st;
  return SyncFolder(folder);
}

}  // namespace corvalinde::vault
