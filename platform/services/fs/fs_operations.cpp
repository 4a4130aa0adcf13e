#include "platform/services/fs/fs_operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/bridge/args.h"
#include "platform/bridge/canonical_path.h"
#include "platform/bridge/permissions.h"
#include "platform/bridge/scoped_path.h"
#include "platform/common/atomic_file.h"
#include "platform/common/open_beneath.h"
#include "platform/common/open_without_links.h"
#include "platform/services/base_directory.h"
#include "platform/services/operation_args.h"
#include "platform/services/resources/resource_table.h"

namespace corvalinde::fs_ops {

namespace {

// A path of a call, made absolute (the base folder applied) but not checked.
Result<fs::path> PathText(const HostEnvironment& env, const Call& call, const Result<std::string>& text, const char* base_key) {
  using R = Result<fs::path>;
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
  if (given.empty() || ec) return R::Error("forbidden path: " + given.string());
  return given;
}

// Reads `key` (and the base folder named by options.`base_key`), makes it
// absolute, resolves it once and checks that result against the file scope.
Result<ScopedPath> PathFromText(const HostEnvironment& env, const Call& call, const Result<std::string>& text,
                                const char* base_key, Judge judge = Judge::kTarget) {
  using R = Result<ScopedPath>;
  auto given = PathText(env, call, text, base_key);
  if (!given.ok()) return R::Error(given.error());
  auto path = env.capability ? ResolveInScope(env.capability->paths(), *given, judge) : std::nullopt;
  if (!path) return R::Error("forbidden path: " + given->string());
  return std::move(*path);
}

Result<ScopedPath> PathArg(const HostEnvironment& env, const Call& call, const char* key, const char* base_key,
                           Judge judge = Judge::kTarget) {
  return PathFromText(env, call, args::Text(call, key), base_key, judge);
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

  // Flushes what was written to the disk; 0 or the system's error.
  int Sync() {
    std::lock_guard lock(mutex_);
    return ::fdatasync(fd_) == 0 ? 0 : errno;
  }

  const fs::path& path() const { return path_; }

  // Runs `write_at` with the handle held and the position where the next
  // write lands; `write_at` answers the new position (or the same).
  template <typename WriteAt>
  auto Positioned(WriteAt write_at) {
    std::lock_guard lock(mutex_);
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    auto answer = write_at(fd_, end < 0 ? 0 : end, path_);
    if (answer.next_end != end) ::lseek(fd_, answer.next_end, SEEK_SET);
    return answer;
  }

 private:
  std::mutex mutex_;
  int fd_;
  fs::path path_;
};

// A file open for reading, held by rid between calls: `Read` goes on from
// where the last read or `Seek` left the position.
class ReadingFile : public Resource {
 public:
  ReadingFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~ReadingFile() override { ::close(fd_); }

