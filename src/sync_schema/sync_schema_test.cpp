/*
 * Runs the schema repair on real SQLite files and checks what it leaves behind. The fixture gives
 * each test a temporary folder; a test typically builds a starting database with Write, calls the
 * repair, then looks at the result through Query or Schema. These helpers open and close a
 * connection per call, so they hold no lock while the repair runs, and the checks see what reached
 * the file.
 */
#include "src/sync_schema/sync_schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvalinde::sync_schema {
namespace {

namespace fs = std::filesystem;

const char* kRelative = "accounts/u1/corvalinde-desktop-u1.db";

// A version-1 style database: observations.meeting_id NOT NULL, no later columns.
const char* kOldSchema = R"(
CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, deleted_at TEXT);
CREATE TABLE meetings (id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id), number INTEGER NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE observations (id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id), meeting_id TEXT NOT NULL REFERENCES meetings(id),
  raw_text TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'todo', legacy_note TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, deleted_at TEXT);
CREATE TABLE photos (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, observation_id TEXT REFERENCES observations(id), local_uri TEXT NOT NULL,
  file_name TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
INSERT INTO projects VALUES ('p1', 'P', 't', 't', NULL);
INSERT INTO meetings VALUES ('m1', 'p1', 1, 't', 't');
INSERT INTO observations (id, project_id, meeting_id, raw_text, created_at, updated_at) VALUES
  ('o1', 'p1', 'm1', 'a', 't', 't'), ('o2', 'p1', 'ghost', 'b', 't', 't'), ('o3', 'p1', '  ', 'c', 't', 't');
INSERT INTO photos VALUES ('ph1', 'p1', 'o1', 'u', 'f', 't', 't');
)";

class SyncSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of this test's own: other runs may share the temporary folder.
    std::string pattern = (fs::temp_directory_path() / "corvalinde-sync-schema-XXXXXX").string();
    // mkdtemp writes the generated name over the X characters in place, so root_ is taken from
    // pattern only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path DbPath() const { return root_ / kRelative; }

  // sqlite3_open creates the file when it is absent, so a first call makes the database and later
  // calls change it. A failed ASSERT leaves only this helper; the test itself goes on.
  void Write(const std::string& sql) {
    fs::create_directories(DbPath().parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    // Checked last, since ASSERT returns at once and would otherwise skip the free and the close.
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }

  std::vector<std::vector<std::string>> Query(const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* t = sqlite3_column_text(stmt, i);
        // NULL is shown as the word NULL, which keeps it apart from an empty text, as the orphan
        // checks need.
        row.emplace_back(t != nullptr ? reinterpret_cast<const char*>(t) : "NULL");
      }
      rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
  }

  std::string Schema() {
    std::string all;
    // Automatic indexes have no sql, and joining a NULL with || gives NULL for the whole line;
    // COALESCE prevents that. Sorting by name makes two results comparable.
    for (const auto& row : Query("SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master ORDER BY name")) all += row[0] + "\n";
    return all;
  }

  fs::path root_;
};

TEST_F(SyncSchemaTest, SkipsAMissingFileOrAFolderWithoutCreatingAFile) {
  auto answer = RunSchemaRepair(root_, kRelative);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "skip:new:" + DbPath().string());
  EXPECT_TRUE(fs::is_directory(DbPath().parent_path()));
  EXPECT_FALSE(fs::exists(DbPath()));
  // A folder now stands where the file should be; it is not a regular file and gets the same
  // answer. The empty relative path below leads to root_ itself, again a folder.
  fs::create_directories(DbPath());
  EXPECT_EQ(*RunSchemaRepair(root_, kRelative), "skip:new:" + DbPath().string());
  EXPECT_EQ(*RunSchemaRepair(root_, ""), "skip:new:" + root_.string());
}

