/*
 * Checks path resolution against real folders and links in a scratch folder, and the containment
 * test on plain path text. The fixture builds the same tree before each of its tests, and expected
 * paths are written from its resolved root. The containment cases need no files, since that
 * function only compares components.
 */
#include "platform/bridge/canonical_path.h"

#include <gtest/gtest.h>

#include "platform/common/scratch_dir.h"

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

class CanonicalPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scratch folder may itself be reached through a link; resolving it first lets the
    // expected paths below match the results exactly.
    root_ = *CanonicalPath(tmp_.path());
    fs::create_directories(root_ / "app" / "sub");
    fs::create_directories(root_ / "outside");
    fs::create_symlink(root_ / "outside", root_ / "app" / "escape");
    // A relative target is taken from the folder that holds the link, so "sub" means app/sub.
    fs::create_symlink("sub", root_ / "app" / "inner");
    // The target new.txt is never created, which leaves this link dangling.
    fs::create_symlink(root_ / "outside" / "new.txt", root_ / "app" / "dangling");
    fs::create_symlink("loop2", root_ / "app" / "loop1");
    fs::create_symlink("loop1", root_ / "app" / "loop2");
  }
  ScratchDir tmp_;
  fs::path root_;
};

// For app/escape/../x, the absolute target restarts the walk at the file system root and leads to
// outside; ".." then steps up to the test root, giving x there. The last row ends in an empty
// component, which is skipped, so the trailing slash disappears.
TEST_F(CanonicalPathTest, ResolvesDotsLinksAndMissingTails) {
  struct Case {
    fs::path given;
    fs::path expected;
  } cases[] = {
      {root_ / "app" / "." / "sub" / "x.jpg", root_ / "app" / "sub" / "x.jpg"},
      {root_ / "app" / "sub" / ".." / ".." / "outside" / "a", root_ / "outside" / "a"},
      {root_ / "app" / "escape" / "a.txt", root_ / "outside" / "a.txt"},
      {root_ / "app" / "inner" / "b.txt", root_ / "app" / "sub" / "b.txt"},
      // ".." after a link goes to the link target's parent, as the kernel does.
      {root_ / "app" / "escape" / ".." / "x", root_ / "x"},
      // A dangling link resolves to the file that writing through it would create.
      {root_ / "app" / "dangling", root_ / "outside" / "new.txt"},
      // Missing components are kept and ".." after them is applied lexically.
      {root_ / "app" / "missing" / ".." / ".." / "outside" / "y", root_ / "outside" / "y"},
      {root_ / "app" / "missing" / "deeper" / "z", root_ / "app" / "missing" / "deeper" / "z"},
      {root_ / "app" / "sub" / "", root_ / "app" / "sub"},
  };
  for (const auto& c : cases) {
    auto got = CanonicalPath(c.given);
    ASSERT_TRUE(got.ok()) << c.given << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.given;
  }
}

TEST_F(CanonicalPathTest, RefusesEmptyPathsAndLinkLoops) {
  EXPECT_FALSE(CanonicalPath("").ok());
  // loop1 and loop2 lead to each other, so the walk stops at the 41st link and never reaches x.
  auto loop = CanonicalPath(root_ / "app" / "loop1" / "x");
  ASSERT_FALSE(loop.ok());
  EXPECT_NE(loop.error().find("too many levels of symbolic links"), std::string::npos);
}

// The path need not exist: missing components are kept, so the last one is still "relative".
TEST_F(CanonicalPathTest, MakesRelativePathsAbsolute) {
  auto got = CanonicalPath("some/relative");
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->is_absolute());
  EXPECT_EQ(got->filename(), "relative");
}

TEST(IsSameOrBelowTest, ComparesWholeComponents) {
  EXPECT_TRUE(IsSameOrBelow("/data/app", "/data/app"));
  EXPECT_TRUE(IsSameOrBelow("/data/app/a/b", "/data/app"));
  EXPECT_TRUE(IsSameOrBelow("/data/app/a", "/data/app/"));
  // A plain text prefix test would accept this one; as components, "app2" and "app" differ.
  EXPECT_FALSE(IsSameOrBelow("/data/app2/a", "/data/app"));
  EXPECT_FALSE(IsSameOrBelow("/data", "/data/app"));
}

}  // namespace
}  // namespace corvalinde
