// The account database held open by the SQL service, against every other
// command and service that takes a path: none of them opens the database,
// its -wal or its -shm (closing any descriptor of them would drop SQLite's
// locks), and the backup writes nothing but its own target.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <tuple>

#include "platform/bridge/canonical_path.h"
#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/common/link_swapper.h"
#include "platform/common/scratch_dir.h"
#include "platform/services/fs/fs_service.h"
#include "platform/services/opener/opener_service.h"
#include "platform/services/sql/sql_connection.h"
#include "platform/services/sql/sql_service.h"
#include "src/email_client/open_email_client.h"
#include "src/lib/account_db_commands.h"
#include "src/pdf_image/optimize_image.h"
#include "src/pdf_print/print_html_to_pdf.h"

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRelative = "accounts/u1/corvalinde-desktop-u1.db";
const std::string kDb = std::string("sqlite:") + kRelative;

// What `sqlite3 <db> <sql>` prints: another process opening and closing the
// database, as a second copy of the program or a backup tool would.
std::string Outside(const fs::path& db, const std::string& sql) {
  const std::string command = "/usr/bin/sqlite3 '" + db.string() + "' \"" + sql + "\" 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char chunk[256];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

// Whether another process finds the bytes `[start, start + length)` of
// `file` locked against writing: a forked child asks (POSIX locks are the
// process's own, so this process cannot see them).
bool LockedForOthers(const fs::path& file, off_t start, off_t length) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    const bool locked = fd >= 0 && ::fcntl(fd, F_SETLK, &probe) != 0 && (errno == EAGAIN || errno == EACCES);
    ::_exit(locked ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The inode, size and change time of `file`, read without opening it.
std::tuple<ino_t, off_t, long, long> Identity(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return {st.st_ino, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// The bytes SQLite locks: the shared range of the database file (after its
// pending byte) and the "dead man switch" byte of the -shm, each read-locked
// for as long as a connection in WAL mode is open.
constexpr off_t kSharedFirst = 0x40000000 + 2;
constexpr off_t kSharedSize = 510;
constexpr off_t kShmDeadManSwitch = 128;

class HeldDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.app_data = *CanonicalPath(tmp_.path()) / "fr.corvalinde.desktop";
    env_.local_data = tmp_.path() / "local";
    env_.harness = true;  // recording stand-ins for the desktop's programs
    account_ = env_.app_data / "accounts" / "u1";
    fs::create_directories(account_ / "photos");
    capability_ = main_window_capability(env_.app_data);
    env_.capability = capability_.get();
    dispatcher_ = std::make_unique<Dispatcher>(capability_.get(), 4);
    Dispatcher& d = *dispatcher_;
    RegisterOpenerService(d, env_);
    sql::RegisterSqlService(d, env_);
    RegisterFsService(d, env_);
    pdf_print::RegisterPrintHtmlToPdf(d, env_);
    pdf_image::RegisterOptimizeImageForPdf(d, env_);
    pdf_image::RegisterCompressPhoto(d, env_);
    email_client::RegisterOpenEmailClient(d, env_);
    RegisterAccountDbCommands(d, env_);
  }
  void TearDown() override { dispatcher_.reset(); }

  Reply Call(const std::string& command, json args) {
    corvalinde::Call call;
    call.command = command;
    call.window_label = "main";
    call.from_app_origin = true;
    call.args = std::move(args);
    std::promise<Reply> answer;
    dispatcher_->Handle(call, [&](Reply r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }
  Reply Sql(const std::string& op, json args) { return Call("plugin:sql|" + op, std::move(args)); }
  void Execute(const std::string& query) {
    Reply r = Sql("execute", {{"db", kDb}, {"query", query}});
    ASSERT_TRUE(r.ok()) << query << ": " << r.body;
  }
  // Loads the database in WAL mode with one row written, so that its -wal
  // and -shm exist and are locked.
  void OpenLiveDatabase() {
    ASSERT_TRUE(Sql("load", {{"db", kDb}}).ok());
    Execute("PRAGMA journal_mode = WAL;");
    Execute("CREATE TABLE t (v TEXT);");
    Execute("INSERT INTO t VALUES ('before');");
  }
  fs::path Db() const { return env_.app_data / kRelative; }
  // A small real photo, so that a command that got past its checks would write.
  fs::path Photo() const {
    const fs::path photo = account_ / "photos" / "p.png";
    if (!fs::exists(photo)) vips::VImage::black(8, 8).write_to_file(photo.c_str());
    return photo;
  }

  ScratchDir tmp_;
  HostEnvironment env_;
  fs::path account_;
  std::unique_ptr<Capability> capability_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(HeldDatabaseTest, NoCommandOpensTheDatabaseOrItsCompanionsAndItsLocksHold) {
  OpenLiveDatabase();
  const std::string photo = Photo().string();
  const std::string out = (account_ / "photos" / "out.jpg").string();
  for (const std::string suffix : {"", "-wal", "-shm"}) {
    const std::string file = Db().string() + suffix;
    SCOPED_TRACE(file);
    // Compared without opening the file (this test must not drop the locks either).
    const auto before = Identity(file);
    const std::pair<const char*, json> calls[] = {
        {"compress_photo", {{"sourcePath", file}, {"maxEdge", 64}, {"quality", 80}, {"outputPath", out}}},
        {"compress_photo", {{"sourcePath", photo}, {"maxEdge", 64}, {"quality", 80}, {"outputPath", file}}},
        {"optimize_image_for_pdf",
         {{"sourcePath", file}, {"maxWidth", 64}, {"maxHeight", 64}, {"quality", 80}, {"outputPath", out}}},
        {"optimize_image_for_pdf",
         {{"sourcePath", photo}, {"maxWidth", 64}, {"maxHeight", 64}, {"quality", 80}, {"outputPath", file}}},
        {"print_html_to_pdf", {{"html", "<p>CR</p>"}, {"outputPath", file}}},
        {"print_html_to_pdf", {{"html", "<p>CR</p>"}, {"outputPath", file}, {"browser", "prepared"}}},
        {"open_email_client",
         {{"to", "chef@x.fr"}, {"cc", ""}, {"bcc", ""}, {"subject", "CR"}, {"body", ""}, {"attachments", {file}}}},
        {"plugin:opener|open_path", {{"path", file}}},
        {"plugin:sql|backup", {{"db", kDb}, {"target", kDb + suffix}}},
        {"plugin:fs|read_file", {{"path", file}}},
    };
    for (const auto& [command, args] : calls) {
      const Reply reply = Call(command, args);
      EXPECT_FALSE(reply.ok()) << command << " " << args.dump();
      EXPECT_TRUE(reply.body.starts_with("forbidden path: ") || reply.body.starts_with("Not allowed to open path "))
          << command << ": " << reply.body;
    }
    EXPECT_EQ(Identity(file), before);
  }
  // A companion is never a database: neither loaded nor repaired as one.
  for (const std::string suffix : {"-wal", "-shm", "-journal"}) {
    EXPECT_EQ(Sql("load", {{"db", kDb + suffix}}).body, "forbidden path: " + std::string(kRelative) + suffix);
    EXPECT_EQ(Call("repair_sync_cloud_schema", {{"relativeDbPath", kRelative + suffix}}).body,
              "forbidden path: " + std::string(kRelative) + suffix);
  }
  EXPECT_FALSE(fs::exists(Db().string() + "-journal"));
  // The database itself is still SQLite's to open, by the SQL service and the repair.
  EXPECT_TRUE(Sql("load", {{"db", kDb}}).ok());

  EXPECT_TRUE(LockedForOthers(Db(), kSharedFirst, kSharedSize));
  EXPECT_TRUE(LockedForOthers(Db().string() + "-shm", kShmDeadManSwitch, 1));
  // Another process opens and closes the database; a row written afterwards
  // reaches it, because it found the program's locks and left the -wal alone.
  EXPECT_EQ(Outside(Db(), "SELECT count(*) FROM t;"), "1\n");
  Execute("INSERT INTO t VALUES ('after');");
  EXPECT_EQ(Outside(Db(), "SELECT v FROM t ORDER BY rowid;"), "before\nafter\n");
  EXPECT_TRUE(fs::exists(Db().string() + "-wal"));
}

TEST_F(HeldDatabaseTest, TheBackupReplacesOnlyADatabaseAndLeavesAnyOtherFileAsItWas) {
  OpenLiveDatabase();
  const std::string photo_content = ReadWholeFile(Photo());
  fs::create_directories(account_ / "exports");
  const auto backup = [&](const std::string& relative) {
    return Sql("backup", {{"db", kDb}, {"target", "sqlite:accounts/u1/" + relative}});
  };
  // Onto a photo: refused in French, the photo unchanged, nothing left beside it.
  const Reply onto_photo = backup("photos/p.png");
  EXPECT_EQ(onto_photo.body, std::string(sql::kNotADatabaseTarget) + (account_ / "photos" / "p.png").string());
  EXPECT_TRUE(ReadWholeFile(Photo()) == photo_content) << "the photo was replaced";
  EXPECT_EQ(std::distance(fs::directory_iterator(account_ / "photos"), fs::directory_iterator()), 1);
  // Onto a link or a folder: refused, left as they were.
  fs::create_symlink(Photo(), account_ / "exports" / "link.db");
  EXPECT_TRUE(backup("exports/link.db").body.starts_with(sql::kNotADatabaseTarget));
  EXPECT_TRUE(fs::is_symlink(account_ / "exports" / "link.db"));
  fs::create_directories(account_ / "exports" / "folder.db");
  EXPECT_FALSE(backup("exports/folder.db").ok());
  EXPECT_TRUE(fs::is_directory(account_ / "exports" / "folder.db"));

  // A new file, then the same file replaced by a newer copy: whole each time.
  ASSERT_TRUE(backup("exports/copy.db").ok());
  EXPECT_EQ(Outside(account_ / "exports" / "copy.db", "SELECT v FROM t;"), "before\n");
  // Another program leaves a WAL beside that copy (here holding a row the
  // next copy never has): it must not be replayed into the next copy.
  const std::string copy = (account_ / "exports" / "copy.db").string();
  const std::string leave_wal = "/usr/bin/sqlite3 '" + copy + "' 'PRAGMA journal_mode = WAL;' \"INSERT INTO t VALUES ('stale');\" \".shell cp '" +
                                copy + "-wal' '" + copy + ".kept'\" >/dev/null 2>&1";
  ASSERT_EQ(std::system(leave_wal.c_str()), 0);
  fs::rename(copy + ".kept", copy + "-wal");
  ASSERT_GT(fs::file_size(copy + "-wal"), 0u);
  Execute("INSERT INTO t VALUES ('later');");
  const Reply replaced = backup("exports/copy.db");
  ASSERT_TRUE(replaced.ok()) << replaced.body;
  EXPECT_EQ(Outside(account_ / "exports" / "copy.db", "SELECT v FROM t ORDER BY rowid;"), "before\nlater\n");
  // A missing folder fails as SQLite did, and makes nothing.
  EXPECT_EQ(backup("absent/copy.db").body, "unable to open database file");
  EXPECT_FALSE(fs::exists(account_ / "absent"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(account_ / "exports")) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"copy.db", "folder.db", "link.db"}));
}

TEST_F(HeldDatabaseTest, BackupsUnderAFolderSwapNeverMakeOrRemoveAnythingOutside) {
  OpenLiveDatabase();
  const fs::path exports = account_ / "exports";
  const fs::path outside = tmp_.path() / "outside";
  fs::create_directories(exports);
  fs::create_directories(outside);
  std::ofstream(exports / "note.txt") << "inside note";
  std::ofstream(outside / "note.txt") << "outside note";
  fs::create_symlink(outside, account_ / "elsewhere");
  int made = 0;
  {
    LinkSwapper swap(exports, account_ / "elsewhere");
    for (int i = 0; i < 300; ++i) {
      if (Sql("backup", {{"db", kDb}, {"target", "sqlite:accounts/u1/exports/copy.db"}}).ok()) ++made;
      EXPECT_FALSE(Sql("backup", {{"db", kDb}, {"target", "sqlite:accounts/u1/exports/note.txt"}}).ok());
    }
  }
  std::vector<std::string> outside_entries;
  for (const auto& entry : fs::directory_iterator(outside)) outside_entries.push_back(entry.path().filename());
  EXPECT_EQ(outside_entries, std::vector<std::string>{"note.txt"});
  EXPECT_TRUE(ReadWholeFile(outside / "note.txt") == "outside note") << "the outside note was replaced";
  // The real folder, under whichever name the swap left it.
  const fs::path real = fs::is_symlink(exports) ? account_ / "elsewhere" : exports;
  EXPECT_TRUE(ReadWholeFile(real / "note.txt") == "inside note") << "the inside note was replaced";
  EXPECT_GT(made, 0);
}

}  // namespace
}  // namespace corvalinde
