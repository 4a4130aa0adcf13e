// The file service against a database that the SQL service holds open: every
// call that would open, replace, move or remove the database, its -wal or
// its -shm is refused, through the dispatcher as a page calls them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <future>

#include "platform/bridge/canonical_path.h"
#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/common/scratch_dir.h"
#include "platform/services/fs/fs_service.h"
#include "platform/services/http/http_service.h"
#include "platform/services/resources/resources_service.h"
#include "platform/services/sql/sql_service.h"

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDb = "sqlite:accounts/u1/corvalinde-desktop-u1.db";
const json kConfig = {{"baseDir", "AppConfig"}};

class LiveDatabaseGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.app_data = *CanonicalPath(tmp_.path()) / "fr.corvalinde.desktop";
    account_ = env_.app_data / "accounts" / "u1";
    fs::create_directories(account_ / "exports");
    capability_ = main_window_capability(env_.app_data);
    env_.capability = capability_.get();
    dispatcher_ = std::make_unique<Dispatcher>(capability_.get(), 2);
    RegisterFsService(*dispatcher_, env_);
    RegisterResourcesService(*dispatcher_, env_);
    sql::RegisterSqlService(*dispatcher_, env_);
    http::RegisterHttpService(*dispatcher_, env_);
  }
  void TearDown() override { dispatcher_.reset(); }

  Reply Call(const std::string& command, json args, std::string bytes = "") {
    corvalinde::Call call;
    call.command = command;
    call.window_label = "main";
    call.from_app_origin = true;
    call.args = std::move(args);
    call.bytes = std::move(bytes);
    std::promise<Reply> answer;
    dispatcher_->Handle(call, [&](Reply r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }
  Reply Fs(const std::string& op, json args, std::string bytes = "") {
    return Call("plugin:fs|" + op, std::move(args), std::move(bytes));
  }
  Reply Sql(const std::string& op, json args) { return Call("plugin:sql|" + op, std::move(args)); }
  // Loads the database in WAL mode with one row written, so that its -wal
  // and -shm exist.
  void OpenLiveDatabase() {
    ASSERT_TRUE(Sql("load", {{"db", kDb}}).ok());
    for (const char* query : {"PRAGMA journal_mode = WAL;", "CREATE TABLE t (v TEXT);", "INSERT INTO t VALUES ('kept');"}) {
      Reply r = Sql("execute", {{"db", kDb}, {"query", query}});
      ASSERT_TRUE(r.ok()) << r.body;
    }
    ASSERT_TRUE(fs::exists(Db().string() + "-wal"));
    ASSERT_TRUE(fs::exists(Db().string() + "-shm"));
  }
  fs::path Db() const { return account_ / "corvalinde-desktop-u1.db"; }

  ScratchDir tmp_;
  HostEnvironment env_;
  fs::path account_;
  std::unique_ptr<Capability> capability_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

void ExpectRefused(const Reply& reply, const std::string& what) {
  EXPECT_FALSE(reply.ok()) << what;
  EXPECT_NE(reply.body.find("forbidden path: "), std::string::npos) << what << ": " << reply.body;
}

TEST_F(LiveDatabaseGuardTest, EveryFileCallOnTheHeldDatabaseOrItsCompanionsIsRefused) {
  OpenLiveDatabase();
  const std::string other = (account_ / "photo.jpg").string();
  std::ofstream(other) << "photo";
  for (const std::string suffix : {"", "-wal", "-shm"}) {
    const std::string file = Db().string() + suffix;
    const std::string relative = "accounts/u1/corvalinde-desktop-u1.db" + suffix;
    SCOPED_TRACE(file);
    ExpectRefused(Fs("read_file", {{"path", file}}), "read_file");
    ExpectRefused(Fs("read_file", {{"path", relative}, {"options", kConfig}}), "read_file relative");
    ExpectRefused(Fs("write_file", {{"path", file}}, "x"), "write_file");
    ExpectRefused(Fs("create", {{"path", file}}), "create");
    ExpectRefused(Fs("copy_file", {{"fromPath", file}, {"toPath", other + ".copy"}}), "copy_file from");
    ExpectRefused(Fs("copy_file", {{"fromPath", other}, {"toPath", file}}), "copy_file to");
    // A list answers for each of its items: that item alone is refused.
    Reply copies = Fs("copy_files", {{"copies", json::array({{{"fromPath", other}, {"toPath", other + ".2"}},
                                                             {{"fromPath", file}, {"toPath", other + ".3"}}})}});
    ASSERT_TRUE(copies.ok()) << copies.body;
    EXPECT_EQ(json::parse(copies.body)[0], nullptr);
    ExpectRefused(Reply::Error(json::parse(copies.body)[1].get<std::string>()), "copy_files");
    EXPECT_FALSE(fs::exists(other + ".3"));
    ExpectRefused(Fs("remove", {{"path", file}}), "remove");
    ExpectRefused(Fs("rename", {{"oldPath", file}, {"newPath", other + ".moved"}}), "rename from");
    ExpectRefused(Fs("rename", {{"oldPath", other}, {"newPath", file}}), "rename over");
  }
  // A link to the database is judged by what it reaches.
  fs::create_symlink(Db(), account_ / "link.db");
  ExpectRefused(Fs("read_file", {{"path", (account_ / "link.db").string()}}), "read through a link");
  // Removing or renaming a folder that holds the database would take it too.
  ExpectRefused(Fs("remove", {{"path", account_.string()}, {"options", {{"recursive", true}}}}), "remove folder");
  ExpectRefused(Fs("rename", {{"oldPath", account_.string()}, {"newPath", (env_.app_data / "moved").string()}}),
                "rename folder");

  // The archive streamed from paths: a database source is left out, refused.
  Reply created = Fs("create", {{"path", (account_ / "exports" / "a.zip").string()}});
  ASSERT_TRUE(created.ok()) << created.body;
  const json rid = json::parse(created.body);
  Reply appended = Fs("append_files", {{"rid", rid}, {"paths", json::array({other, Db().string()})},
                                       {"prefixSizes", json::array({0, 0})}, {"maxSize", 1 << 20}, {"maxTotal", 1 << 20}});
  ASSERT_TRUE(appended.ok()) << appended.body;
  ExpectRefused(Reply::Error(json::parse(appended.body)[1].at("error").get<std::string>()), "append_files");
  EXPECT_TRUE(Fs("write_at", {{"rid", rid}, {"offsets", json::array()}, {"sizes", json::array()}}).ok());

  // An upload never reads the database files (the address is never reached).
  for (const std::string suffix : {"", "-wal"}) {
    ExpectRefused(Call("plugin:http|fetch_multipart",
                       {{"clientConfig", {{"method", "POST"}, {"url", "http://127.0.0.1:9/api/media/upload-v2"}, {"headers", json::array()}}},
                        {"path", Db().string() + suffix}, {"fieldName", "file"}, {"fileName", "a.jpg"},
                        {"mimeType", "image/jpeg"}, {"fields", json::array()}}),
                  "fetch_multipart");
  }

  // Asking about the files opens nothing, and other files are untouched by the guard.
  EXPECT_TRUE(Fs("stat", {{"path", Db().string()}}).ok());
  EXPECT_EQ(Fs("exists", {{"path", Db().string() + "-wal"}}).body, "true");
  EXPECT_TRUE(Fs("read_file", {{"path", other}}).ok());
  EXPECT_TRUE(fs::exists(Db()) && fs::exists(Db().string() + "-wal"));

  // Once the SQL service has let it go, the file is an ordinary file again.
  ASSERT_TRUE(Sql("close", {{"db", kDb}}).ok());
  EXPECT_TRUE(Fs("read_file", {{"path", Db().string()}}).ok());
}

TEST_F(LiveDatabaseGuardTest, TheBackupIsAConsistentCopyMadeBySqlite) {
  OpenLiveDatabase();
  const fs::path copy = account_ / "exports" / ".database.part";
  Reply backup = Sql("backup", {{"db", kDb}, {"target", "sqlite:accounts/u1/exports/.database.part"}});
  ASSERT_TRUE(backup.ok()) << backup.body;
  // The copy holds the row still in the -wal, and is an ordinary file.
  sqlite3* outside = nullptr;
  ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &outside, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(outside, "SELECT v FROM t", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "kept");
  sqlite3_finalize(stmt);
  sqlite3_close(outside);
  EXPECT_TRUE(Fs("read_file", {{"path", copy.string()}}).ok());

  // Never over a held database, never outside the folder, never inside a transaction.
  ExpectRefused(Sql("backup", {{"db", kDb}, {"target", kDb}}), "backup over the live database");
  ExpectRefused(Sql("backup", {{"db", kDb}, {"target", "sqlite:../outside.db"}}), "backup outside");
  ASSERT_TRUE(Sql("execute", {{"db", kDb}, {"query", "BEGIN; INSERT INTO t VALUES ('uncommitted');"}}).ok());
  EXPECT_FALSE(Sql("backup", {{"db", kDb}, {"target", "sqlite:accounts/u1/exports/.database.part"}}).ok());
  ASSERT_TRUE(Sql("execute", {{"db", kDb}, {"query", "ROLLBACK;"}}).ok());
}

}  // namespace
}  // namespace corvalinde