// The page marks a complete schema with user_version = cookie * 1000 + 45.
TEST_F(SyncSchemaTest, LeavesASchemaMarkedCompleteAloneUntilTheSchemaChanges) {
  Write(kOldSchema);
  // Read after the tables are made, since each CREATE moves the cookie. A cookie of 4 would give
  // the mark 4045; setting user_version does not move the cookie.
  const auto cookie = std::stoll(Query("PRAGMA schema_version")[0][0]);
  Write("PRAGMA user_version = " + std::to_string(cookie * 1000 + 45) + ";");
  const std::string before = Schema();
  ASSERT_TRUE(RunSchemaRepair(root_, kRelative).ok());
  EXPECT_EQ(Schema(), before);  // a mark that lies about the schema is believed: nothing was repaired
  // A full repair ends by switching to WAL, so delete shows that the call returned before that.
  EXPECT_EQ(Query("PRAGMA journal_mode"), (std::vector<std::vector<std::string>>{{"delete"}}));
  // Any schema change moves the cookie on: the repair runs again.
  Write("CREATE TABLE unrelated (x);");
  // The mark still carries the old cookie, so it no longer matches and the rebuild makes
  // meeting_id nullable.
  ASSERT_TRUE(RunSchemaRepair(root_, kRelative).ok());
  EXPECT_EQ(Query("SELECT \"notnull\" FROM pragma_table_info('observations') WHERE name = 'meeting_id'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_F(SyncSchemaTest, RebuildsObservationsKeepingEveryRowAndClearingOrphanedMeetings) {
  Write(kOldSchema);
  auto answer = RunSchemaRepair(root_, kRelative);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, DbPath().string());
  EXPECT_EQ(Query("SELECT \"notnull\" FROM pragma_table_info('observations') WHERE name = 'meeting_id'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  // m1 exists and stays, ghost has no meeting and becomes NULL, and the two spaces of o3 are kept
  // because the cleaning passes over ids that are blank after TRIM.
  EXPECT_EQ(Query("SELECT id, meeting_id FROM observations ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"o1", "m1"}, {"o2", "NULL"}, {"o3", "  "}}));
  // Kept columns in list order, then the additions; a column outside the list is not carried.
  std::vector<std::string> columns;
  for (const auto& row : Query("SELECT name FROM pragma_table_info('observations') ORDER BY cid")) columns.push_back(row[0]);
  // Eight listed columns survive the copy and legacy_note does not; then come four from
  // kColumnAdditions and the two sync columns, fourteen in all.
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "project_id", "meeting_id", "raw_text", "status", "created_at", "updated_at",
                                               "deleted_at", "marked_done_at_meeting_id", "pdf_strikethrough", "display_order",
                                               "subcategory_id", "server_id", "cloud_version"}));
  // ph1 refers to o1, so this row shows that dropping the old observations table left the photo in
  // place.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM photos"), (std::vector<std::vector<std::string>>{{"1"}}));
  EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'observations' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"idx_observations_meeting_id"}, {"idx_observations_project_id"}}));
  for (const char* table : {"sync_state", "sync_queue", "sync_tombstones", "observation_subcategories"}) {
    EXPECT_EQ(Query(std::string("SELECT COUNT(*) FROM sqlite_master WHERE name = '") + table + "'"),
              (std::vector<std::vector<std::string>>{{"1"}})) << table;
  }
  // WAL mode is stored in the file, so a fresh connection sees it.
  EXPECT_EQ(Query("PRAGMA journal_mode"), (std::vector<std::vector<std::string>>{{"wal"}}));
}

