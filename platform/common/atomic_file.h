// Replacing a file's content so that a failure leaves the earlier file whole,
// also across a crash or a power loss.
//
// The new content goes to a fresh temporary file in the same folder (created
// with O_EXCL, never through a link), is flushed to disk, renamed over the
// target in one step, and then the folder itself is flushed so that the
// rename is durable. A reader sees the old file or the new one, never a part.
// On any failure before the rename the temporary file is removed and the
// target is untouched.
//
//   if (Status st = WriteFileAtomically(path, bytes, 0600); !st.ok()) return st;
//
//   OpenFolder folder = OpenFolder::WithoutLinks(checked.parent_path());
//   Status st = WriteFileAtomicallyIn(folder, checked.filename(), bytes, 0666);
//
// Thread-safe for different targets; callers serialise writes to one target.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/common/open_without_links.h"
#include "platform/common/result.h"

namespace corvalinde {

// A step of the write, for tests that inject failures.
enum class WriteStep { kCreateTemp, kWrite, kSyncFile, kRename, kSyncFolder };

// Called before each step; a non-ok status makes that step fail with it.
using WriteFault = std::function<Status(WriteStep)>;

// Writes `bytes` as the new content of the file `name` of `folder`. The new
// file gets `mode` (less the umask). Errors: the system's message ("No space
// left on device"), or the fault's text. A failure of the last step (the
// folder's flush) is reported although the new content is in place.
Status WriteFileAtomicallyIn(const OpenFolder& folder, const std::filesystem::path& name,
                             std::string_view bytes, mode_t mode, const WriteFault& fault = nullptr);

// The same for `target`, its folder opened by path (links followed).
Status WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
                           const WriteFault& fault = nullptr);

// Copies the open file `source_fd` over the file `name` of `folder` the same
// way, reading as it goes so that large files are not held in memory. A
// folder as the source fails with "Is a directory". Without `sync_folder`
// the last step (the folder's flush) is left to the caller, who flushes the
// folder once after several copies into it (FlushFolder).
Status CopyFileAtomicallyIn(int source_fd, const OpenFolder& folder, const std::filesystem::path& name,
                            mode_t mode, bool sync_folder = true);

class TempFile;

// A copy of CopyFileAtomicallyIn split in two: its bytes written into the
// temporary file, their way to the disk started but not waited for
// (StageCopyIn); then the flush, the rename and the folder's flush (Commit).
// Staging many copies before committing any lets the disk take all their
// data at once instead of one flush after the other. Until committed, the
// temporary file is removed on destruction. `folder` must outlive it.
class StagedCopy {
 public:
  explicit StagedCopy(std::unique_ptr<TempFile> temp);
  StagedCopy(StagedCopy&&) noexcept;
  StagedCopy& operator=(StagedCopy&&) noexcept;
  ~StagedCopy();

  // The first failure so far (of the staging, then of the commit).
  Status status() const;
  // As the end of CopyFileAtomicallyIn; does nothing after a failure.
  Status Commit(bool sync_folder = true);

 private:
  std::unique_ptr<TempFile> temp_;
};

// Writes the open file `source_fd` into a temporary file beside `name` of
// `folder` and starts writing it to the disk; fails as CopyFileAtomicallyIn.
StagedCopy StageCopyIn(int source_fd, const OpenFolder& folder, const std::filesystem::path& name, mode_t mode);

// A new content for the file `name` of an open folder, written piece by
// piece as it comes (a body being received) into a temporary file beside it,
// and put in place only by Commit. Dropped before that, the temporary file
// is removed and the file `name` stays as it was (or absent).
class ReplacingFile {
 public:
  ReplacingFile(OpenFolder folder, const std::filesystem::path& name, mode_t mode, const WriteFault& fault = nullptr);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // The first failure so far (the temporary file that could not be made included).
  Status status() const;
  // Appends `bytes`; the first failure so far.
  Status Write(std::string_view bytes);
  // Flushes the temporary file, renames it over `name` and flushes the
  // folder: once this succeeds the caller may record the file as whole, and a
  // power cut afterwards cannot leave a short or missing file behind a record
  // that says it is there. On failure `name` is as it was (or, after the
  // rename, holds the whole new content, not yet durable).
  Status Commit();
  // The committed file's time of last change in ms since the epoch, as a
  // stat of it gives it (0 before Commit), so that a caller can record it
  // without asking for the file's details again.
  long long ModifiedMs() const;

 private:
  OpenFolder folder_;
  std::unique_ptr<TempFile> temp_;
};

// Flushes `folder` itself, so that the renames made in it are durable.
Status FlushFolder(const OpenFolder& folder);

}  // namespace corvalinde
