/*
 * These tests build a Call holding JSON arguments and body bytes, hand it straight to an operation
 * together with a HostEnvironment, and check both the Reply and what is on disk. The fixture makes
 * a scratch tree with the application's data folder, which is in scope, and a Documents folder,
 * which needs a grant. Streamed work goes through a numeric resource id: Create or Open gives it,
 * Write, WriteAt, AppendFiles, Seek and Read take it, and resources_ops::Close or
 * Dispatcher::PageGone ends it. Later tests swap links under running calls, wrap 64-bit sizes and
 * place a FIFO where a regular file is expected.
 */
#include "platform/services/fs/fs_operations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <sstream>

#include "platform/bridge/canonical_path.h"
#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/services/resources/resources_service.h"
#include "platform/common/link_swapper.h"
#include "platform/common/scratch_dir.h"

namespace corvalinde::fs_ops {
namespace {

namespace fs = std::filesystem;

// The operation's name goes into the command text alone; the function to run is passed separately
// by the caller. The two must agree, because argument errors quote the command, as in "for command
// `plugin:fs|read_file`".
Call MakeCall(const std::string& op, json args, std::string bytes = "") {
  Call call;
  call.command = "plugin:fs|" + op;
  call.window_label = "main";
  call.from_app_origin = true;
  call.args = std::move(args);
  call.bytes = std::move(bytes);
  return call;
}

// A file that is missing or can't be opened gives an empty string, so comparing with non-empty
// text also proves that the file exists, while comparing with "" would not.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An existing file is truncated first, and a missing parent folder is not created. The temporary
// stream is destroyed at the end of the statement, so the bytes are flushed before the next line
// runs.
void Spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Relative paths need a base folder. "AppConfig" leads to env_.app_data here, and so does
// "AppData", which the copy in the first test relies on.
const json kConfig = {{"baseDir", "AppConfig"}};

// Members are destroyed in reverse order of declaration, so the capability goes before the
// environment that points to it, and the scratch folder goes last.
class FsOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The paths below start from the canonical form, so a link in the temporary folder's own path
    // plays no part in the scope checks.
    root_ = *CanonicalPath(tmp_.path());
    // The data folder lies two levels below root_. The test that climbs out with ".." counts on
    // this depth.
    env_.app_data = root_ / "data" / "fr.corvalinde.desktop";
    env_.local_data = root_ / "state" / "fr.corvalinde.desktop";
    fs::create_directories(env_.app_data);
    // Documents is a sibling of the data tree, outside the scope of the capability made below, and
    // stands for the user's own files.
    fs::create_directories(root_ / "Documents");
    capability_ = main_window_capability(env_.app_data);
    // The environment gets a plain pointer while capability_ keeps ownership. Tests use
    // capability_ to add grants after setup, and one sets the pointer to null to take the
    // permissions away.
    env_.capability = capability_.get();
  }
  // `op` and `name` must mean the same operation; nothing here checks it. The call's page keeps
  // its default value, unlike in RunAsPage.
  Reply Run(Reply (*op)(const HostEnvironment&, const Call&), const std::string& name, json args,
            std::string bytes = "") {
    return op(env_, MakeCall(name, std::move(args), std::move(bytes)));
  }
  // `Run` as the page `page` calls it.
  Reply RunAsPage(const std::string& page, Reply (*op)(const HostEnvironment&, const Call&), const std::string& name,
                  json args) {
    Call call = MakeCall(name, std::move(args));
    call.page = page;
    return op(env_, call);
  }
  ScratchDir tmp_;
  fs::path root_;
  HostEnvironment env_;
  std::unique_ptr<Capability> capability_;
};

// One account folder is taken through its whole life, and the steps depend on one another: the
// file written first is read, copied, renamed and listed before the tree is removed.
TEST_F(FsOperationsTest, AccountFilesRelativeToTheConfigurationFolder) {
  const fs::path account = env_.app_data / "accounts" / "u1";
  // Neither accounts nor u1 exists yet, so the call has to create three levels, which is what
  // `recursive` asks for.
  ASSERT_TRUE(Run(Mkdir, "mkdir", {{"path", "accounts/u1/photos"}, {"options", {{"baseDir", "AppConfig"}, {"recursive", true}}}}).ok());
  ASSERT_TRUE(fs::is_directory(account / "photos"));

  // The explicit length keeps the zero byte. Built from the literal alone, the string would stop
  // after the four bytes before it, and the binary round trip would go untested.
  std::string bytes("\x89PNG\0\x01\xff", 7);
  ASSERT_TRUE(Run(WriteFile, "write_file", {{"path", "accounts/u1/photos/a.png"}, {"options", kConfig}}, bytes).ok());
  EXPECT_EQ(Slurp(account / "photos" / "a.png"), bytes);

  // No base folder is given: an absolute path inside the data folder is accepted as it is.
  Reply read = Run(ReadFile, "read_file", {{"path", (account / "photos" / "a.png").string()}});
  ASSERT_TRUE(read.ok()) << read.body;
  EXPECT_EQ(read.content_type, "application/octet-stream");
  EXPECT_EQ(read.body, bytes);

  EXPECT_EQ(Run(Exists, "exists", {{"path", "accounts/u1/photos/a.png"}, {"options", kConfig}}).body, "true");
  EXPECT_EQ(Run(Exists, "exists", {{"path", "accounts/u1/photos/none.png"}, {"options", kConfig}}).body, "false");

  json stat = json::parse(Run(Stat, "stat", {{"path", "accounts/u1/photos/a.png"}, {"options", kConfig}}).body);
  EXPECT_EQ(stat["size"], 7);
  EXPECT_EQ(stat["isFile"], true);
  EXPECT_EQ(stat["isDirectory"], false);
  // The bound tells milliseconds from seconds: a current time in seconds is near 1.7 thousand
  // million and would fail.
  EXPECT_GT(stat["mtime"].get<long long>(), 1'600'000'000'000LL);

  ASSERT_TRUE(Run(CopyFile, "copy_file", {{"fromPath", "accounts/u1/photos/a.png"}, {"toPath", "accounts/u1/b.png"},
                                          {"options", {{"fromPathBaseDir", "AppConfig"}, {"toPathBaseDir", "AppData"}}}})
                  .ok());
  ASSERT_TRUE(Run(Rename, "rename", {{"oldPath", (account / "b.png").string()}, {"newPath", (account / "c.png").string()}}).ok());
  // JSON arrays compare in order, so the test also fixes the order of the entries, c.png before
  // photos. A directory's own iteration order is unspecified.
  json listing = json::parse(Run(ReadDir, "read_dir", {{"path", "accounts/u1"}, {"options", kConfig}}).body);
  EXPECT_EQ(listing, json::parse(R"([{"name":"c.png","isDirectory":false,"isFile":true,"isSymlink":false},
                                     {"name":"photos","isDirectory":true,"isFile":false,"isSymlink":false}])"));

  // Replacing a file leaves no temporary file behind.
  ASSERT_TRUE(Run(WriteFile, "write_file", {{"path", (account / "c.png").string()}}, "new").ok());
  EXPECT_EQ(Slurp(account / "c.png"), "new");
  // The two entries are c.png and photos; a leftover temporary file would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(account), fs::directory_iterator()), 2);

  EXPECT_FALSE(Run(Remove, "remove", {{"path", "accounts/u1"}, {"options", kConfig}}).ok());  // not empty
  ASSERT_TRUE(Run(Remove, "remove", {{"path", "accounts/u1"}, {"options", {{"baseDir", "AppConfig"}, {"recursive", true}}}}).ok());
  EXPECT_FALSE(fs::exists(account));
}

// The scope outside the data folder is opened file by file through GrantFile, so the same calls
// are made before and after a grant and their answers compared.
TEST_F(FsOperationsTest, FilesOutsideNeedADialogGrantForThatFileOnly) {
  const fs::path photo = root_ / "Documents" / "photo.jpg";
  const fs::path other = root_ / "Documents" / "other.jpg";
  Spit(photo, "jpeg");
  Spit(other, "other");
  const fs::path target = env_.app_data / "copy.jpg";

  Reply refused = Run(ReadFile, "read_file", {{"path", photo.string()}});
  // The refusal repeats the path as the caller gave it, which is why the expected text can be
  // built from the argument.
  EXPECT_EQ(refused.body, "forbidden path: " + photo.string());
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(Run(CopyFile, "copy_file", {{"fromPath", photo.string()}, {"toPath", target.string()}}).body,
            "forbidden path: " + photo.string());
  // The source is judged before the target is created, so a refused copy doesn't even leave an
  // empty file.
  EXPECT_FALSE(fs::exists(target));

  capability_->paths().GrantFile(photo);  // what the open dialog does
  ASSERT_TRUE(Run(CopyFile, "copy_file", {{"fromPath", photo.string()}, {"toPath", target.string()}}).ok());
  EXPECT_EQ(Slurp(target), "jpeg");
  // The neighbour in the same folder stays refused: the grant on photo.jpg covers neither
  // Documents nor its other files.
  EXPECT_EQ(Run(ReadFile, "read_file", {{"path", other.string()}}).body, "forbidden path: " + other.string());

  // A save-dialog target can be written, then replaced.
  const fs::path backup = root_ / "Documents" / "sauvegarde.zip";
  // The grant comes before the file exists, as the user names a new file in a save dialog, so it
  // can't depend on the file being there.
  capability_->paths().GrantFile(backup);
  ASSERT_TRUE(Run(CopyFile, "copy_file", {{"fromPath", target.string()}, {"toPath", backup.string()}}).ok());
  // The second copy shows that the first one didn't use up the grant and that an existing target
  // is no obstacle.
  ASSERT_TRUE(Run(CopyFile, "copy_file", {{"fromPath", target.string()}, {"toPath", backup.string()}}).ok());
  EXPECT_EQ(Slurp(backup), "jpeg");
}

