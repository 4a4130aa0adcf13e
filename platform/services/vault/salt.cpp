// Create-once salt file: temp file, fsync, link(2) into place.
#include "platform/services/vault/salt.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace corvalinde::vault {

namespace {

std::string ErrnoText(const char* what, const std::filesystem::path& p) {
  return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

Result<std::string> ReadSalt(const std::filesystem::path& file) {
  // Binary mode and the unformatted iterators below keep every byte, including whitespace and
  // zeros, which a random salt may contain.
  std::ifstream in(file, std::ios::binary);
  if (!in) return Result<std::string>::Error("cannot read the salt file " + file.string());
  std::string salt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Result<std::string>::Error("cannot read the salt file " + file.string());
  // Any non-empty length is accepted, so an existing salt need not have kNewSaltBytes bytes.
  if (salt.empty()) return Result<std::string>::Error("the salt file is empty: " + file.string());
  return salt;
}

// Writes fresh random bytes to a temporary file and links it to `file`.
// Succeeds also when another writer linked its salt first.
Status PublishNewSalt(const std::filesystem::path& folder, const std::filesystem::path& file) {
  // Must precede randombytes_buf. A repeated call returns 1, so only negative results count as
  // failure.
  if (sodium_init() < 0) return Status::Error("libsodium cannot start");
  unsigned char bytes[kNewSaltBytes];
  randombytes_buf(bytes, sizeof bytes);
  std::string temp = (folder / ".salt.txt.XXXXXX").string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Status::Error(ErrnoText("cannot create a temporary file in", folder));
  // A short write counts as failure and skips the sync; the file is linked only when both succeed.
  bool written = ::write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes) &&
                 ::fsync(fd) == 0;
  ::close(fd);
  Status st;
  // Unlike rename, link refuses to replace an existing file, so a salt already in place is never
  // overwritten; EEXIST is therefore accepted. The temporary name is removed on every outcome, and
  // after a successful link the data lives on under `file`.
  if (!written) {
    st = Status::Error(ErrnoText("cannot write", temp));
  } else if (::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
    st = Status::Error(ErrnoText("cannot create", file));
  }
  ::unlink(temp.c_str());
  // Flushes the folder so that the new entry lasts; the returned status does not depend on this
  // step.
  if (st.ok()) {
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return st;
}

}  // namespace

Result<std::string> LoadOrCreateSalt(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return Result<std::string>::Error("cannot create the folder " + folder.string() + ": " +
                                        ec.message());
    }
    // Owner-only access is requested just for a folder created here; an existing one keeps its
    // permissions.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  std::filesystem::path file = folder / kSaltFileName;
  // This check merely avoids needless work. Two callers may both find no file, and the link in
  // PublishNewSalt decides which salt stays.
  if (!std::filesystem::exists(file, ec)) {
    if (Status st = PublishNewSalt(folder, file); !st.ok()) {
      return Result<std::string>::Error(st.error());
    }
  }
  // Read back from disk instead of returning the generated bytes: if A links first and B gets
  // EEXIST, both must return A's salt.
  return ReadSalt(file);
}

}  // namespace corvalinde::vault