TEST_F(SyncSchemaTest, AFailedOrphanCleaningDoesNotStopTheRebuild) {
  // Without a meetings table the cleaning cannot run; the rebuild still happens.
  Write(R"(
CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE observations (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, meeting_id TEXT NOT NULL,
  raw_text TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
INSERT INTO observations VALUES ('o1', 'p1', 'ghost', 'a', 't', 't');
)");
  auto answer = RunSchemaRepair(root_, kRelative);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(Query("SELECT \"notnull\" FROM pragma_table_info('observations') WHERE name = 'meeting_id'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  // The UPDATE fails on the absent meetings table, so ghost stays as it was copied.
  EXPECT_EQ(Query("SELECT id, meeting_id FROM observations"), (std::vector<std::vector<std::string>>{{"o1", "ghost"}}));
}

TEST_F(SyncSchemaTest, ASecondRepairChangesNothing) {
  Write(kOldSchema);
  ASSERT_TRUE(RunSchemaRepair(root_, kRelative).ok());
  const std::string schema = Schema();
  const auto rows = Query("SELECT * FROM observations ORDER BY id");
  // No completion mark is written between the runs, so this one goes through the steps again and
  // does not return early.
  ASSERT_TRUE(RunSchemaRepair(root_, kRelative).ok());
  EXPECT_EQ(Schema(), schema);
  EXPECT_EQ(Query("SELECT * FROM observations ORDER BY id"), rows);
}

TEST_F(SyncSchemaTest, RecoversBothShapesOfAnInterruptedRebuild) {
  Write(std::string(kOldSchema) +
        "CREATE TABLE observations_meeting_nullable (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, meeting_id TEXT, raw_text TEXT NOT NULL,"
        " created_at TEXT NOT NULL, updated_at TEXT NOT NULL);");
  ASSERT_TRUE(RunSchemaRepair(root_, kRelative).ok());
  // The working table starts empty while observations has three rows, so a count of 3 proves the
  // old table was kept; renaming the copy would give 0.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM observations"), (std::vector<std::vector<std::string>>{{"3"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM sqlite_master WHERE name = 'observations_meeting_nullable'"), (std::vector<std::vector<std::string>>{{"0"}}));

  // Now only the working name is left. The table is already nullable, and its indexes follow it
  // through the rename, so IF NOT EXISTS finds them in place.
  Write("PRAGMA foreign_keys = OFF; ALTER TABLE observations RENAME TO observations_meeting_nullable;");
  ASSERT_TRUE(RunSchemaRepair(root_, kRelative).ok());
  EXPECT_EQ(Query("SELECT COUNT(*) FROM observations"), (std::vector<std::vector<std::string>>{{"3"}}));
  EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'observations' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"idx_observations_meeting_id"}, {"idx_observations_project_id"}}));
}

TEST_F(SyncSchemaTest, SkipsMissingTablesAndStillCreatesTheBookkeepingTables) {
  Write("CREATE TABLE meetings (id TEXT PRIMARY KEY);");
  ASSERT_TRUE(RunSchemaRepair(root_, kRelative).ok());
  EXPECT_EQ(Query("SELECT name FROM pragma_table_info('meetings') ORDER BY cid"),
            (std::vector<std::vector<std::string>>{{"id"}, {"next_meeting_time"}, {"attendance_reviewed_at"}, {"server_id"}, {"cloud_version"}}));
  // observation_subcategories refers to projects, which this database lacks; SQLite still creates
  // it.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('sync_state', 'sync_queue', 'sync_tombstones', 'observation_subcategories')"),
            (std::vector<std::vector<std::string>>{{"4"}}));
}

// Takes about five seconds or more, the busy timeout, because the other connection keeps the write
// lock for the whole call. In WAL mode reading still works beside a writer, so the repair gets as
// far as BEGIN IMMEDIATE.
TEST_F(SyncSchemaTest, AnswersTheLockWhenAnotherConnectionHoldsTheWriteLockAndLeavesNoAddition) {
  Write("CREATE TABLE projects (id TEXT PRIMARY KEY); PRAGMA journal_mode = WAL;");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  auto answer = RunSchemaRepair(root_, kRelative);
  // Released before the checks, as a failed ASSERT would return with the handle open.
  sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("database is locked"), std::string::npos) << answer.error();
  // Without an observations table there is nothing to rebuild before BEGIN; cover_photo_uri would
  // show here had an addition gone through.
  EXPECT_EQ(Query("SELECT name FROM pragma_table_info('projects')"), (std::vector<std::vector<std::string>>{{"id"}}));
}

}  // namespace
}  // namespace corvalinde::sync_schema