// A batch answers one array entry per request: null for success, something else for a failure.
// Three bad entries are placed among good ones to show that they neither shift nor stop the
// others.
TEST_F(FsOperationsTest, CopiesInOneCallEachAnsweredInOrder) {
  const fs::path photos = env_.app_data / "photos";
  const fs::path other = env_.app_data / "other";
  fs::create_directories(photos);
  fs::create_directories(other);
  const fs::path outside = root_ / "Documents" / "secret.jpg";
  Spit(outside, "secret");
  json copies = json::array();
  for (int i = 0; i < 12; ++i) {
    Spit(env_.app_data / ("in-" + std::to_string(i) + ".jpg"), "photo " + std::to_string(i));
    // Even numbers go to photos and odd ones to other, so the batch writes to two folders in turn.
    const fs::path folder = i % 2 == 0 ? photos : other;
    copies.push_back({{"fromPath", (env_.app_data / ("in-" + std::to_string(i) + ".jpg")).string()},
                      {"toPath", (folder / ("p" + std::to_string(i) + ".jpg")).string()}});
  }
  // Three kinds of failure at odd positions: a source outside the scope at 3, a missing source at
  // 5 and an entry that isn't an object at 7.
  copies[3] = {{"fromPath", outside.string()}, {"toPath", (other / "p3.jpg").string()}};
  copies[5]["fromPath"] = (env_.app_data / "missing.jpg").string();
  copies[7] = "not a copy";
  const Reply reply = Run(CopyFiles, "copy_files", {{"copies", copies}});
  ASSERT_TRUE(reply.ok()) << reply.body;
  const json answer = json::parse(reply.body);
  ASSERT_EQ(answer.size(), 12u);
  for (int i : {0, 1, 2, 4, 6, 8, 9, 10, 11}) {
    EXPECT_TRUE(answer[i].is_null()) << i << ": " << answer[i];
    EXPECT_EQ(Slurp((i % 2 == 0 ? photos : other) / ("p" + std::to_string(i) + ".jpg")), "photo " + std::to_string(i));
  }
  EXPECT_EQ(answer[3], "forbidden path: " + outside.string());
  // rfind with position 0 tests a prefix; the system's own error text follows it and isn't
  // compared.
  EXPECT_EQ(answer[5].get<std::string>().rfind("failed to copy file from path: " + (env_.app_data / "missing.jpg").string(), 0), 0u);
  EXPECT_FALSE(answer[7].is_null());
  // Nothing else in the folders: no copy of a refused source, no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(photos), fs::directory_iterator()), 6);
  // Six odd entries less the failed 3, 5 and 7 leave three files.
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 3);
  EXPECT_EQ(Run(CopyFiles, "copy_files", {{"copies", json::array()}}).body, "[]");
  // A `copies` value that isn't an array fails the whole call, whereas a bad element inside the
  // array fails alone.
  EXPECT_FALSE(Run(CopyFiles, "copy_files", {{"copies", "x"}}).ok());
}

// The batch is large enough to be split up, and a single failure sits in its middle. The answer
// must still have 150 entries in request order.
TEST_F(FsOperationsTest, ManyCopiesLandWholeAcrossTheirGroupsAndAFailureStaysItsOwn) {
  const fs::path photos = env_.app_data / "photos";
  fs::create_directories(photos);
  fs::create_directories(env_.app_data / "a-folder");
  json copies = json::array();
  constexpr int kCount = 150;
  for (int i = 0; i < kCount; ++i) {
    const fs::path source = env_.app_data / ("in-" + std::to_string(i) + ".jpg");
    // Length and letter together identify a file: 0 and 26 both hold 'a' but have 20000 and 20026
    // bytes. Mixed-up or cut contents therefore show.
    Spit(source, std::string(20000 + i, static_cast<char>('a' + i % 26)));
    copies.push_back({{"fromPath", source.string()}, {"toPath", (photos / ("p" + std::to_string(i) + ".jpg")).string()}});
  }
  // A folder inside the scope passes the path check and fails later, at the file itself, so this
  // exercises a system error and not a refusal.
  copies[70]["fromPath"] = (env_.app_data / "a-folder").string();
  const json answer = json::parse(Run(CopyFiles, "copy_files", {{"copies", copies}}).body);
  ASSERT_EQ(answer.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    if (i == 70) continue;
    EXPECT_TRUE(answer[i].is_null()) << i << ": " << answer[i];
    EXPECT_EQ(Slurp(photos / ("p" + std::to_string(i) + ".jpg")), std::string(20000 + i, static_cast<char>('a' + i % 26))) << i;
  }
  EXPECT_NE(answer[70].get<std::string>().find("Is a directory"), std::string::npos) << answer[70];
  EXPECT_EQ(std::distance(fs::directory_iterator(photos), fs::directory_iterator()), kCount - 1);
}

// Three ways out of the data folder are tried: through a link to a folder, through a link to a
// file that doesn't exist yet, and through "..".
TEST_F(FsOperationsTest, LinksCannotCarryWritesOutOfTheFolder) {
  fs::create_symlink(root_ / "Documents", env_.app_data / "escape");
  // The target must be missing. A plain open for writing would follow the link and create
  // planted.txt in Documents.
  fs::create_symlink(root_ / "Documents" / "planted.txt", env_.app_data / "dangling");
  const fs::path via_link = env_.app_data / "escape" / "x.txt";
  EXPECT_EQ(Run(WriteFile, "write_file", {{"path", via_link.string()}}, "x").body, "forbidden path: " + via_link.string());
  EXPECT_FALSE(Run(WriteFile, "write_file", {{"path", "dangling"}, {"options", kConfig}}, "x").ok());
  EXPECT_FALSE(Run(Create, "create", {{"path", "dangling"}, {"options", kConfig}}).ok());
  EXPECT_FALSE(fs::exists(root_ / "Documents" / "x.txt"));
  EXPECT_FALSE(fs::exists(root_ / "Documents" / "planted.txt"));
  // From the data folder, the two ".." lead back to root_, so the path means Documents/y.txt
  // although its text begins with the allowed folder.
  const fs::path dotdot = env_.app_data / ".." / ".." / "Documents" / "y.txt";
  EXPECT_EQ(Run(WriteFile, "write_file", {{"path", dotdot.string()}}, "y").body, "forbidden path: " + dotdot.string());

  // Removing a link inside the folder removes the link, not its target.
  Spit(env_.app_data / "target.txt", "keep");
  // Link and target are both in scope, so permission plays no part and the test shows purely which
  // of the two entries is removed.
  fs::create_symlink("target.txt", env_.app_data / "alias");
  ASSERT_TRUE(Run(Remove, "remove", {{"path", "alias"}, {"options", kConfig}}).ok());
  EXPECT_EQ(Slurp(env_.app_data / "target.txt"), "keep");
}

