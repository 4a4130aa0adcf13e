#include "platform/services/fs/fs_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/bridge/args.h"
#include "platform/bridge/canonical_path.h"
#include "platform/bridge/permissions.h"
#include "platform/common/atomic_file.h"
#include "platform/services/base_directory.h"
#include "platform/services/operation_args.h"
#include "platform/services/resources/resource_table.h"

namespace corvalinde::fs_ops {

namespace {

// A path of a call, checked against the file scope.
struct ScopedPath {
  fs::path given;  // absolute, as the caller named it (for messages)
  fs::path real;   // canonical: what the kernel will reach
  // The entry itself when it is a link (for remove and rename).
  fs::path entry() const {
    fs::path leaf = given.filename();
    if (leaf.empty() || leaf == "." || leaf == "..") return real;
    auto parent = CanonicalPath(given.parent_path());
    return parent.ok() ? *parent / leaf : real;
  }
};

// Reads `key` (and the base folder named by options.`base_key`), makes it
// absolute and checks it against the file scope.
Result<ScopedPath> PathArg(const HostEnvironment& env, const Call& call, const char* key, const char* base_key) {
  using R = Result<ScopedPath>;
  auto text = args::Text(call, key);
  if (!text.ok()) return R::Error(text.error());
  auto base_name = op_args::OptionText(call, base_key);
  if (!base_name.ok()) return R::Error(base_name.error());
  fs::path given(*text);
  if (*base_name) {
    auto base = BaseDirectory(env, **base_name);
    if (!base.ok()) return R::Error(base.error());
    given = text->empty() ? *base : *base / given;
  }
  if (!given.empty() && given.filename().empty()) given = given.parent_path();  // "dir/" is "dir"
  std::error_code ec;
  if (!given.empty() && !given.is_absolute()) given = fs::absolute(given, ec);
  if (given.empty() || ec || !env.capability || !env.capability->paths().IsAllowed(given)) {
    return R::Error("forbidden path: " + given.string());
  }
  auto real = CanonicalPath(given);
  if (!real.ok()) return R::Error("forbidden path: " + given.string());
  return ScopedPath{given, *real};
}

std::string Failed(const char* action, const fs::path& path, const std::error_code& ec) {
  return std::string("failed to ") + action + " at path: " + path.string() + " with error: " + ec.message() +
         " (os error " + std::to_string(ec.value()) + ")";
}

std::string Failed(const char* action, const fs::path& path, int err) {
  return Failed(action, path, std::error_code(err, std::generic_category()));
}

std::string Failed(const char* action, const fs::path& path, const std::string& message) {
  return std::string("failed to ") + action + " at path: " + path.string() + " with error: " + message;
}

// A file open for writing, held by rid between calls.
class FileHandle : public Resource {
 public:
  FileHandle(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~FileHandle() override { ::close(fd_); }

  // Writes all of `bytes`; the count written or the system's error.
  Result<size_t> Write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    size_t total = bytes.size();
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Result<size_t>::Error(Failed("write file", path_, errno));
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return total;
  }

