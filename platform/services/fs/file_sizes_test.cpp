/*
 * Runs FileSizes against real files in a scratch folder, with the main window's capability as the
 * scope. The fixture lays out an app data folder and a Documents folder beside it, and its Sizes
 * helper makes the call and parses the reply. The tests cover the order of answers, links and odd
 * spellings of paths, single granted files, and malformed arguments.
 */
#include "platform/services/fs/file_sizes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/bridge/canonical_path.h"
#include "platform/bridge/permissions.h"
#include "platform/common/scratch_dir.h"

namespace corvalinde::fs_ops {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// test asks for its size.
void Spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class FileSizesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolved first, so that a link in the scratch path itself does not affect what the tests say
    // about links.
    root_ = *CanonicalPath(tmp_.path());
    env_.app_data = root_ / "data" / "fr.corvalinde.desktop";
    fs::create_directories(env_.app_data / "photos" / "a");
    fs::create_directories(env_.app_data / "photos" / "b");
    fs::create_directories(root_ / "Documents");
    capability_ = main_window_capability(env_.app_data);
    // A raw pointer: capability_ must stay alive for as long as env_ is used.
    env_.capability = capability_.get();
  }
  // Expects the call to succeed, so tests of refused arguments call FileSizes directly.
  json Sizes(const json& paths) {
    Call call;
    call.command = "plugin:fs|file_sizes";
    call.window_label = "main";
    call.from_app_origin = true;
    call.args = {{"paths", paths}};
    const Reply reply = FileSizes(env_, call);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return json::parse(reply.body);
  }
  std::string In(const fs::path& relative) const { return (env_.app_data / relative).string(); }
  ScratchDir tmp_;
  fs::path root_;
  HostEnvironment env_;
  std::unique_ptr<Capability> capability_;
};

TEST_F(FileSizesTest, AnswersEachPathInOrderAcrossFolders) {
  Spit(env_.app_data / "photos" / "a" / "1.jpg", "12345");
  Spit(env_.app_data / "photos" / "b" / "2.jpg", "");
  Spit(env_.app_data / "photos" / "a" / "3.jpg", "123");
  // The folders are mixed and one path is repeated on purpose: FileSizes visits the entries sorted
  // by folder, a then b then c, yet must put each answer at its path's own place.
  const json answer = Sizes({In("photos/b/2.jpg"), In("photos/a/1.jpg"), In("photos/a/missing.jpg"), In("photos/a/3.jpg"),
                             In("photos/c/none.jpg"), In("photos/a/1.jpg")});
  // The empty 2.jpg answers 0, which must stay distinct from the null of a missing file or a
  // missing folder.
  EXPECT_EQ(answer, json::parse("[0, 5, null, 3, null, 5]"));
  EXPECT_EQ(Sizes(json::array()), json::array());
}

TEST_F(FileSizesTest, OnlyRegularFilesInsideTheScopeCount) {
  Spit(root_ / "Documents" / "outside.jpg", "outside");
  Spit(env_.app_data / "photos" / "a" / "real.jpg", "real");
  // A link to a file, inside or outside, is not followed; nor is a folder a file.
  fs::create_symlink(root_ / "Documents" / "outside.jpg", env_.app_data / "photos" / "a" / "out.jpg");
  fs::create_symlink(env_.app_data / "photos" / "a" / "real.jpg", env_.app_data / "photos" / "a" / "alias.jpg");
  // A folder link that leads out of the scope makes its files outside it.
  fs::create_symlink(root_ / "Documents", env_.app_data / "photos" / "docs");
  const json answer = Sizes({In("photos/a/out.jpg"), In("photos/a/alias.jpg"), In("photos/a"), In("photos/docs/outside.jpg"),
                             (root_ / "Documents" / "outside.jpg").string(), In("photos/a/../a/real.jpg"), "photos/a/real.jpg",
                             In("photos/a/real.jpg")});
  // Only the last path and the one through ".." answer 4, the length of "real": that folder is not
  // plain, so it is resolved to photos/a, which lies inside the scope. The same file named by a
  // relative path answers null.
  EXPECT_EQ(answer, json::parse("[null, null, null, null, null, 4, null, 4]"));
}

TEST_F(FileSizesTest, OutsideTheFolderOnlyAGrantedFileCounts) {
  Spit(root_ / "Documents" / "granted.jpg", "granted");
  Spit(root_ / "Documents" / "other.jpg", "other");
  // The grant covers this one file and not its folder, so other.jpg beside it still answers null.
  capability_->paths().GrantFile(root_ / "Documents" / "granted.jpg");
  const json answer = Sizes({(root_ / "Documents" / "other.jpg").string(), (root_ / "Documents" / "granted.jpg").string(),
                             (root_ / "Documents" / ".." / "Documents" / "granted.jpg").string()});
  // Both spellings of granted.jpg answer its 7 bytes, so a grant holds for the entry reached and
  // not just for the text of the path.
  EXPECT_EQ(answer, json::parse("[null, 7, 7]"));
}

// Tries a bare text, a list holding a number and a missing `paths`. Each is refused before a path
// is looked at, so no file is needed here.
TEST_F(FileSizesTest, RefusesOnlyAListThatIsNotOneOfTexts) {
  Call call;
  call.command = "plugin:fs|file_sizes";
  call.args = {{"paths", "photos/a/1.jpg"}};
  EXPECT_FALSE(FileSizes(env_, call).ok());
  call.args = {{"paths", json::array({1})}};
  EXPECT_FALSE(FileSizes(env_, call).ok());
  call.args = json::object();
  EXPECT_FALSE(FileSizes(env_, call).ok());
}

}  // namespace
}  // namespace corvalinde::fs_ops