// Remove and Rename act on a directory entry and not on what a link leads to. The scope check must
// therefore resolve the parent folder and leave the last name unresolved.
TEST_F(FsOperationsTest, RemoveAndRenameAreJudgedOnTheEntryTheyActOn) {
  Spit(env_.app_data / "inside.txt", "inside");
  Spit(root_ / "Documents" / "outside.txt", "outside");
  // Links outside the folder that point inside: the links are outside.
  const fs::path outer_link = root_ / "Documents" / "to-inside";
  fs::create_symlink(env_.app_data / "inside.txt", outer_link);
  const fs::path outer_folder_link = root_ / "Documents" / "to-data";
  fs::create_symlink(env_.app_data, outer_folder_link);
  // Judged by their targets, both links would count as inside and the calls would delete or move
  // entries in Documents. The folder link matters most, since a recursive remove that followed it
  // would empty the data folder.
  for (const fs::path& link : {outer_link, outer_folder_link}) {
    EXPECT_EQ(Run(Remove, "remove", {{"path", link.string()}, {"options", {{"recursive", true}}}}).body,
              "forbidden path: " + link.string());
    // The new path is allowed, so the refusal has to come from the old one, which the message
    // names.
    EXPECT_EQ(Run(Rename, "rename", {{"oldPath", link.string()}, {"newPath", (env_.app_data / "moved").string()}}).body,
              "forbidden path: " + link.string());
    EXPECT_TRUE(fs::is_symlink(link)) << link;
  }
  // Nor can a rename replace such a link.
  const fs::path replaced = outer_link;
  // Now the old path is the allowed one and the refusal names the new path: both ends of a rename
  // are judged.
  EXPECT_EQ(Run(Rename, "rename", {{"oldPath", (env_.app_data / "inside.txt").string()}, {"newPath", replaced.string()}}).body,
            "forbidden path: " + replaced.string());
  EXPECT_EQ(Slurp(env_.app_data / "inside.txt"), "inside");

  // A link inside that points outside is the program's own entry: it goes,
  // what it points to stays.
  fs::create_symlink(root_ / "Documents" / "outside.txt", env_.app_data / "to-outside");
  ASSERT_TRUE(Run(Rename, "rename", {{"oldPath", "to-outside"}, {"newPath", "renamed"},
                                     {"options", {{"oldPathBaseDir", "AppConfig"}, {"newPathBaseDir", "AppConfig"}}}}).ok());
  ASSERT_TRUE(fs::is_symlink(env_.app_data / "renamed"));
  ASSERT_TRUE(Run(Remove, "remove", {{"path", "renamed"}, {"options", kConfig}}).ok());
  // symlink_status looks at the entry itself. exists on the path alone follows a link, and would
  // also say no for a link left behind whose target had vanished.
  EXPECT_FALSE(fs::exists(fs::symlink_status(env_.app_data / "renamed")));
  EXPECT_EQ(Slurp(root_ / "Documents" / "outside.txt"), "outside");

  // A recursive remove takes the links inside the tree, not their targets.
  fs::create_directories(env_.app_data / "tree" / "deep");
  // The link sits two levels down, so the recursive walk itself must unlink it without descending;
  // descending would delete the contents of Documents.
  fs::create_symlink(root_ / "Documents", env_.app_data / "tree" / "deep" / "docs");
  ASSERT_TRUE(Run(Remove, "remove", {{"path", "tree"}, {"options", {{"baseDir", "AppConfig"}, {"recursive", true}}}}).ok());
  EXPECT_FALSE(fs::exists(env_.app_data / "tree"));
  EXPECT_EQ(Slurp(root_ / "Documents" / "outside.txt"), "outside");
}

// A file is written in several calls through the id that Create returns. The id is good until
// Close, after which both Close and Write answer that it is invalid.
TEST_F(FsOperationsTest, StreamedCreateWritesThroughAHandleUntilClosed) {
  Reply created = Run(Create, "create", {{"path", "exports/b.zip"}, {"options", kConfig}});
  EXPECT_FALSE(created.ok());  // the folder does not exist yet
  EXPECT_NE(created.body.find("No such file or directory"), std::string::npos) << created.body;

  fs::create_directories(env_.app_data / "exports");
  // The old text has 19 bytes and the new one 4. If Create didn't truncate, 15 old bytes would
  // remain after the new ones and the last comparison would fail.
  Spit(env_.app_data / "exports" / "b.zip", "old content, longer");
  created = Run(Create, "create", {{"path", "exports/b.zip"}, {"options", kConfig}});
  ASSERT_TRUE(created.ok()) << created.body;
  uint32_t rid = json::parse(created.body).get<uint32_t>();
  EXPECT_EQ(Run(Write, "write", {{"rid", rid}}, "PK").body, "2");
  EXPECT_EQ(Run(Write, "write", {{"rid", rid}}, "\x03\x04").body, "2");
  // Close belongs to another plugin, so the "plugin:fs|" command that MakeCall builds is replaced
  // by hand. The same pattern ends the handles in the tests below.
  Call close = MakeCall("", {{"rid", rid}});
  close.command = "plugin:resources|close";
  ASSERT_TRUE(resources_ops::Close(close).ok());
  EXPECT_EQ(resources_ops::Close(close).body, "resource id " + std::to_string(rid) + " is invalid");
  EXPECT_EQ(Slurp(env_.app_data / "exports" / "b.zip"), "PK\x03\x04");
  EXPECT_EQ(Run(Write, "write", {{"rid", rid}}, "x").body, "resource id " + std::to_string(rid) + " is invalid");
}

// A read handle keeps its own position, which Seek sets and Read moves forward. The steps run in
// order on one handle because one of them starts from where its predecessor stopped.
TEST_F(FsOperationsTest, AReadHandleReadsAFileByRangesUntilClosed) {
  std::string content;
  // The bytes repeat after 251 positions, so a read that begins a few bytes off gives different
  // text.
  for (int i = 0; i < 300000; ++i) content.push_back(static_cast<char>(i * 7 % 251));
  Spit(env_.app_data / "archive.zip", content);
  Reply opened = Run(Open, "open", {{"path", "archive.zip"}, {"options", {{"baseDir", "AppConfig"}, {"read", true}}}});
  ASSERT_TRUE(opened.ok()) << opened.body;
  const uint32_t rid = json::parse(opened.body).get<uint32_t>();
  // `whence` counts from the start for 0, from the current position for 1 and from the end for 2.
  // `offset` is taken as json so that a string can be passed to test its refusal.
  const auto seek = [&](json offset, int whence) { return Run(Seek, "seek", {{"rid", rid}, {"offset", offset}, {"whence", whence}}); };
  const auto read = [&](uint64_t len) { return Run(Read, "read", {{"rid", rid}, {"len", len}}); };

  // Reads go on from where the last one or a seek left the position; the end gives what is left, then nothing.
  struct Step {
    // `offset` and `whence` are what is sent, `at` is the position Seek must answer, `len` is the
    // length asked for and `got` the number of bytes that must come back.
    int64_t offset;
    int whence;
    uint64_t at;
    uint64_t len;
    size_t got;
  } steps[] = {
      {0, 0, 0, 100000, 100000},       {-22, 2, 299978, 22, 22},      {123457, 0, 123457, 70000, 70000},
      {-10, 1, 193447, 10, 10},        {299990, 0, 299990, 4096, 10}, {400000, 0, 400000, 10, 0},
  };
  // Step two seeks 22 before the end of 300000 bytes, to 299978. Step three reads 70000 from
  // 123457 and stops at 193457, so going back 10 gives 193447 in step four. The last step seeks
  // past the end, which is allowed, and reads nothing.
  for (const Step& step : steps) {
    const Reply moved = seek(step.offset, step.whence);
    ASSERT_TRUE(moved.ok()) << moved.body;
    EXPECT_EQ(json::parse(moved.body).get<uint64_t>(), step.at);
    const Reply bytes = read(step.len);
    ASSERT_TRUE(bytes.ok()) << bytes.body;
    EXPECT_EQ(bytes.content_type, "application/octet-stream");
    // substr throws when its start lies beyond the string, so the position 400000 is cut down to
    // the content's size before the empty piece is taken.
    EXPECT_EQ(bytes.body, content.substr(std::min<uint64_t>(step.at, content.size()), step.got)) << step.at;
  }
  ASSERT_TRUE(seek(0, 0).ok());
  // Asking for one byte more than the file holds gives the whole file in one answer, not an error.
  EXPECT_EQ(read(content.size() + 1).body, content);

  EXPECT_NE(seek(-1, 0).body.find("failed to seek file"), std::string::npos);
  EXPECT_NE(seek(0, 3).body.find("invalid args `whence`"), std::string::npos);
  EXPECT_NE(seek("1", 0).body.find("invalid args `offset`"), std::string::npos);
  // 65 MiB is refused by the argument check itself, although the file would have given far fewer
  // bytes.
  EXPECT_NE(read(65ull << 20).body.find("invalid args `len`"), std::string::npos);
  // A handle open for writing is not one to read, and the other way round.
  Reply created = Run(Create, "create", {{"path", "other"}, {"options", kConfig}});
  ASSERT_TRUE(created.ok());
  const uint32_t written_rid = json::parse(created.body).get<uint32_t>();
  // The id exists but belongs to a handle of the other kind, and the answer is the same as for an
  // unknown id.
  EXPECT_EQ(Run(Read, "read", {{"rid", written_rid}, {"len", 1}}).body, "resource id " + std::to_string(written_rid) + " is invalid");
  EXPECT_EQ(Run(Write, "write", {{"rid", rid}}, "x").body, "resource id " + std::to_string(rid) + " is invalid");
  EXPECT_EQ(Slurp(env_.app_data / "archive.zip"), content);

  for (const uint32_t id : {rid, written_rid}) {
    Call close = MakeCall("", {{"rid", id}});
    close.command = "plugin:resources|close";
    ASSERT_TRUE(resources_ops::Close(close).ok());
  }
  EXPECT_EQ(read(1).body, "resource id " + std::to_string(rid) + " is invalid");
}

