/*
 * Runs EnsureAccountDbDirs and ResolveAccountDbPath against real folders on disk, checking both
 * the answer and what was left behind. Each test gets a fresh root_, removed afterwards. Accepted
 * paths come back joined to the base folder; refused ones must give an exact error text and create
 * nothing.
 */
#include "src/lib/account_db_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

class AccountDbPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of this test's own: other runs may share the temporary folder.
    std::string pattern = (fs::temp_directory_path() / "corvalinde-adp-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's writable buffer, and root_ can
    // only be taken from pattern afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(AccountDbPathTest, CreatesTheParentFoldersOnlyAndAnswersTheAbsolutePath) {
  auto answer = EnsureAccountDbDirs(root_, "accounts/u42/corvalinde-desktop-u42.db");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, (root_ / "accounts/u42/corvalinde-desktop-u42.db").string());
  EXPECT_TRUE(fs::is_directory(root_ / "accounts/u42"));
  EXPECT_FALSE(fs::exists(root_ / "accounts/u42/corvalinde-desktop-u42.db"));
  // A repeat call finds the folders already there and must still succeed.
  EXPECT_TRUE(EnsureAccountDbDirs(root_, "accounts/u42/corvalinde-desktop-u42.db").ok());
}

TEST_F(AccountDbPathTest, RefusesPathsThatLeaveTheFolderOrSpellItOtherwiseAndCreatesNothing) {
  for (const char* path : {"/etc/passwd", "../outside.db", "accounts/../../x.db", "accounts/./u1/x.db",
                           "./accounts/u1/x.db", "accounts//u1/x.db", "accounts/u1/x.db/", "accounts/u1/.",
                           "accounts/u1/"}) {
    auto answer = EnsureAccountDbDirs(root_, path);
    ASSERT_FALSE(answer.ok()) << path;
    EXPECT_EQ(answer.error(), std::string("invalid relativeDbPath: ") + path);
  }
  // Covers paths such as accounts/../../x.db, whose first part is valid: they are refused before
  // that part is made.
  EXPECT_FALSE(fs::exists(root_ / "accounts"));
  EXPECT_EQ(*ResolveAccountDbPath(root_, ""), root_);
}

TEST_F(AccountDbPathTest, RefusesSubfoldersWithoutADatabasePathAndCreatesNothingBesideTheFolder) {
  // One level below root_, so that a photos folder made beside app, in the parent of an empty
  // database path, would show up in root_.
  const fs::path app_data = root_ / "app";
  auto answer = EnsureAccountDbDirs(app_data, "", {"photos"});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "invalid relativeDbPath: ");
  EXPECT_FALSE(fs::exists(root_ / "photos"));
}

TEST_F(AccountDbPathTest, MakesNoFolderThroughALinkOnTheWay) {
  const fs::path app_data = root_ / "app";
  fs::create_directories(app_data / "accounts");
  fs::create_directories(root_ / "outside");
  // The link leads to a real folder, so a creation that followed it would succeed and leave photos
  // in outside.
  fs::create_symlink(root_ / "outside", app_data / "accounts" / "u1");
  auto answer = EnsureAccountDbDirs(app_data, "accounts/u1/x.db", {"photos"});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Not a directory");
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
}

TEST_F(AccountDbPathTest, AcceptsNamesThatOnlyStartWithDots) {
  // "..db" is an ordinary name, unlike the part "..", and x.db needs no subfolder.
  for (const char* path : {"accounts/u1/..db", "accounts/.hidden/x.db", "x.db"}) {
    auto answer = ResolveAccountDbPath(root_, path);
    ASSERT_TRUE(answer.ok()) << path;
    EXPECT_EQ(*answer, root_ / path);
  }
}

}  // namespace
}  // namespace corvalinde