 private:
  std::mutex mutex_;
  int fd_;
  fs::path path_;
};

Reply Null() { return Reply::Json(nullptr); }

}  // namespace

Reply CopyFile(const HostEnvironment& env, const Call& call) {
  auto from = PathArg(env, call, "fromPath", "fromPathBaseDir");
  if (!from.ok()) return Reply::Error(from.error());
  auto to = PathArg(env, call, "toPath", "toPathBaseDir");
  if (!to.ok()) return Reply::Error(to.error());
  if (auto copied = CopyFileAtomically(from->real, to->real); !copied.ok()) {
    return Reply::Error("failed to copy file from path: " + from->given.string() + " to path: " +
                        to->given.string() + " with error: " + copied.error());
  }
  return Null();
}

Reply Create(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  int fd = ::open(path->real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Reply::Error(Failed("create file", path->given, errno));
  return Reply::Json(SharedResources().Add(std::make_shared<FileHandle>(fd, path->given)));
}

Reply Write(const HostEnvironment&, const Call& call) {
  auto rid = args::U32(call, "rid");
  if (!rid.ok()) return Reply::Error(rid.error());
  auto file = SharedResources().Get<FileHandle>(*rid);
  if (!file.ok()) return Reply::Error(file.error());
  auto written = (*file)->Write(call.bytes);
  if (!written.ok()) return Reply::Error(written.error());
  return Reply::Json(*written);
}

Reply Exists(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  std::error_code ec;
  bool exists = fs::exists(path->real, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return Reply::Error(Failed("check", path->given, ec));
  return Reply::Json(exists);
}

Reply Mkdir(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  auto recursive = op_args::OptionBool(call, "recursive", false);
  if (!recursive.ok()) return Reply::Error(recursive.error());
  std::error_code ec;
  if (*recursive) {
    fs::create_directories(path->real, ec);
  } else if (!fs::create_directory(path->real, ec) && !ec) {
    ec = std::make_error_code(std::errc::file_exists);
  }
  if (ec) return Reply::Error(Failed("create directory", path->given, ec));
  return Null();
}

Reply ReadDir(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  std::error_code ec;
  json entries = json::array();
  for (fs::directory_iterator it(path->real, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    bool is_link = it->is_symlink(type_ec);
    entries.push_back({{"name", it->path().filename().string()},
                       {"isDirectory", it->is_directory(type_ec)},
                       {"isFile", it->is_regular_file(type_ec)},
                       {"isSymlink", is_link}});
  }
  if (ec) return Reply::Error(Failed("read directory", path->given, ec));
  std::sort(entries.begin(), entries.end(),
            [](const json& a, const json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
  return Reply::Json(entries);
}

Reply ReadFile(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  int fd = ::open(path->real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Reply::Error(Failed("open file", path->given, errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Reply::Error(Failed("read file", path->given, EISDIR));
  }
  std::string bytes;
  if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Reply::Error(Failed("read file", path->given, err));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return Reply::Bytes(std::move(bytes));
}

Reply Remove(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  auto recursive = op_args::OptionBool(call, "recursive", false);
  if (!recursive.ok()) return Reply::Error(recursive.error());
  const fs::path entry = path->entry();
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(entry, ec))) {
    return Reply::Error(Failed("remove", path->given, std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  if (*recursive) {
    fs::remove_all(entry, ec);
  } else {
    fs::remove(entry, ec);
  }
  if (ec) return Reply::Error(Failed("remove", path->given, ec));
  return Null();
}

Reply Rename(const HostEnvironment& env, const Call& call) {
  auto from = PathArg(env, call, "oldPath", "oldPathBaseDir");
  if (!from.ok()) return Reply::Error(from.error());
  auto to = PathArg(env, call, "newPath", "newPathBaseDir");
  if (!to.ok()) return Reply::Error(to.error());
  std::error_code ec;
  fs::rename(from->entry(), to->entry(), ec);
  if (ec) {
    return Reply::Error("failed to rename old path: " + from->given.string() + " to new path: " +
                        to->given.string() + " with error: " + ec.message() + " (os error " +
                        std::to_string(ec.value()) + ")");
  }
  return Null();
}

Reply Stat(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  struct stat st {};
  struct stat lst {};
  if (::stat(path->given.c_str(), &st) != 0) return Reply::Error(Failed("get metadata", path->given, errno));
  bool is_link = ::lstat(path->given.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  const long long mtime_ms =
      static_cast<long long>(st.st_mtim.tv_sec) * 1000 + static_cast<long long>(st.st_mtim.tv_nsec / 1000000);
  return Reply::Json({{"isFile", S_ISREG(st.st_mode)},
                      {"isDirectory", S_ISDIR(st.st_mode)},
                      {"isSymlink", is_link},
                      {"size", static_cast<unsigned long long>(st.st_size)},
                      {"mtime", mtime_ms},
                      {"readonly", (st.st_mode & 0222) == 0}});
}

Reply WriteFile(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  if (auto written = WriteFileAtomically(path->real, call.bytes); !written.ok()) {
    return Reply::Error(Failed("write file", path->given, written.error()));
  }
  return Null();
}

}  // namespace corvalinde::fs_ops