// Handles belong to the page that opened them. Forty-one are opened for one page, four are read by
// threads while PageGone runs, and then the process's open descriptors, the old ids and the next
// page's handle are checked.
TEST_F(FsOperationsTest, TheHandlesOfAPageThatGoesAwayAreClosedEvenDuringAReadAndTheirIdsRefused) {
  std::string content;
  for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>(i * 13 % 251));
  Spit(env_.app_data / "archive.zip", content);
  Dispatcher dispatcher(capability_.get());
  // This registration is what links the dispatcher's PageGone to the closing of handles, so it has
  // to come before the page goes.
  RegisterResourcesService(dispatcher, env_);
  // The listing holds a descriptor of its own while it counts. It is included each time, so
  // differences between two counts are exact.
  const auto open_files = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  const auto as_page = [&](const std::string& page, Reply (*op)(const HostEnvironment&, const Call&),
                           const std::string& name, json args) { return RunAsPage(page, op, name, std::move(args)); };
  const json read_options = {{"baseDir", "AppConfig"}, {"read", true}};
  const auto before = open_files();

  std::vector<uint32_t> rids;
  for (int i = 0; i < 40; ++i) {
    const Reply opened = as_page("old", Open, "open", {{"path", "archive.zip"}, {"options", read_options}});
    ASSERT_TRUE(opened.ok()) << opened.body;
    rids.push_back(json::parse(opened.body).get<uint32_t>());
  }
  const Reply created = as_page("old", Create, "create", {{"path", "export.zip"}, {"options", kConfig}});
  ASSERT_TRUE(created.ok()) << created.body;
  rids.push_back(json::parse(created.body).get<uint32_t>());
  // Forty opens of the same file and one create: the handles don't share a descriptor, even for
  // the same path.
  EXPECT_EQ(open_files(), before + 41);

  // Reads on workers while the page goes: each read gives the file's bytes
  // or the refusal of an unknown id, never another file's bytes or a crash.
  std::atomic<bool> started = false;
  std::atomic<bool> gone = false;
  std::vector<std::future<std::string>> readers;
  for (int t = 0; t < 4; ++t) {
    // `rid` is captured by value because `t` changes while the threads start. The rest is captured
    // by reference and outlives the threads: their futures are declared last, so they are
    // destroyed, and wait, first.
    readers.push_back(std::async(std::launch::async, [&, rid = rids[t]]() -> std::string {
      const std::string refused = "resource id " + std::to_string(rid) + " is invalid";
      for (int i = 0;; ++i) {
        // The flag is read before the two calls. If it was already set, both began after PageGone
        // had returned, so success would be an error. Read afterwards, it would also blame a read
        // that began in time.
        const bool after = gone;
        // A full read leaves the position at the end, so each round goes back to the start. The
        // page may go between the two calls, which makes a good seek followed by a refused read a
        // valid outcome.
        const Reply sought = as_page("old", Seek, "seek", {{"rid", rid}, {"offset", 0}, {"whence", 0}});
        const Reply bytes = as_page("old", Read, "read", {{"rid", rid}, {"len", content.size()}});
        // Set after a complete round, so the main thread doesn't drop the page before at least one
        // reader has been at work.
        started = true;
        if (!sought.ok() || !bytes.ok()) {
          if (sought.ok() ? bytes.body != refused : sought.body != refused) return "unexpected: " + sought.body + bytes.body;
          return "";
        }
        if (bytes.body != content) return "wrong bytes at read " + std::to_string(i);
        if (after) return "still reading once the page is gone";
      }
    }));
  }
  while (!started) std::this_thread::yield();
  dispatcher.PageGone();
  // Set once PageGone has returned, which is what allows the readers to treat a later success as
  // wrong.
  gone = true;
  // get waits for the thread, so no read is still under way when the descriptors are counted next.
  for (auto& reader : readers) EXPECT_EQ(reader.get(), "");

  EXPECT_EQ(open_files(), before);
  for (const uint32_t rid : rids) {
    EXPECT_EQ(as_page("new", Read, "read", {{"rid", rid}, {"len", 1}}).body, "resource id " + std::to_string(rid) + " is invalid");
  }
  // The last id came from Create, so this is a handle that could be written to. The refusal
  // therefore comes from the page's end and not from the handle's kind.
  EXPECT_EQ(as_page("old", Write, "write", {{"rid", rids.back()}}).body,
            "resource id " + std::to_string(rids.back()) + " is invalid");
  // An open that the gone page still makes leaves nothing open.
  EXPECT_EQ(as_page("old", Open, "open", {{"path", "archive.zip"}, {"options", read_options}}).body,
            "the page that made this call is gone");
  // The refused open must also have given back a descriptor it may have taken.
  EXPECT_EQ(open_files(), before);
  // The next page's handle is new and reads its file.
  const Reply opened = as_page("new", Open, "open", {{"path", "archive.zip"}, {"options", read_options}});
  ASSERT_TRUE(opened.ok()) << opened.body;
  const uint32_t next = json::parse(opened.body).get<uint32_t>();
  // Ids aren't reused after a page goes, so an old id kept somewhere can't reach the new page's
  // file.
  EXPECT_GT(next, rids.back());
  EXPECT_EQ(as_page("new", Read, "read", {{"rid", next}, {"len", 4}}).body, content.substr(0, 4));
  dispatcher.PageGone();
}

// A call from a gone page must be refused before the file is opened, since Create truncates an
// existing file and makes a missing one. Checking afterwards would be too late for the report.
TEST_F(FsOperationsTest, AGonePagesLateCreateOrOpenTouchesNoFile) {
  Spit(env_.app_data / "report.pdf", "the saved report");
  Dispatcher dispatcher(capability_.get());
  RegisterResourcesService(dispatcher, env_);
  const auto open_files = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  const json read_options = {{"baseDir", "AppConfig"}, {"read", true}};
  // One page held a handle; the other's only call was refused, so it holds none.
  const Reply held = RunAsPage("late-with-handle", Open, "open", {{"path", "report.pdf"}, {"options", read_options}});
  ASSERT_TRUE(held.ok()) << held.body;
  // The folder none doesn't exist, so the create fails and this page is known from a failed call
  // alone.
  const Reply refused = RunAsPage("late-without-handle", Create, "create", {{"path", "none/x.pdf"}, {"options", kConfig}});
  ASSERT_FALSE(refused.ok());
  dispatcher.PageGone();
  // Counted after PageGone, so the first page's handle is already closed and the calls below must
  // leave the number as it is.
  const auto before = open_files();

  for (const std::string page : {"late-with-handle", "late-without-handle"}) {
    SCOPED_TRACE(page);
    // An existing name would lose its content and a new one would appear on disk, so both are
    // tried and both are checked after the loop.
    EXPECT_EQ(RunAsPage(page, Create, "create", {{"path", "report.pdf"}, {"options", kConfig}}).body,
              "the page that made this call is gone");
    EXPECT_EQ(RunAsPage(page, Create, "create", {{"path", "new.pdf"}, {"options", kConfig}}).body,
              "the page that made this call is gone");
    EXPECT_EQ(RunAsPage(page, Open, "open", {{"path", "report.pdf"}, {"options", read_options}}).body,
              "the page that made this call is gone");
  }
  EXPECT_EQ(Slurp(env_.app_data / "report.pdf"), "the saved report");
  EXPECT_FALSE(fs::exists(env_.app_data / "new.pdf"));
  EXPECT_EQ(open_files(), before);
}

TEST_F(FsOperationsTest, OpenOffersReadingOnlyAndInsideTheScope) {
  Spit(env_.app_data / "a.txt", "keep");
  Spit(root_ / "Documents" / "secret.txt", "SECRET");
  // The file exists and is in scope, so the flag is the sole reason for the refusal. The last line
  // of the test shows that the file kept its content.
  for (const char* flag : {"write", "append", "truncate", "create", "createNew"}) {
    const Reply refused = Run(Open, "open", {{"path", "a.txt"}, {"options", {{"baseDir", "AppConfig"}, {flag, true}}}});
    EXPECT_NE(refused.body.find("only files open for reading"), std::string::npos) << flag << " " << refused.body;
  }
  const fs::path outside = root_ / "Documents" / "secret.txt";
  EXPECT_EQ(Run(Open, "open", {{"path", outside.string()}}).body, "forbidden path: " + outside.string());
  // Here the path is inside the folder and its target outside. An open acts on the target, so it
  // is refused, unlike Remove and Rename, which act on the link.
  fs::create_symlink(outside, env_.app_data / "alias.txt");
  EXPECT_FALSE(Run(Open, "open", {{"path", "alias.txt"}, {"options", kConfig}}).ok());
  EXPECT_NE(Run(Open, "open", {{"path", "missing"}, {"options", kConfig}}).body.find("failed to open file"), std::string::npos);
  EXPECT_EQ(Slurp(env_.app_data / "a.txt"), "keep");
}

