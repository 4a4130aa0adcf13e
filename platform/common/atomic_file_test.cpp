/*
 * Exercises writes that go through a temporary file: the target keeps its old content until the
 * rename and no temporary file stays behind after a failure. Each test works in a ScratchDir of
 * its own and judges by what is then on disk. A callback given each WriteStep injects failures or
 * records the order of steps. The later tests copy from an open descriptor, either at once or
 * staged first and put in place by a separate Commit.
 */
#include "platform/common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "platform/common/scratch_dir.h"

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, which matches neither mode expected below.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(AtomicFile, NewFilesGetTheModeAskedLessTheUmask) {
  ScratchDir dir;
  // The umask belongs to the whole process, so it is pinned here and put back before the checks.
  // With 022, 0666 becomes 0644, while 0600 loses nothing.
  const mode_t umask_before = ::umask(022);
  ASSERT_TRUE(WriteFileAtomically(dir.path() / "secret.hold", "s", 0600).ok());
  ASSERT_TRUE(WriteFileAtomically(dir.path() / "photo.jpg", "p", 0666).ok());
  ::umask(umask_before);
  EXPECT_EQ(ModeOf(dir.path() / "secret.hold"), 0600u);
  EXPECT_EQ(ModeOf(dir.path() / "photo.jpg"), 0644u);
}

TEST(AtomicFile, EachFailingStepLeavesTheOldFileAndNoTemporaryFile) {
  ScratchDir dir;
  const fs::path target = dir.Write("data.json", "old");
  // kSyncFolder is left out because it follows the rename, when the old content is already gone.
  // One target serves all rounds, since each failed round must leave it as it was.
  for (WriteStep step : {WriteStep::kCreateTemp, WriteStep::kWrite, WriteStep::kSyncFile, WriteStep::kRename}) {
    const Status st = WriteFileAtomically(target, "new", 0666, [step](WriteStep now) {
      return now == step ? Status::Error("injected failure") : Status::Ok();
    });
    EXPECT_EQ(st.ok() ? "" : st.error(), "injected failure") << static_cast<int>(step);
    EXPECT_EQ(ReadWholeFile(target), "old") << static_cast<int>(step);
    // The one entry is data.json itself; a leftover temporary file would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "a temporary file was left behind at step " << static_cast<int>(step);
  }
  // The folder's flush comes last: the new content is in place, the doubt reported.
  const Status late = WriteFileAtomically(target, "new", 0666, [](WriteStep now) {
    return now == WriteStep::kSyncFolder ? Status::Error("injected failure") : Status::Ok();
  });
  EXPECT_FALSE(late.ok());
  EXPECT_EQ(ReadWholeFile(target), "new");
}

TEST(AtomicFile, AReplacingFileIsFlushedBeforeAndAfterItsRename) {
  ScratchDir dir;
  const fs::path target = dir.Write("photo.jpg", "old");
  // Declared before the ReplacingFile whose callback holds a reference to it, so it outlives that
  // callback. The two Write calls below account for the two kWrite entries expected.
  std::vector<WriteStep> steps;
  ReplacingFile file(OpenFolder::WithoutLinks(dir.path()), "photo.jpg", 0666, [&steps](WriteStep now) {
    steps.push_back(now);
    return Status::Ok();
  });
  ASSERT_TRUE(file.Write("new ").ok());
  ASSERT_TRUE(file.Write("bytes").ok());
  EXPECT_EQ(ReadWholeFile(target), "old") << "nothing in place before the commit";
  ASSERT_TRUE(file.Commit().ok());
  EXPECT_EQ(ReadWholeFile(target), "new bytes");
  // A download is recorded as whole once Commit returns: its bytes and its name must be on the disk by then.
  EXPECT_EQ(steps, (std::vector<WriteStep>{WriteStep::kCreateTemp, WriteStep::kWrite, WriteStep::kWrite,
                                           WriteStep::kSyncFile, WriteStep::kRename, WriteStep::kSyncFolder}));

  // The target holds "new bytes" by now. The flush fails ahead of the rename, so "short" never
  // takes the name.
  ReplacingFile refused(OpenFolder::WithoutLinks(dir.path()), "photo.jpg", 0666, [](WriteStep now) {
    return now == WriteStep::kSyncFile ? Status::Error("injected failure") : Status::Ok();
  });
  ASSERT_TRUE(refused.Write("short").ok());
  EXPECT_FALSE(refused.Commit().ok());
  EXPECT_EQ(ReadWholeFile(target), "new bytes") << "a file that could not be flushed does not replace the old one";
}

TEST(AtomicFile, CopiesAnOpenFileAndRefusesAFolder) {
  ScratchDir dir;
  const fs::path source = dir.Write("in.bin", std::string(200000, 'x'));
  const OpenFolder folder = OpenFolder::WithoutLinks(dir.path());
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(CopyFileAtomicallyIn(in, folder, "out.bin", 0666).ok());
  ::close(in);
  EXPECT_EQ(ReadWholeFile(dir.path() / "out.bin"), std::string(200000, 'x'));
  // A folder can be opened read-only, so this open succeeds and the refusal has to come from the
  // copy, with the text of EISDIR.
  const int folder_fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const Status refused = CopyFileAtomicallyIn(folder_fd, folder, "out.bin", 0666);
  ::close(folder_fd);
  EXPECT_EQ(refused.ok() ? "" : refused.error(), "Is a directory");
}

size_t EntriesIn(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, AStagedCopyAppearsOnlyOnCommitAndLeavesNothingOtherwise) {
  ScratchDir dir;
  const fs::path source = dir.Write("in.bin", std::string(300000, 'y'));
  const fs::path target = dir.Write("out.bin", "old");
  const OpenFolder folder = OpenFolder::WithoutLinks(dir.path());
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  {
    // Leaving this block destroys the copy without a Commit, which must remove its temporary file.
    // The 2 entries counted afterwards are in.bin and out.bin.
    StagedCopy dropped = StageCopyIn(in, folder, "out.bin", 0666);
    ASSERT_TRUE(dropped.status().ok());
    EXPECT_EQ(ReadWholeFile(target), "old");
  }
  EXPECT_EQ(EntriesIn(dir.path()), 2u) << "the temporary file of a copy never committed was left behind";
  // Both copies share this descriptor and its offset, so it is rewound for the second to start at
  // the first byte.
  ASSERT_EQ(::lseek(in, 0, SEEK_SET), 0);
  StagedCopy kept = StageCopyIn(in, folder, "out.bin", 0666);
  ::close(in);
  EXPECT_EQ(ReadWholeFile(target), "old");
  // The source descriptor is closed already, so the staged copy must hold all it needs. The new
  // content is readable before the separate FlushFolder.
  ASSERT_TRUE(kept.Commit(false).ok());
  EXPECT_EQ(ReadWholeFile(target), std::string(300000, 'y'));
  EXPECT_TRUE(FlushFolder(folder).ok());

  const int folder_fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  {
    // A refused staging still returns an object; its error comes out of Commit, and the target
    // stays untouched.
    StagedCopy refused = StageCopyIn(folder_fd, folder, "out.bin", 0666);
    const Status commit = refused.Commit();
    EXPECT_EQ(commit.ok() ? "" : commit.error(), "Is a directory");
  }
  ::close(folder_fd);
  EXPECT_EQ(ReadWholeFile(target), std::string(300000, 'y'));
  EXPECT_EQ(EntriesIn(dir.path()), 2u);
}

}  // namespace
}  // namespace corvalinde