  // Up to `length` bytes from the position (fewer at the end of the file,
  // none past it); the bytes or the system's error.
  Result<std::string> Read(uint64_t length) {
    std::lock_guard lock(mutex_);
    std::string bytes;
    char buffer[1 << 16];
    while (bytes.size() < length) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, length - bytes.size()));
      const ssize_t n = ::read(fd_, buffer, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Result<std::string>::Error(Failed("read file", path_, errno));
      if (n == 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

  // Moves the position (`whence`: SEEK_SET, SEEK_CUR or SEEK_END); the new
  // position or the system's error (a position before the start: EINVAL).
  Result<uint64_t> Seek(int64_t offset, int whence) {
    std::lock_guard lock(mutex_);
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (at < 0) return Result<uint64_t>::Error(Failed("seek file", path_, errno));
    return static_cast<uint64_t>(at);
  }

 private:
  std::mutex mutex_;
  int fd_;
  fs::path path_;
};

// Removes the folder `name` of `parent_fd` with everything below it, never
// following a link (a link inside is removed, not what it points to).
// Returns 0 or the first errno met.
int RemoveTreeAt(int parent_fd, const char* name) {
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  int err = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      err = errno;
    } else if (S_ISDIR(st.st_mode)) {
      err = RemoveTreeAt(fd, entry->d_name);
    } else if (::unlinkat(fd, entry->d_name, 0) != 0) {
      err = errno;
    }
    if (err == ENOENT) err = 0;  // gone meanwhile
    if (err != 0) break;
  }
  ::closedir(dir);
  if (err != 0) return err;
  return ::unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

Reply Null() { return Reply::Json(nullptr); }

// `first` plus every size of `sizes`, or nullopt when the sum wraps past 2^64
// (sizes from the page may be chosen to wrap onto the bytes sent).
std::optional<uint64_t> CheckedSum(uint64_t first, const std::vector<uint64_t>& sizes) {
  uint64_t sum = first;
  for (const uint64_t size : sizes) {
    if (__builtin_add_overflow(sum, size, &sum)) return std::nullopt;
  }
  return sum;
}

// New files get the user's usual permissions (the umask applies).
constexpr mode_t kNewFileMode = 0666;

}  // namespace

namespace {

// One copy of CopyFile or CopyFiles: its checked paths and the folder of its
// target, kept open until that folder has been flushed.
struct PlannedCopy {
  ScopedPath from;
  ScopedPath to;
  std::string failure;  // empty while the copy is fine
};

Result<PlannedCopy> PlanCopy(const HostEnvironment& env, const Call& call) {
  auto from = PathArg(env, call, "fromPath", "fromPathBaseDir");
  if (!from.ok()) return Result<PlannedCopy>::Error(from.error());
  auto to = PathArg(env, call, "toPath", "toPathBaseDir");
  if (!to.ok()) return Result<PlannedCopy>::Error(to.error());
  return PlannedCopy{std::move(*from), std::move(*to), {}};
}

void FailCopy(PlannedCopy& copy, const std::string& why) {
  copy.failure = "failed to copy file from path: " + copy.from.given.string() + " to path: " +
                 copy.to.given.string() + " with error: " + why;
}

// Opens the copy's source without following a link; -1 with the copy failed.
int OpenSource(PlannedCopy& copy) {
  const int source = OpenRegularInScope(copy.from, O_RDONLY);
  if (source < 0) FailCopy(copy, std::strerror(errno));
  return source;
}

// Copies into the open `folder` and flushes that folder.
void RunCopy(PlannedCopy& copy, const OpenFolder& folder) {
  const int source = OpenSource(copy);
  if (source < 0) return;
  const Status copied = CopyFileAtomicallyIn(source, folder, copy.to.real.filename(), kNewFileMode, true);
  ::close(source);
  if (!copied.ok()) FailCopy(copy, copied.error());
}

// Threads of CopyFiles: each waits on the disk in turn.
constexpr size_t kCopiesAtOnce = 8;
// Copies staged before they are committed: each holds its temporary file open.
constexpr size_t kStagedAtOnce = 64;

// Runs fn(i) for each i of [begin, end) on up to kCopiesAtOnce threads.
template <typename Fn>
void ForEachAtOnce(size_t begin, size_t end, const Fn& fn) {
  std::atomic<size_t> next{begin};
  const auto worker = [&] {
    for (size_t i; (i = next++) < end;) fn(i);
  };
  std::vector<std::thread> workers;
  for (size_t n = 1; n < std::min(kCopiesAtOnce, end - begin); ++n) workers.emplace_back(worker);
  worker();
  for (auto& thread : workers) thread.join();
}

}  // namespace

Reply CopyFile(const HostEnvironment& env, const Call& call) {
  auto copy = PlanCopy(env, call);
  if (!copy.ok()) return Reply::Error(copy.error());
  const OpenFolder folder = OpenFolderOf(copy->to);
  RunCopy(*copy, folder);
  return copy->failure.empty() ? Null() : Reply::Error(copy->failure);
}

Reply CopyFiles(const HostEnvironment& env, const Call& call) {
  auto list = call.args.find("copies");
  if (list == call.args.end() || !list->is_array()) {
    return Reply::Error(args::Invalid(call, "copies", "expected a list of {fromPath, toPath}"));
  }
  std::vector<PlannedCopy> copies;
  std::vector<bool> planned;
  for (const json& item : *list) {
    Call one = call;
    one.args = item.is_object() ? item : json::object();
    auto copy = PlanCopy(env, one);
    planned.push_back(copy.ok());
    copies.push_back(copy.ok() ? std::move(*copy) : PlannedCopy{{}, {}, copy.error()});
  }
  // The target folders, each opened once and flushed once after its copies.
  std::map<fs::path, OpenFolder> folders;
  for (size_t i = 0; i < copies.size(); ++i) {
    if (planned[i] && !folders.contains(copies[i].to.real.parent_path())) {
      folders.emplace(copies[i].to.real.parent_path(), OpenFolderOf(copies[i].to));
    }
  }
  // By groups: every copy of a group written and on its way to the disk,
  // then each one flushed and put in place. The folders are flushed once, after all.
  for (size_t begin = 0; begin < copies.size(); begin += kStagedAtOnce) {
    const size_t end = std::min(copies.size(), begin + kStagedAtOnce);
    std::vector<std::optional<StagedCopy>> staged(end - begin);
    ForEachAtOnce(begin, end, [&](size_t i) {
      PlannedCopy& copy = copies[i];
      if (!planned[i]) return;
      const int source = OpenSource(copy);
      if (source < 0) return;
      staged[i - begin].emplace(StageCopyIn(source, folders.at(copy.to.real.parent_path()), copy.to.real.filename(), kNewFileMode));
      ::close(source);
    });
    ForEachAtOnce(begin, end, [&](size_t i) {
      if (!staged[i - begin]) return;
      if (Status committed = staged[i - begin]->Commit(false); !committed.ok()) FailCopy(copies[i], committed.error());
      staged[i - begin].reset();
    });
  }
  std::map<fs::path, std::string> unflushed;
  for (const auto& [path, folder] : folders) {
    if (Status flushed = FlushFolder(folder); !flushed.ok()) unflushed[path] = flushed.error();
  }
  json answer = json::array();
  for (size_t i = 0; i < copies.size(); ++i) {
    PlannedCopy& copy = copies[i];
    if (copy.failure.empty() && planned[i]) {
      if (auto it = unflushed.find(copy.to.real.parent_path()); it != unflushed.end()) FailCopy(copy, it->second);
    }
    answer.push_back(copy.failure.empty() ? json(nullptr) : json(copy.failure));
  }
  return Reply::Json(std::move(answer));
}

namespace {

// A new empty file open for writing at the call's `key` path, with the path
// as the caller named it.
struct NewFile {
  int fd;
  fs::path given;
};

Result<NewFile> OpenNewFile(const HostEnvironment& env, const Call& call, const char* key, const char* base_key) {
  auto path = PathArg(env, call, key, base_key);
  if (!path.ok()) return Result<NewFile>::Error(path.error());
  const int fd = OpenRegularInScope(*path, O_WRONLY | O_CREAT | O_TRUNC, kNewFileMode);
  if (fd < 0) return Result<NewFile>::Error(Failed("create file", path->given, errno));
  return NewFile{fd, path->given};
}

}  // namespace

Result<std::unique_ptr<ReplacingFile>> CreateReplacing(const HostEnvironment& env, const Call& call, const char* key,
                                                       const char* base_key) {
  using R = Result<std::unique_ptr<ReplacingFile>>;
  auto path = PathArg(env, call, key, base_key);
  if (!path.ok()) return R::Error(path.error());
  auto file = std::make_unique<ReplacingFile>(OpenFolderOf(*path), path->real.filename(), kNewFileMode);
  if (!file->status().ok()) return R::Error(Failed("create file", path->given, file->status().error()));
  return file;
}

Result<int> OpenRegularForReading(const HostEnvironment& env, const Call& call, const char* key, const char* base_key) {
  auto path = PathArg(env, call, key, base_key);
  if (!path.ok()) return Result<int>::Error(path.error());
  const int fd = OpenRegularInScope(*path, O_RDONLY);
  if (fd < 0) return Result<int>::Error(Failed("read file", path->given, errno));
  return fd;
}

namespace {

// The id of a handle just added to the table, or why it was not kept.
Reply HandedOut(const Result<uint32_t>& rid) { return rid.ok() ? Reply::Json(*rid) : Reply::Error(rid.error()); }

}  // namespace

Reply Create(const HostEnvironment& env, const Call& call) {
  // A gone page's late create must not truncate or make the file.
  if (auto admitted = SharedResources().Admit(call.page); !admitted.ok()) return Reply::Error(admitted.error());
  auto file = OpenNewFile(env, call, "path", "baseDir");
  if (!file.ok()) return Reply::Error(file.error());
  return HandedOut(SharedResources().Add(std::make_shared<FileHandle>(file->fd, file->given), call.page));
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

Reply Sync(const HostEnvironment&, const Call& call) {
  auto rid = args::U32(call, "rid");
  if (!rid.ok()) return Reply::Error(rid.error());
  auto file = SharedResources().Get<FileHandle>(*rid);
  if (!file.ok()) return Reply::Error(file.error());
  if (const int err = (*file)->Sync(); err != 0) return Reply::Error(Failed("flush file", (*file)->path(), err));
  return Null();
}

// Bytes that one `Read` call may ask for: the page reads a large file in ranges.
constexpr uint64_t kLargestRead = 64ull << 20;

Reply Open(const HostEnvironment& env, const Call& call) {
  // Only reading is offered here: new content goes through `create` or `write_file`.
  for (const char* flag : {"write", "append", "truncate", "create", "createNew"}) {
    auto set = op_args::OptionBool(call, flag, false);
    if (!set.ok()) return Reply::Error(set.error());
    if (*set) return Reply::Error(args::Invalid(call, "options", "only files open for reading are offered"));
  }
  if (auto admitted = SharedResources().Admit(call.page); !admitted.ok()) return Reply::Error(admitted.error());
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  const int fd = OpenRegularInScope(*path, O_RDONLY);
  if (fd < 0) return Reply::Error(Failed("open file", path->given, errno));
  return HandedOut(SharedResources().Add(std::make_shared<ReadingFile>(fd, path->given), call.page));
}

Reply Read(const HostEnvironment&, const Call& call) {
  auto rid = args::U32(call, "rid");
  if (!rid.ok()) return Reply::Error(rid.error());
  auto length = args::U64(call, "len");
  if (!length.ok()) return Reply::Error(length.error());
  if (*length > kLargestRead) return Reply::Error(args::Invalid(call, "len", "at most 64 MiB at a time"));
  auto file = SharedResources().Get<ReadingFile>(*rid);
  if (!file.ok()) return Reply::Error(file.error());
  auto bytes = (*file)->Read(*length);
  if (!bytes.ok()) return Reply::Error(bytes.error());
  return Reply::Bytes(std::move(*bytes));
}

Reply Seek(const HostEnvironment&, const Call& call) {
  auto rid = args::U32(call, "rid");
  if (!rid.ok()) return Reply::Error(rid.error());
  auto whence = args::U8(call, "whence");
  if (!whence.ok()) return Reply::Error(whence.error());
  if (*whence > 2) return Reply::Error(args::Invalid(call, "whence", "expected 0 (start), 1 (current) or 2 (end)"));
  const auto offset = call.args.find("offset");
  if (offset == call.args.end() || !offset->is_number_integer()) {
    return Reply::Error(args::Invalid(call, "offset", "expected an integer"));
  }
  auto file = SharedResources().Get<ReadingFile>(*rid);
  if (!file.ok()) return Reply::Error(file.error());
  const int modes[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  auto at = (*file)->Seek(offset->get<int64_t>(), modes[*whence]);
  if (!at.ok()) return Reply::Error(at.error());
  return Reply::Json(*at);
}

namespace {

// Opens the checked path for reading, refusing a folder; the fd or an error text.
Result<int> OpenForReading(const ScopedPath& path, struct stat& st) {
  const int fd = OpenRegularInScope(path, O_RDONLY, 0, &st);
  if (fd < 0) return Result<int>::Error(Failed(errno == EISDIR ? "read file" : "open file", path.given, errno));
  return fd;
}

// Writes all of `bytes` at `at`; 0 or the errno.
int WriteAllAt(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    bytes.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return 0;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// One file of an `append_files` call, laid out in the handle's file.
struct Laid {
  fs::path given;
  int fd = -1;
  struct stat opened {};
  uint64_t from = 0;    // the part of the file copied
  uint64_t length = 0;
  std::string_view prefix;
  off_t at = 0;  // where the prefix goes; the data follows it
  CopiedFile copied;
};

// Blocks of 512 KiB: the copying threads' writes into the one archive take
// the file's lock in turn, and larger writes take it less often and fill
// the page cache in larger pieces (1 GiB copied in a quarter less time than
// with 128 KiB blocks). Blocks of 1 MiB and more were a little faster still
// on a quiet disk, but now and then stalled for hundreds of milliseconds
// while earlier writes were going to disk.
constexpr size_t kCopyBlock = 512 * 1024;
constexpr size_t kCopyWorkers = 4;
// The most an `append_files` call leaves for a later `write_at`.
constexpr uint64_t kMaxGap = uint64_t{1} << 30;

}  // namespace

CopiedFile CopyWithCrc(int source, const struct stat& opened, int dest, off_t at, const std::function<void()>& between_blocks) {
  return CopyRangeWithCrc(source, opened, 0, static_cast<uint64_t>(opened.st_size), dest, at, between_blocks);
}

CopiedFile CopyRangeWithCrc(int source, const struct stat& opened, uint64_t from, uint64_t length, int dest, off_t at,
                            const std::function<void()>& between_blocks) {
  CopiedFile copied;
  std::string block(kCopyBlock, '\0');
  const uint64_t expected = length;
  // Where the range ends at the size seen at opening, one read past it tells whether the file grew.
  const bool to_end = from + length == static_cast<uint64_t>(opened.st_size);
  for (;;) {
    if (copied.size >= expected && !to_end) break;
    const size_t want = copied.size < expected ? std::min<uint64_t>(block.size(), expected - copied.size) : 1;
    const ssize_t n = ::pread(source, block.data(), want, static_cast<off_t>(from + copied.size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      copied.read_error = errno;
      return copied;
    }
    if (n == 0 || copied.size >= expected) {
      copied.changed = n > 0 || copied.size != expected;
      break;
    }
    const std::string_view bytes(block.data(), static_cast<size_t>(n));
    copied.crc32 = libdeflate_crc32(copied.crc32, bytes.data(), bytes.size());
    if (const int err = WriteAllAt(dest, bytes, at + static_cast<off_t>(copied.size)); err != 0) {
      copied.write_error = err;
      return copied;
    }
    copied.size += bytes.size();
    if (between_blocks) between_blocks();
  }
  struct stat now {};
  if (::fstat(source, &now) != 0 || now.st_size != opened.st_size || !SameTime(now.st_mtim, opened.st_mtim) ||
      !SameTime(now.st_ctim, opened.st_ctim)) {
    copied.changed = true;
  }
  return copied;
}

namespace {

// Copies every laid file, each prefix before its data, by a few threads at
// once. Each thread takes a run of neighbouring files holding about its
// share of the bytes and writes that stretch of the archive in order: with
// the files handed out one at a time instead, the threads' writes were
// interleaved across the archive and a copy stalled more often while
// earlier writes were going to disk.
void CopyLaidFiles(std::vector<Laid>& laid, int dest) {
  const size_t threads = std::min(kCopyWorkers, laid.size());
  uint64_t total = 0;
  for (const Laid& file : laid) total += file.prefix.size() + file.length;
  // Thread t copies the files that start within the t-th share of the bytes.
  std::vector<size_t> first(threads + 1, laid.size());
  uint64_t at = 0;
  for (size_t i = 0, t = 0; i < laid.size(); ++i) {
    while (t < threads && at >= total / threads * t) first[t++] = i;
    at += laid[i].prefix.size() + laid[i].length;
  }
  const auto copy = [&](size_t t) {
    for (size_t i = first[t]; i < first[t + 1]; ++i) {
      Laid& file = laid[i];
      if (const int err = WriteAllAt(dest, file.prefix, file.at); err != 0) {
        file.copied.write_error = err;
        continue;
      }
      file.copied = CopyRangeWithCrc(file.fd, file.opened, file.from, file.length, dest, file.at + static_cast<off_t>(file.prefix.size()));
    }
  };
  std::vector<std::thread> workers;
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(copy, t);
  if (threads > 0) copy(0);
  for (auto& worker : workers) worker.join();
}

struct PositionedAnswer {
  Reply reply;
  off_t next_end;
};

}  // namespace

Reply AppendFiles(const HostEnvironment& env, const Call& call) {
  auto rid = args::U32(call, "rid");
  if (!rid.ok()) return Reply::Error(rid.error());
  auto paths = args::TextList(call, "paths");
  if (!paths.ok()) return Reply::Error(paths.error());
  auto prefix_sizes = args::U64List(call, "prefixSizes");
  if (!prefix_sizes.ok()) return Reply::Error(prefix_sizes.error());
  auto max_size = args::U64(call, "maxSize");
  if (!max_size.ok()) return Reply::Error(max_size.error());
  auto max_total = args::U64(call, "maxTotal");
  if (!max_total.ok()) return Reply::Error(max_total.error());
  auto lead_size = args::OptionalU64(call, "leadSize", 0);
  if (!lead_size.ok()) return Reply::Error(lead_size.error());
  auto gap_size = args::OptionalU64(call, "gapSize", 0);
  if (!gap_size.ok()) return Reply::Error(gap_size.error());
  if (*gap_size > kMaxGap) return Reply::Error(args::Invalid(call, "gapSize", "expected at most " + std::to_string(kMaxGap)));
  const auto sent = CheckedSum(*lead_size, *prefix_sizes);
  if (!sent || *sent != call.bytes.size() || prefix_sizes->size() != paths->size()) {
    return Reply::Error(args::Invalid(call, "prefixSizes", "expected one size per path, adding up with leadSize to the bytes sent"));
  }
  // A part of each file only, when offsets and lengths are given (one of each per path).
  std::vector<uint64_t> offsets, lengths;
  const bool parts = call.args.contains("offsets") || call.args.contains("lengths");
  if (parts) {
    auto given_offsets = args::U64List(call, "offsets");
    if (!given_offsets.ok()) return Reply::Error(given_offsets.error());
    auto given_lengths = args::U64List(call, "lengths");
    if (!given_lengths.ok()) return Reply::Error(given_lengths.error());
    if (given_offsets->size() != paths->size() || given_lengths->size() != paths->size()) {
      return Reply::Error(args::Invalid(call, "offsets", "expected one offset and one length per path"));
    }
    offsets = std::move(*given_offsets);
    lengths = std::move(*given_lengths);
  }
  auto file = SharedResources().Get<FileHandle>(*rid);
  if (!file.ok()) return Reply::Error(file.error());

  // Open every file first, several at once (each check and opening costs a
  // few system calls): one that cannot be opened is left out, and the first
  // one over a limit, in order, ends the list before anything is written.
  std::vector<Laid> opened(paths->size());
  std::vector<std::string> refusals(paths->size());
  ForEachAtOnce(0, paths->size(), [&](size_t i) {
    auto path = PathFromText(env, call, (*paths)[i], "baseDir");
    if (!path.ok()) {
      refusals[i] = path.error();
      return;
    }
    opened[i].given = path->given;
    auto fd = OpenForReading(*path, opened[i].opened);
    if (!fd.ok()) {
      refusals[i] = fd.error();
      return;
    }
    opened[i].fd = *fd;
  });
  json answer = json::array();
  std::vector<Laid> laid;
  uint64_t total = 0;
  const std::string_view lead(call.bytes.data(), *lead_size);
  size_t prefix_at = lead.size();
  for (size_t i = 0; i < paths->size(); ++i) {
    Laid& next = opened[i];
    next.prefix = std::string_view(call.bytes.data() + prefix_at, (*prefix_sizes)[i]);
    prefix_at += next.prefix.size();
    if (next.fd < 0) {
      answer.push_back({{"error", refusals[i]}});
      continue;
    }
    const auto file_size = static_cast<uint64_t>(next.opened.st_size);
    next.length = parts ? lengths[i] : file_size;
    next.from = parts ? offsets[i] : 0;
    uint64_t part_end = 0;
    if (__builtin_add_overflow(next.from, next.length, &part_end) || part_end > file_size) {
      ::close(next.fd);
      next.fd = -1;
      answer.push_back({{"error", Failed("read file", next.given, "the part asked lies past the end of the file")}});
      continue;
    }
    const uint64_t size = next.length;
    uint64_t with_it = 0;
    if (size > *max_size || __builtin_add_overflow(total, size, &with_it) || with_it > *max_total) {
      for (size_t later = i; later < opened.size(); ++later) {
        if (opened[later].fd >= 0) ::close(opened[later].fd);
      }
      answer.push_back({{"size", size}, {"overLimit", true}});
      break;
    }
    total = with_it;
    answer.push_back(nullptr);  // filled once copied
    laid.push_back(std::move(next));
  }

  const auto result = (*file)->Positioned([&](int dest, off_t end, const fs::path& dest_path) {
    off_t at = end + static_cast<off_t>(lead.size() + *gap_size);
    if (const int err = WriteAllAt(dest, lead, end); err != 0) {
      for (Laid& one : laid) ::close(one.fd);
      return PositionedAnswer{Reply::Error(Failed("write file", dest_path, err)), at};
    }
    const off_t files_from = at;
    for (Laid& one : laid) {
      one.at = at;
      at += static_cast<off_t>(one.prefix.size() + one.length);
    }
    // The whole span is reserved at once, so that the parallel writes past
    // the end do not each allocate their blocks; the file's size still grows
    // only as the data lands. Where nothing can be reserved the copy goes on
    // as it would without.
    if (at > files_from) ::fallocate(dest, FALLOC_FL_KEEP_SIZE, files_from, at - files_from);
    CopyLaidFiles(laid, dest);
    for (Laid& one : laid) ::close(one.fd);
    size_t copied = 0;
    for (auto& slot : answer) {
      if (!slot.is_null()) continue;
      const Laid& one = laid[copied++];
      if (one.copied.read_error != 0) return PositionedAnswer{Reply::Error(Failed("read file", one.given, one.copied.read_error)), at};
      if (one.copied.write_error != 0) return PositionedAnswer{Reply::Error(Failed("write file", dest_path, one.copied.write_error)), at};
      slot = {{"size", one.copied.size}, {"crc32", one.copied.crc32}};
      if (one.copied.changed) slot["changed"] = true;
    }
    return PositionedAnswer{Reply::Json(answer), at};
  });
  return result.reply;
}

Reply WriteAt(const HostEnvironment&, const Call& call) {
  auto rid = args::U32(call, "rid");
  if (!rid.ok()) return Reply::Error(rid.error());
  auto offsets = args::U64List(call, "offsets");
  if (!offsets.ok()) return Reply::Error(offsets.error());
  auto sizes = args::U64List(call, "sizes");
  if (!sizes.ok()) return Reply::Error(sizes.error());
  auto lead_size = args::OptionalU64(call, "leadSize", 0);
  if (!lead_size.ok()) return Reply::Error(lead_size.error());
  const auto sent = CheckedSum(*lead_size, *sizes);
  if (!sent || *sent != call.bytes.size() || sizes->size() != offsets->size()) {
    return Reply::Error(args::Invalid(call, "sizes", "expected one size per offset, adding up with leadSize to the bytes sent"));
  }
  auto file = SharedResources().Get<FileHandle>(*rid);
  if (!file.ok()) return Reply::Error(file.error());
  const std::string_view lead(call.bytes.data(), *lead_size);
  const auto result = (*file)->Positioned([&](int dest, off_t end, const fs::path& dest_path) {
    const off_t written = end + static_cast<off_t>(lead.size());
    for (size_t i = 0; i < offsets->size(); ++i) {
      uint64_t piece_end = 0;
      if (__builtin_add_overflow((*offsets)[i], (*sizes)[i], &piece_end) || piece_end > static_cast<uint64_t>(written)) {
        return PositionedAnswer{Reply::Error(Failed("write file", dest_path, "the piece lies past the end written")), end};
      }
    }
    if (const int err = WriteAllAt(dest, lead, end); err != 0) {
      return PositionedAnswer{Reply::Error(Failed("write file", dest_path, err)), written};
    }
    size_t from = lead.size();
    for (size_t i = 0; i < offsets->size(); ++i) {
      const std::string_view piece(call.bytes.data() + from, (*sizes)[i]);
      from += piece.size();
      if (const int err = WriteAllAt(dest, piece, static_cast<off_t>((*offsets)[i])); err != 0) {
        return PositionedAnswer{Reply::Error(Failed("write file", dest_path, err)), written};
      }
    }
    return PositionedAnswer{Null(), written};
  });
  return result.reply;
}

Reply Exists(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir", Judge::kLookup);
  if (!path.ok()) return Reply::Error(path.error());
  const int fd = OpenInScope(*path, O_PATH);
  if (fd < 0 && errno != ENOENT && errno != ENOTDIR) return Reply::Error(Failed("check", path->given, errno));
  if (fd >= 0) ::close(fd);
  return Reply::Json(fd >= 0);
}

Reply Mkdir(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  auto recursive = op_args::OptionBool(call, "recursive", false);
  if (!recursive.ok()) return Reply::Error(recursive.error());
  int err = 0;
  if (*recursive) {
    const OpenFolder made = MakeFolderOf(*path, true);
    err = made.fd() < 0 ? made.error() : 0;
  } else {
    const OpenFolder folder = OpenFolderOf(*path);
    err = folder.fd() < 0 ? folder.error()
                          : ::mkdirat(folder.fd(), path->real.filename().c_str(), 0777) == 0 ? 0 : errno;
  }
  if (err != 0) return Reply::Error(Failed("create directory", path->given, err));
  return Null();
}

Reply ReadDir(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  const int fd = OpenInScope(*path, O_RDONLY | O_DIRECTORY);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return Reply::Error(Failed("read directory", path->given, err));
  }
  json entries = json::array();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat own {};
    struct stat target {};
    const bool is_link = ::fstatat(fd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    // What a link points to decides whether it counts as a folder or a file.
    const bool known = ::fstatat(fd, entry->d_name, &target, 0) == 0;
    entries.push_back({{"name", std::string(name)},
                       {"isDirectory", known && S_ISDIR(target.st_mode)},
                       {"isFile", known && S_ISREG(target.st_mode)},
                       {"isSymlink", is_link}});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const json& a, const json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
  return Reply::Json(entries);
}

Reply ReadFile(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir");
  if (!path.ok()) return Reply::Error(path.error());
  struct stat st {};
  auto opened = OpenForReading(*path, st);
  if (!opened.ok()) return Reply::Error(opened.error());
  const int fd = *opened;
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
  auto path = PathArg(env, call, "path", "baseDir", Judge::kEntry);
  if (!path.ok()) return Reply::Error(path.error());
  auto recursive = op_args::OptionBool(call, "recursive", false);
  if (!recursive.ok()) return Reply::Error(recursive.error());
  const OpenFolder folder = OpenFolderOf(*path);
  if (folder.fd() < 0) return Reply::Error(Failed("remove", path->given, folder.error()));
  const std::string name = path->real.filename().string();
  struct stat st {};
  if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Reply::Error(Failed("remove", path->given, errno));
  }
  int err = 0;
  if (S_ISDIR(st.st_mode) && *recursive) {
    err = RemoveTreeAt(folder.fd(), name.c_str());
  } else if (::unlinkat(folder.fd(), name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    err = errno;
  }
  if (err != 0) return Reply::Error(Failed("remove", path->given, err));
  return Null();
}

Reply Rename(const HostEnvironment& env, const Call& call) {
  auto from = PathArg(env, call, "oldPath", "oldPathBaseDir", Judge::kEntry);
  if (!from.ok()) return Reply::Error(from.error());
  auto to = PathArg(env, call, "newPath", "newPathBaseDir", Judge::kEntry);
  if (!to.ok()) return Reply::Error(to.error());
  const OpenFolder from_folder = OpenFolderOf(*from);
  const OpenFolder to_folder = OpenFolderOf(*to);
  int err = from_folder.fd() < 0 ? from_folder.error() : to_folder.fd() < 0 ? to_folder.error() : 0;
  if (err == 0 && ::renameat(from_folder.fd(), from->real.filename().c_str(), to_folder.fd(),
                             to->real.filename().c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    const std::error_code ec(err, std::generic_category());
    return Reply::Error("failed to rename old path: " + from->given.string() + " to new path: " +
                        to->given.string() + " with error: " + ec.message() + " (os error " +
                        std::to_string(ec.value()) + ")");
  }
  return Null();
}

Reply Stat(const HostEnvironment& env, const Call& call) {
  auto path = PathArg(env, call, "path", "baseDir", Judge::kLookup);
  if (!path.ok()) return Reply::Error(path.error());
  const int fd = OpenInScope(*path, O_PATH);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return Reply::Error(Failed("get metadata", path->given, err));
  }
  ::close(fd);
  struct stat own {};
  const bool is_link = ::lstat(path->given.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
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
  const OpenFolder folder = OpenFolderOf(*path);
  if (auto written = WriteFileAtomicallyIn(folder, path->real.filename(), call.bytes, kNewFileMode); !written.ok()) {
    return Reply::Error(Failed("write file", path->given, written.error()));
  }
  return Null();
}

}  // namespace corvalinde::fs_ops