// AppendFiles writes files one after another to an open handle, each behind its own prefix, and
// reports size and CRC or an error for each. WriteAt then patches bytes already written, and the
// final content is compared as a whole.
TEST_F(FsOperationsTest, AppendFilesCopiesFilesAfterTheirPrefixesWithTheirCrcs) {
  fs::create_directories(env_.app_data / "exports");
  // Several blocks, so the CRC runs over several pieces.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) % 251);
  Spit(env_.app_data / "big.bin", big);
  Spit(env_.app_data / "nine.txt", "123456789");
  Spit(env_.app_data / "empty", "");
  const fs::path outside = root_ / "Documents" / "secret.txt";
  Spit(outside, "secret");

  Reply created = Run(Create, "create", {{"path", "exports/a.zip"}, {"options", kConfig}});
  ASSERT_TRUE(created.ok()) << created.body;
  const uint32_t rid = json::parse(created.body).get<uint32_t>();
  EXPECT_EQ(Run(Write, "write", {{"rid", rid}}, "head").body, "4");
  // The body is one string cut by prefixSizes: "A", "lost", "NN", "gone", "XX" and an empty piece.
  // The prefixes of the failed entries are skipped along with their files, so the next file still
  // gets its own.
  const json paths = {"big.bin", outside.string(), "nine.txt", "none", "exports", "empty"};
  Reply appended = Run(AppendFiles, "append_files",
                       {{"rid", rid}, {"paths", paths}, {"prefixSizes", {1, 4, 2, 4, 2, 0}},
                        {"maxSize", 1u << 30}, {"maxTotal", 1u << 30}, {"options", kConfig}},
                       "A" "lost" "NN" "gone" "XX");
  ASSERT_TRUE(appended.ok()) << appended.body;
  const json answer = json::parse(appended.body);
  ASSERT_EQ(answer.size(), 6u);
  EXPECT_EQ(answer[0]["size"], big.size());
  // The expected value is computed over the whole string in one go, and must equal a CRC built up
  // block by block.
  EXPECT_EQ(answer[0]["crc32"], ::crc32(0, reinterpret_cast<const Bytef*>(big.data()), big.size()));
  // Left out, prefix and all: outside the scope, missing, a folder.
  EXPECT_EQ(answer[1], json({{"error", "forbidden path: " + outside.string()}}));
  // This is the well-known CRC-32 check value of the nine digits, so the result doesn't rest on
  // zlib alone.
  EXPECT_EQ(answer[2], json({{"size", 9}, {"crc32", 0xCBF43926u}}));
  EXPECT_NE(answer[3]["error"].get<std::string>().find("failed to open file"), std::string::npos);
  EXPECT_NE(answer[4]["error"].get<std::string>().find("Is a directory"), std::string::npos);
  EXPECT_EQ(answer[5], json({{"size", 0}, {"crc32", 0}}));

  // Pieces are written inside what was written; the next write still lands at the end.
  EXPECT_TRUE(Run(WriteAt, "write_at", {{"rid", rid}, {"offsets", {0, 5}}, {"sizes", {1, 2}}}, "HXY").ok());
  // "head", "A", the big file, "NN" and the nine digits. The empty file adds nothing, nor do the
  // three entries left out.
  const size_t end = 4 + 1 + big.size() + 2 + 9;
  const std::string past_the_end = "failed to write file at path: " + (env_.app_data / "exports" / "a.zip").string() +
                                   " with error: the piece lies past the end written";
  // The second piece starts on the last byte and is two long, so it ends one byte too far. The
  // first piece would fit at 0, but the pieces are checked before any is written: the final text
  // begins with "H", not "z".
  EXPECT_EQ(Run(WriteAt, "write_at", {{"rid", rid}, {"offsets", {0, end - 1}}, {"sizes", {1, 2}}}, "zzz").body, past_the_end);
  // A lead goes at the end first, and pieces may lie in it; one past it still refuses the whole call, lead unwritten.
  EXPECT_EQ(Run(WriteAt, "write_at", {{"rid", rid}, {"leadSize", 2}, {"offsets", {end + 1}}, {"sizes", {2}}}, "ab" "zz").body,
            past_the_end);
  // "tail" goes to the end, then "I" replaces its third byte and "D" the last byte of "head". This
  // gives "taIl" and, with the earlier "H", "HeaD".
  EXPECT_TRUE(Run(WriteAt, "write_at", {{"rid", rid}, {"leadSize", 4}, {"offsets", {end + 2, 3}}, {"sizes", {1, 1}}}, "tail" "I" "D").ok());
  EXPECT_EQ(Run(Write, "write", {{"rid", rid}}, "!").body, "1");
  // The lead takes the whole five-byte body and leaves nothing for the one-byte piece, so the
  // sizes don't add up to the body.
  EXPECT_NE(Run(WriteAt, "write_at", {{"rid", rid}, {"leadSize", 5}, {"offsets", {0}}, {"sizes", {1}}}, "xxxxx").body.find("leadSize"),
            std::string::npos);
  Call close = MakeCall("", {{"rid", rid}});
  close.command = "plugin:resources|close";
  ASSERT_TRUE(resources_ops::Close(close).ok());
  // Offset 5 was the first byte of the big file, after "head" and "A", so "XY" replaced its first
  // two bytes and the rest follows from position 2.
  EXPECT_EQ(Slurp(env_.app_data / "exports" / "a.zip"), "HeaDA" "XY" + big.substr(2) + "NN" "123456789" "taIl" "!");
  EXPECT_EQ(Run(AppendFiles, "append_files",
                {{"rid", rid}, {"paths", {"nine.txt"}}, {"prefixSizes", {0}}, {"maxSize", 9}, {"maxTotal", 9}, {"options", kConfig}})
                .body,
            "resource id " + std::to_string(rid) + " is invalid");
}

// With `offsets` and `lengths`, each entry copies a range in place of the whole file. Size, CRC
// and limits then apply to the range.
TEST_F(FsOperationsTest, AppendFilesCopiesPartsOfFilesWhereOffsetsAndLengthsAreGiven) {
  std::string big(2 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) % 251);
  Spit(env_.app_data / "big.bin", big);
  Spit(env_.app_data / "nine.txt", "123456789");
  Reply created = Run(Create, "create", {{"path", "part"}, {"options", kConfig}});
  ASSERT_TRUE(created.ok()) << created.body;
  const uint32_t rid = json::parse(created.body).get<uint32_t>();
  const auto crc = [](std::string_view bytes) { return ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()); };
  // A part inside (several blocks), one up to the end, one a byte past it (left out), an empty one.
  Reply appended = Run(AppendFiles, "append_files",
                       {{"rid", rid}, {"paths", {"big.bin", "nine.txt", "nine.txt", "nine.txt"}}, {"prefixSizes", {0, 1, 1, 0}},
                        {"offsets", {1000, 6, 6, 9}}, {"lengths", {big.size() - 2000, 3, 4, 0}},
                        {"maxSize", 1u << 30}, {"maxTotal", 1u << 30}, {"options", kConfig}},
                       "<>");
  ASSERT_TRUE(appended.ok()) << appended.body;
  const json answer = json::parse(appended.body);
  // The range leaves out 1000 bytes at either end, so an offset or a length that was ignored would
  // change both the size and the CRC.
  const std::string inside = big.substr(1000, big.size() - 2000);
  EXPECT_EQ(answer[0], json({{"size", inside.size()}, {"crc32", crc(inside)}}));
  // Offset 6 and length 3 end exactly at byte 9, the end of the file; the next entry asks for 4
  // and would end at 10.
  EXPECT_EQ(answer[1], json({{"size", 3}, {"crc32", crc("789")}}));
  EXPECT_NE(answer[2]["error"].get<std::string>().find("the part asked lies past the end of the file"), std::string::npos) << answer;
  // A start equal to the file's size is accepted when the length is zero.
  EXPECT_EQ(answer[3], json({{"size", 0}, {"crc32", 0}}));
  // The limits weigh the part, not the file.
  const json limited = json::parse(Run(AppendFiles, "append_files",
                                       {{"rid", rid}, {"paths", {"big.bin"}}, {"prefixSizes", {0}}, {"offsets", {0}}, {"lengths", {10}},
                                        {"maxSize", 10}, {"maxTotal", 10}, {"options", kConfig}}).body);
  // The part's 10 bytes meet both limits exactly, while the file has more than 2 MiB.
  EXPECT_EQ(limited[0]["size"], 10);
  // The offsets must match the paths in number; two for one path fail the whole call, and nothing
  // is appended.
  EXPECT_NE(Run(AppendFiles, "append_files",
                {{"rid", rid}, {"paths", {"big.bin"}}, {"prefixSizes", {0}}, {"offsets", {0, 1}}, {"lengths", {1}},
                 {"maxSize", 10}, {"maxTotal", 10}, {"options", kConfig}}).body.find("invalid args `offsets`"),
            std::string::npos);
  Call close = MakeCall("", {{"rid", rid}});
  close.command = "plugin:resources|close";
  ASSERT_TRUE(resources_ops::Close(close).ok());
  // "<" belongs to the part ending in 789. The ">" of the part that went too far is missing, and
  // the ten bytes come from the limited call.
  EXPECT_EQ(Slurp(env_.app_data / "part"), inside + "<" "789" + big.substr(0, 10));
}

