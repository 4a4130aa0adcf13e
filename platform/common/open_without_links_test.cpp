#include "platform/common/open_without_links.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/common/atomic_file.h"
#include "platform/common/scratch_dir.h"

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

// What a link swapped in after the scope check would do: each path below was
// link-free when checked, and is opened once a link stands on its way.
TEST(OpenWithoutLinks, ALinkPlantedOnTheWayIsNotFollowed) {
  ScratchDir dir;
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  dir.Write("outside/secret.txt", "secret");
  fs::create_directories(dir.path() / "app");
  fs::create_symlink(outside, dir.path() / "app" / "photos");               // a folder on the way
  fs::create_symlink(outside / "secret.txt", dir.path() / "app" / "a.txt");  // the file itself

  for (const fs::path& checked : {dir.path() / "app" / "photos" / "secret.txt", dir.path() / "app" / "a.txt"}) {
    errno = 0;
    EXPECT_LT(OpenWithoutLinks(checked, O_RDONLY), 0) << checked;
    EXPECT_EQ(errno, ELOOP) << checked;
  }
  const OpenFolder folder = OpenFolder::WithoutLinks(dir.path() / "app" / "photos");
  EXPECT_LT(folder.fd(), 0);
  EXPECT_FALSE(WriteFileAtomicallyIn(folder, "new.txt", "x", 0666).ok());
  EXPECT_FALSE(fs::exists(outside / "new.txt"));

  const int fd = OpenWithoutLinks(outside / "secret.txt", O_RDONLY);
  EXPECT_GE(fd, 0) << "a path without links opens";
  if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace corvalinde