// A file over a limit ends the batch: its entry has overLimit in place of a CRC, and later files
// get no entry at all. The caller can tell from the shorter array where to resume.
TEST_F(FsOperationsTest, AppendFilesStopsAtTheFirstFileOverALimitBeforeWritingIt) {
  Spit(env_.app_data / "four", "1234");
  Spit(env_.app_data / "six", "123456");
  // With a gap, the bytes left after the lead are filled in afterwards with "=".
  const auto run = [&](uint64_t max_size, uint64_t max_total, const std::string& lead = "", uint64_t gap = 0) {
    Reply created = Run(Create, "create", {{"path", "out"}, {"options", kConfig}});
    const uint32_t rid = json::parse(created.body).get<uint32_t>();
    Reply appended = Run(AppendFiles, "append_files",
                         {{"rid", rid}, {"leadSize", lead.size()}, {"gapSize", gap}, {"paths", {"four", "six", "four"}},
                          {"prefixSizes", {1, 1, 1}}, {"maxSize", max_size}, {"maxTotal", max_total}, {"options", kConfig}},
                         lead + "abc");
    if (gap > 0) {
      // The gap counts as already written, otherwise WriteAt would refuse a piece there as lying
      // past the end.
      EXPECT_TRUE(Run(WriteAt, "write_at", {{"rid", rid}, {"offsets", {lead.size()}}, {"sizes", {gap}}}, std::string(gap, '=')).ok());
    }
    Call close = MakeCall("", {{"rid", rid}});
    close.command = "plugin:resources|close";
    resources_ops::Close(close);
    return std::pair(json::parse(appended.body), Slurp(env_.app_data / "out"));
  };
  const json four = {{"size", 4}, {"crc32", 0x9BE3E0A3u}};
  // Both limits are inclusive: the largest file has 6 bytes and the three add up to 14. The three
  // prefix bytes aren't counted, as they would bring the total to 17.
  EXPECT_EQ(run(6, 14), std::pair(json({four, {{"size", 6}, {"crc32", 0x0972D361u}}, four}), std::string("a1234b123456c1234")));
  // The second file's 6 bytes exceed 5. Its prefix "b" isn't written either, and the third file
  // isn't tried although it would fit.
  EXPECT_EQ(run(5, 100), std::pair(json({four, {{"size", 6}, {"overLimit", true}}}), std::string("a1234")));
  // 4 and 6 make 10, and the last 4 would make 14, one over 13, so the first two files stay and
  // the third is reported.
  EXPECT_EQ(run(6, 13), std::pair(json({four, {{"size", 6}, {"crc32", 0x0972D361u}}, {{"size", 4}, {"overLimit", true}}}),
                                  std::string("a1234b123456")));
  // The lead bytes go first, and are written even when the first file is over a limit.
  EXPECT_EQ(run(6, 14, "LEAD"), std::pair(json({four, {{"size", 6}, {"crc32", 0x0972D361u}}, four}),
                                          std::string("LEADa1234b123456c1234")));
  EXPECT_EQ(run(3, 100, "LEAD"), std::pair(json({{{"size", 4}, {"overLimit", true}}}), std::string("LEAD")));
  // A gap goes after the lead and before the files, and is left even when no file is written.
  EXPECT_EQ(run(6, 10, "LEAD", 3), std::pair(json({four, {{"size", 6}, {"crc32", 0x0972D361u}}, {{"size", 4}, {"overLimit", true}}}),
                                             std::string("LEAD===a1234b123456")));
  EXPECT_EQ(run(3, 100, "", 2), std::pair(json({{{"size", 4}, {"overLimit", true}}}), std::string("==")));
  // The files after the one over a limit were opened too: none stays open.
  const auto open_files = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  const auto before = open_files();
  for (int i = 0; i < 3; ++i) run(5, 100);
  // Three runs that stop early would leave descriptors behind if the unused files weren't closed.
  EXPECT_EQ(open_files(), before);

  Reply created = Run(Create, "create", {{"path", "out"}, {"options", kConfig}});
  const uint32_t rid = json::parse(created.body).get<uint32_t>();
  // A lead of 9 bytes can't be taken from a body of 2, so the call fails before anything is
  // copied.
  EXPECT_EQ(Run(AppendFiles, "append_files",
                {{"rid", rid}, {"leadSize", 9}, {"paths", {"four"}}, {"prefixSizes", {1}}, {"maxSize", 9}, {"maxTotal", 9},
                 {"options", kConfig}},
                "ab")
                .ok(),
            false);
  // One byte more than 1 GiB is refused as an argument, so a caller can't stretch the file at
  // will.
  EXPECT_NE(Run(AppendFiles, "append_files",
                {{"rid", rid}, {"gapSize", (uint64_t{1} << 30) + 1}, {"paths", {"four"}}, {"prefixSizes", {1}}, {"maxSize", 9},
                 {"maxTotal", 9}, {"options", kConfig}},
                "a")
                .body.find("gapSize"),
            std::string::npos);
  Call close = MakeCall("", {{"rid", rid}});
  close.command = "plugin:resources|close";
  resources_ops::Close(close);
}

// The file's layout must follow the order of the paths, whichever thread finishes first. The
// expected content is built one file after another and compared with what was written in parallel.
TEST_F(FsOperationsTest, AppendFilesPutsEveryFileInPlaceWhateverTheMixOfSizes) {
  // The copying threads share the files by their bytes: fewer files than
  // threads, one file larger than all the others together, empty files at
  // the edges of the shares, many files.
  const size_t big = 2 * 1024 * 1024 + 5;
  const std::vector<std::vector<size_t>> mixes = {
      {7},
      {0, 3},
      {big, 1, 2, 3, 4, 5},
      {1, 2, big, 0, 0, 9, big / 3},
      {0, 0, 0, 0, 0},
      std::vector<size_t>(40, 70000),
  };
  for (const auto& sizes : mixes) {
    json paths = json::array();
    json prefix_sizes = json::array();
    std::string prefixes;
    std::string expected;
    std::vector<std::string> contents;
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::string data(sizes[i], '\0');
      // The file's number shifts the pattern, so two files of equal size, such as the forty of
      // 70000 bytes, still differ from their first byte.
      for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 7 + i * 13) % 251);
      const std::string name = "f" + std::to_string(i);
      Spit(env_.app_data / name, data);
      // The number in the prefix marks where each file must begin, which also makes empty files
      // visible in the result.
      const std::string prefix = "<" + std::to_string(i) + ">";
      paths.push_back(name);
      prefix_sizes.push_back(prefix.size());
      prefixes += prefix;
      expected += prefix + data;
      // `data` is moved out last, after the expected content has used it; the copy kept here
      // serves for the CRC check below.
      contents.push_back(std::move(data));
    }
    Reply created = Run(Create, "create", {{"path", "out"}, {"options", kConfig}});
    const uint32_t rid = json::parse(created.body).get<uint32_t>();
    Reply appended = Run(AppendFiles, "append_files",
                         {{"rid", rid}, {"paths", paths}, {"prefixSizes", prefix_sizes}, {"maxSize", 1u << 30},
                          {"maxTotal", 1u << 30}, {"options", kConfig}},
                         prefixes);
    ASSERT_TRUE(appended.ok()) << appended.body;
    const json answer = json::parse(appended.body);
    ASSERT_EQ(answer.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(answer[i], json({{"size", sizes[i]}, {"crc32", ::crc32(0, reinterpret_cast<const Bytef*>(contents[i].data()), contents[i].size())}}))
          << "file " << i << " of " << sizes.size();
    }
    Call close = MakeCall("", {{"rid", rid}});
    close.command = "plugin:resources|close";
    resources_ops::Close(close);
    EXPECT_EQ(Slurp(env_.app_data / "out"), expected) << sizes.size() << " files";
  }
}

// CopyWithCrc is called on bare descriptors with a callback that changes the source in the middle
// of the copy. Growth, shrinkage and a rewrite of equal size must be reported through `changed`.
TEST_F(FsOperationsTest, CopyWithCrcSeesAFileThatChangesWhileItIsCopied) {
  // Several blocks and a part of one, so that the change lands mid-copy.
  std::string data(2 * 1024 * 1024 + 4099, 'x');
  const fs::path source = env_.app_data / "photo.jpg";
  const fs::path target = env_.app_data / "copy";
  struct Case {
    const char* what;
    std::function<void()> change;
    // The rewrite replaces one byte and keeps the size, because opening for reading and writing
    // doesn't truncate. The file's times are then what can give it away, not its length.
    bool changed;
  } cases[] = {
      {"left alone", [] {}, false},
      {"grown", [&] { std::ofstream(source, std::ios::binary | std::ios::app) << "more"; }, true},
      {"shrunk", [&] { fs::resize_file(source, 1000); }, true},
      {"rewritten in place", [&] { std::fstream(source, std::ios::binary | std::ios::in | std::ios::out) << "y"; }, true},
  };
  for (const auto& c : cases) {
    // Writing the source afresh also undoes what the previous case did to its size and content.
    Spit(source, data);
    // An older time, so that a write within the clock's tick still shows.
    fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(1));
    const int in = ::open(source.c_str(), O_RDONLY);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The state is taken before the copy starts and passed in, so the copy can compare the file
    // with how it was when opened.
    struct stat opened {};
    ASSERT_EQ(::fstat(in, &opened), 0);
    bool done = false;
    // The change comes after the first block, once the copy is under way.
    const CopiedFile copied = CopyWithCrc(in, opened, out, 0, [&] {
      // The callback may run once per block; the flag limits the change to the first time, or the
      // growing file would grow again with each block.
      if (!done) c.change();
      done = true;
    });
    ::close(in);
    ::close(out);
    EXPECT_EQ(copied.changed, c.changed) << c.what;
    // A file that ends early is reported as changed and not as a read error, so the two outcomes
    // stay apart.
    EXPECT_EQ(copied.read_error + copied.write_error, 0) << c.what;
    // Size, CRC and content are promised for a file left alone. For a changed one the copy may
    // hold a mixture, so they aren't checked.
    if (!c.changed) {
      EXPECT_EQ(copied.size, data.size());
      EXPECT_EQ(copied.crc32, ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
      EXPECT_EQ(Slurp(target), data);
    }
  }
}

// Each row gives an operation, its arguments and a part of the error text expected. They cover
// missing keys, wrong types and unknown bases as well as errors from the system. An empty path
// with a base means the base folder itself, hence "Is a directory" and "File exists".
TEST_F(FsOperationsTest, BadArgumentsAndSystemErrorsAnswerATextNeverACrash) {
  struct Case {
    Reply (*op)(const HostEnvironment&, const Call&);
    const char* name;
    json args;
    const char* expected;  // a part of the error text
  } cases[] = {
      {ReadFile, "read_file", json::object(), "invalid args `path` for command `plugin:fs|read_file`: missing required key"},
      {ReadFile, "read_file", {{"path", 42}}, "invalid args `path` for command `plugin:fs|read_file`: expected a string"},
      {ReadFile, "read_file", {{"path", "a"}, {"options", "AppConfig"}}, "invalid args `options`"},
      {ReadFile, "read_file", {{"path", "a"}, {"options", {{"baseDir", 14}}}}, "invalid args `baseDir`"},
      {ReadFile, "read_file", {{"path", "a"}, {"options", {{"baseDir", "Desktop"}}}}, "unknown base directory: Desktop"},
      {ReadFile, "read_file", {{"path", ""}}, "forbidden path: "},
      {ReadFile, "read_file", {{"path", "missing.txt"}, {"options", kConfig}}, "failed to open file at path: "},
      {ReadFile, "read_file", {{"path", ""}, {"options", kConfig}}, "Is a directory"},
      {Mkdir, "mkdir", {{"path", "d"}, {"options", {{"baseDir", "AppConfig"}, {"recursive", "yes"}}}}, "invalid args `recursive`"},
      {Mkdir, "mkdir", {{"path", ""}, {"options", kConfig}}, "File exists"},
      {Remove, "remove", {{"path", "missing"}, {"options", kConfig}}, "No such file or directory"},
      {Stat, "stat", {{"path", "missing"}, {"options", kConfig}}, "No such file or directory"},
      {ReadDir, "read_dir", {{"path", "missing"}, {"options", kConfig}}, "failed to read directory"},
      {Rename, "rename", {{"oldPath", "missing"}, {"newPath", "x"}, {"options", {{"oldPathBaseDir", "AppConfig"}, {"newPathBaseDir", "AppConfig"}}}}, "failed to rename"},
      {CopyFile, "copy_file", {{"fromPath", "missing"}, {"toPath", "x"}, {"options", {{"fromPathBaseDir", "AppConfig"}, {"toPathBaseDir", "AppConfig"}}}}, "failed to copy file"},
      {Write, "write", {{"rid", -1}}, "invalid args `rid`"},
      {Write, "write", {{"rid", "1"}}, "invalid args `rid`"},
      {Write, "write", {{"rid", 999999}}, "resource id 999999 is invalid"},
  };
  for (const auto& c : cases) {
    Reply reply = Run(c.op, c.name, c.args);
    EXPECT_FALSE(reply.ok()) << c.name << " " << c.args.dump();
    EXPECT_NE(reply.body.find(c.expected), std::string::npos) << c.name << " " << c.args.dump() << " -> " << reply.body;
  }
  // Without a permission set nothing is allowed.
  env_.capability = nullptr;
  // The same folder is in scope in the other tests; the null pointer alone changes the outcome.
  // The answer is a refusal and not "false", so the caller can't mistake it for a missing folder.
  EXPECT_EQ(Run(Exists, "exists", {{"path", env_.app_data.string()}}).body, "forbidden path: " + env_.app_data.string());
}

// Sizes whose sum wraps past 2^64 once passed the checks and made the host
// write its own memory into the file: each is refused, and nothing is written.
TEST_F(FsOperationsTest, SizesAndOffsetsThatWrapAreRefusedWithTheFileUnchanged) {
  Spit(env_.app_data / "four", "1234");
  const fs::path out = env_.app_data / "out";
  Reply created = Run(Create, "create", {{"path", "out"}, {"options", kConfig}});
  ASSERT_TRUE(created.ok()) << created.body;
  const uint32_t rid = json::parse(created.body).get<uint32_t>();
  ASSERT_EQ(Run(Write, "write", {{"rid", rid}}, "head").body, "4");
  constexpr uint64_t kMax = ~uint64_t{0};
  // In the first case, 65540 plus 2^64 - 65536 wraps to 4, exactly the length of "abcd". In the
  // second, 2 + (2^64 - 1) + 3 also gives 4. In the third, the sizes are honest but offset plus
  // size wraps to 1, which seems to lie inside the file. The fourth offset would be negative as a
  // signed number.
  const json write_at_cases[] = {
      {{"rid", rid}, {"leadSize", 65540}, {"offsets", {0}}, {"sizes", {kMax - 65535}}},
      {{"rid", rid}, {"leadSize", 2}, {"offsets", {0, 0}}, {"sizes", {kMax, 3}}},
      {{"rid", rid}, {"offsets", {kMax, 0}}, {"sizes", {2, 2}}},
      {{"rid", rid}, {"offsets", {uint64_t{1} << 63}}, {"sizes", {4}}},
  };
  for (const json& args : write_at_cases) {
    EXPECT_FALSE(Run(WriteAt, "write_at", args, "abcd").ok()) << args.dump();
  }
  // The prefix and lead sizes again add up to 4 once they wrap, so a check on the sum alone would
  // accept them against the four-byte body.
  const json append_cases[] = {
      {{"rid", rid}, {"paths", {"four", "four"}}, {"prefixSizes", {kMax, 5}}},
      {{"rid", rid}, {"leadSize", 65540}, {"paths", {"four"}}, {"prefixSizes", {kMax - 65535}}},
      {{"rid", rid}, {"leadSize", kMax}, {"paths", {"four"}}, {"prefixSizes", {5}}},
  };
  // Taken by value, because the limits and the base folder are added to each case here.
  for (json args : append_cases) {
    args["maxSize"] = 100;
    args["maxTotal"] = 100;
    args["options"] = kConfig;
    EXPECT_FALSE(Run(AppendFiles, "append_files", args, "abcd").ok()) << args.dump();
  }
  // Besides the content, the position must be unchanged: "!" has to land at byte 4, right after
  // "head".
  EXPECT_EQ(Run(Write, "write", {{"rid", rid}}, "!").body, "1");
  Call close = MakeCall("", {{"rid", rid}});
  close.command = "plugin:resources|close";
  ASSERT_TRUE(resources_ops::Close(close).ok());
  EXPECT_EQ(Slurp(out), "head!");
}

// A FIFO, a socket or a device in the folder is refused at once, never waited on.
TEST_F(FsOperationsTest, OnlyRegularFilesAreReadOrCopiedAndAFifoIsRefusedAtOnce) {
  const fs::path fifo = env_.app_data / "pipe";
  // A plain open of a FIFO for reading waits until someone opens it for writing, and the reverse.
  // No one does here, so a call that opens it that way hangs.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Spit(env_.app_data / "four", "1234");
  Reply created = Run(Create, "create", {{"path", "archive"}, {"options", kConfig}});
  ASSERT_TRUE(created.ok()) << created.body;
  const uint32_t rid = json::parse(created.body).get<uint32_t>();
  // An array with one copy request: CopyFiles gets it whole, and CopyFile gets its single element.
  const json copies = {{{"fromPath", "pipe"}, {"toPath", "copy"}, {"options", {{"fromPathBaseDir", "AppConfig"}, {"toPathBaseDir", "AppConfig"}}}}};
  struct Case {
    Reply (*op)(const HostEnvironment&, const Call&);
    const char* name;
    json args;
  } cases[] = {
      {ReadFile, "read_file", {{"path", "pipe"}, {"options", kConfig}}},
      {CopyFile, "copy_file", copies[0]},
      {CopyFiles, "copy_files", {{"copies", copies}}},
      {AppendFiles, "append_files", {{"rid", rid}, {"paths", {"pipe", "four"}}, {"prefixSizes", {0, 0}}, {"maxSize", 100}, {"maxTotal", 100}, {"options", kConfig}}},
      {Create, "create", {{"path", "pipe"}, {"options", kConfig}}},
      {Open, "open", {{"path", "pipe"}, {"options", kConfig}}},
  };
  for (const Case& c : cases) {
    // The call runs on a thread of its own so that a hang becomes a failed expectation and not a
    // test that never ends.
    auto reply = std::async(std::launch::async, [&] { return Run(c.op, c.name, c.args); });
    const bool answered = reply.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    EXPECT_TRUE(answered) << c.name << " waited on the FIFO";
    if (!answered) {
      // Lets the call that waits go on, so that the test can end.
      for (const int flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK}) {
        // Opening without waiting releases a call stuck at the opposite end. The write end fails
        // when no reader is there, which is harmless, hence the check before close.
        const int other_end = ::open(fifo.c_str(), flags);
        if (other_end >= 0) ::close(other_end);
      }
    }
    const Reply r = reply.get();
    const std::string body = r.body;
    // The batch operations succeed as a whole and report the FIFO in its entry, as a string from
    // CopyFiles and as an object with "error" from AppendFiles. The others fail outright.
    if (c.op == CopyFiles || c.op == AppendFiles) {
      ASSERT_TRUE(r.ok()) << body;
      const json answer = json::parse(body);
      EXPECT_TRUE(answer[0].is_string() || answer[0].contains("error")) << c.name << " " << body;
      if (c.op == AppendFiles) {
        // The regular file after the FIFO is still appended with its 4 bytes.
        EXPECT_EQ(answer[1]["size"], 4) << body;
      }
    } else {
      EXPECT_FALSE(r.ok()) << c.name << " " << body;
    }
  }
  EXPECT_FALSE(fs::exists(env_.app_data / "copy"));
  // Create was refused without replacing the FIFO by a regular file.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A folder swapped with a link to a folder outside while the calls run
// (renameat2 RENAME_EXCHANGE in a loop): what a call checked is what it
// opens, so none reads or writes outside, whatever the moment of the swap.
class FsLinkRaceTest : public FsOperationsTest {
 protected:
  static constexpr int kTries = 300;
  void SetUp() override {
    // The base setup has to run first, since root_ and env_ are used right after it.
    FsOperationsTest::SetUp();
    outside_ = root_ / "Documents" / "outside";
    fs::create_directories(outside_);
    // The two files share a name and differ in content, so the text that comes back tells which
    // folder was reached.
    Spit(outside_ / "p.jpg", "SECRET");
    fs::create_directories(env_.app_data / "swap" / "pics");
    Spit(env_.app_data / "swap" / "pics" / "p.jpg", "inside");
    // This link is the swap partner of pics. After an exchange, swap/pics is a link to the outside
    // folder, and after the next it is the real folder again.
    fs::create_symlink(outside_, env_.app_data / "swap" / "elsewhere");
    Spit(env_.app_data / "new.jpg", "new");
    fs::create_directories(env_.app_data / "copies");
  }
  // Every entry of the outside folder: only the file put there at the start.
  std::vector<std::string> OutsideEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(outside_)) names.push_back(entry.path().filename().string());
    return names;
  }
  LinkSwapper Swap() { return LinkSwapper(env_.app_data / "swap" / "pics", env_.app_data / "swap" / "elsewhere"); }
  fs::path outside_;
};

// Four ways of reading go through the swapped path: ReadFile, Open with Read, CopyFiles and
// AppendFiles. A refusal is as good as the inside text; the outside text alone counts as a
// failure.
TEST_F(FsLinkRaceTest, ReadsNeverReachAFileOutside) {
  Reply created = Run(Create, "create", {{"path", "archive"}, {"options", kConfig}});
  ASSERT_TRUE(created.ok()) << created.body;
  const uint32_t rid = json::parse(created.body).get<uint32_t>();
  int leaks = 0;
  {
    // The swapper lives in the inner block and is gone before the copies and the archive are
    // examined.
    LinkSwapper swap = Swap();
    for (int i = 0; i < kTries; ++i) {
      const Reply read = Run(ReadFile, "read_file", {{"path", "swap/pics/p.jpg"}, {"options", kConfig}});
      leaks += read.body == "SECRET";
      const Reply opened = Run(Open, "open", {{"path", "swap/pics/p.jpg"}, {"options", kConfig}});
      // The open may be refused when the link is in place. When it succeeds, the handle is read
      // and closed in the same round, so 300 rounds don't pile up handles.
      if (opened.ok()) {
        const json handle = json::parse(opened.body);
        leaks += Run(Read, "read", {{"rid", handle}, {"len", 100}}).body == "SECRET";
        Call close = MakeCall("", {{"rid", handle}});
        close.command = "plugin:resources|close";
        resources_ops::Close(close);
      }
      // A new target per round keeps the outcome of each copy for the check after the loop; a
      // single target would show the last one alone.
      const std::string copy = "copies/" + std::to_string(i);
      Run(CopyFiles, "copy_files", {{"copies", {{{"fromPath", "swap/pics/p.jpg"}, {"toPath", copy},
                                                 {"options", {{"fromPathBaseDir", "AppConfig"}, {"toPathBaseDir", "AppConfig"}}}}}}});
      Run(AppendFiles, "append_files", {{"rid", rid}, {"paths", {"swap/pics/p.jpg"}}, {"prefixSizes", {0}},
                                        {"maxSize", 100}, {"maxTotal", 100}, {"options", kConfig}});
    }
    // With more swaps than rounds, the calls really ran while the folder was changing. Without
    // this check the test could pass with hardly a swap.
    EXPECT_GT(swap.swaps(), kTries);
  }
  EXPECT_EQ(leaks, 0) << "read_file or read read outside";
  for (const auto& entry : fs::directory_iterator(env_.app_data / "copies")) {
    EXPECT_NE(Slurp(entry.path()), "SECRET") << "copy_files read outside: " << entry.path();
  }
  Call close = MakeCall("", {{"rid", rid}});
  close.command = "plugin:resources|close";
  ASSERT_TRUE(resources_ops::Close(close).ok());
  // The rounds append to one archive, so a single leak among them would be found by this search.
  EXPECT_EQ(Slurp(env_.app_data / "archive").find("SECRET"), std::string::npos) << "append_files read outside";
}

// The same race for calls that create something. Refusals are expected and ignored; what counts is
// that the outside folder looks the same afterwards.
TEST_F(FsLinkRaceTest, WritesNeverLandInAFolderOutside) {
  const json bases = {{"fromPathBaseDir", "AppConfig"}, {"toPathBaseDir", "AppConfig"}};
  {
    LinkSwapper swap = Swap();
    for (int i = 0; i < kTries; ++i) {
      // The round's number with a different letter per operation gives unique names, so no call
      // fails merely because another has already made its target.
      const std::string n = std::to_string(i);
      Run(CopyFiles, "copy_files", {{"copies", {{{"fromPath", "new.jpg"}, {"toPath", "swap/pics/m" + n}, {"options", bases}}}}});
      Run(CopyFile, "copy_file", {{"fromPath", "new.jpg"}, {"toPath", "swap/pics/c" + n}, {"options", bases}});
      Run(WriteFile, "write_file", {{"path", "swap/pics/w" + n}, {"options", kConfig}}, "new");
      Run(Mkdir, "mkdir", {{"path", "swap/pics/d" + n}, {"options", kConfig}});
      const Reply created = Run(Create, "create", {{"path", "swap/pics/n" + n}, {"options", kConfig}});
      if (created.ok()) {
        Call close = MakeCall("", {{"rid", json::parse(created.body)}});
        close.command = "plugin:resources|close";
        resources_ops::Close(close);
      }
    }
    EXPECT_GT(swap.swaps(), kTries);
  }
  // The list must equal the single original file, so a stray file, folder or temporary file would
  // show whatever its name.
  EXPECT_EQ(OutsideEntries(), std::vector<std::string>{"p.jpg"});
  // The listing compares names alone; this adds that the original file wasn't overwritten.
  EXPECT_EQ(Slurp(outside_ / "p.jpg"), "SECRET");
}

}  // namespace
}  // namespace corvalinde::fs_ops
