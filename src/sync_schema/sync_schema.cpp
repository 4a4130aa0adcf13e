// Schema repair of an account database file: interrupted-rebuild recovery,
// the observations rebuild, then the column and table additions in one
// IMMEDIATE transaction.
#include "src/sync_schema/sync_schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

#include "src/lib/account_db_path.h"

namespace corvalinde::sync_schema {

namespace fs = std::filesystem;

namespace {

// One column for ApplySchemaAdditions to add. The texts are spliced into an ALTER TABLE statement,
// the names between double quotes and the definition as it stands, so they must be literal SQL
// fragments.
struct ColumnAddition {
  const char* table;
  const char* column;
  const char* definition;
};

// A NOT NULL entry needs a non-null default, because SQLite refuses to add such a column without
// one. Entries of one table are added from top to bottom, which fixes the order of its new
// columns. The size is written by hand and has to follow the list: one set too high would leave
// null pointers at the end.
constexpr std::array<ColumnAddition, 22> kColumnAdditions{{
    {"projects", "cover_photo_uri", "TEXT"},
    {"companies", "postal_code", "TEXT"},
    {"companies", "city", "TEXT"},
    {"meetings", "next_meeting_time", "TEXT"},
    {"meetings", "attendance_reviewed_at", "TEXT"},
    {"meeting_attendees", "next_meeting_convocation", "TEXT"},
    {"meeting_attendees", "current_meeting_convocation", "TEXT NOT NULL DEFAULT 'summoned'"},
    {"observations", "marked_done_at_meeting_id", "TEXT"},
    {"observations", "pdf_strikethrough", "INTEGER NOT NULL DEFAULT 0"},
    {"observations", "display_order", "INTEGER NOT NULL DEFAULT 0"},
    {"observations", "subcategory_id", "TEXT"},
    {"photos", "annotations_json", "TEXT"},
    {"photos", "annotated_local_uri", "TEXT"},
    {"photos", "report_display_size", "TEXT"},
    {"app_settings", "mail_body_is_html", "INTEGER NOT NULL DEFAULT 0"},
    {"app_settings", "pdf_header_logo_uri", "TEXT"},
    {"app_settings", "pdf_footer_extra_text", "TEXT"},
    {"app_settings", "pdf_photo_display_size", "TEXT NOT NULL DEFAULT 'medium'"},
    {"app_settings", "ui_readability_mode", "INTEGER NOT NULL DEFAULT 0"},
    {"app_settings", "pdf_show_reported_observations", "INTEGER NOT NULL DEFAULT 1"},
    {"reports", "local_docx_uri", "TEXT"},
    {"reports", "docx_file_name", "TEXT"},
}};

constexpr std::array<const char*, 11> kSyncTables{
    "app_settings", "projects", "lot_catalog", "companies", "company_lots", "lots",
    "meetings", "meeting_attendees", "observations", "photos", "reports"};

// The columns of the rebuilt observations table, in their fixed order.
constexpr std::array<std::pair<const char*, const char*>, 21> kObservationRebuildColumns{{
    {"id", "id TEXT PRIMARY KEY"},
    {"project_id", "project_id TEXT NOT NULL"},
    {"meeting_id", "meeting_id TEXT"},
    {"lot_id", "lot_id TEXT"},
    {"company_id", "company_id TEXT"},
    {"subcategory_id", "subcategory_id TEXT"},
    {"raw_text", "raw_text TEXT NOT NULL"},
    {"formatted_text", "formatted_text TEXT"},
    {"status", "status TEXT NOT NULL DEFAULT 'todo'"},
    {"priority", "priority TEXT NOT NULL DEFAULT 'normal'"},
    {"due_date", "due_date TEXT"},
    {"carried_from_observation_id", "carried_from_observation_id TEXT"},
    {"marked_done_at_meeting_id", "marked_done_at_meeting_id TEXT"},
    {"pdf_strikethrough", "pdf_strikethrough INTEGER NOT NULL DEFAULT 0"},
    {"is_included_in_report", "is_included_in_report INTEGER NOT NULL DEFAULT 1"},
    {"display_order", "display_order INTEGER NOT NULL DEFAULT 0"},
    {"created_at", "created_at TEXT NOT NULL"},
    {"updated_at", "updated_at TEXT NOT NULL"},
    {"deleted_at", "deleted_at TEXT"},
    {"server_id", "server_id TEXT"},
    {"cloud_version", "cloud_version INTEGER NOT NULL DEFAULT 0"},
}};

// Dropping a table drops its indexes too, so both paths that end in a rename to observations run
// this afterwards. IF NOT EXISTS covers a renamed table that already carries them.
constexpr const char* kObservationIndexes =
    "CREATE INDEX IF NOT EXISTS idx_observations_project_id ON observations(project_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_observations_meeting_id ON observations(meeting_id);";

constexpr const char* kSubcategoryTable =
    "CREATE TABLE IF NOT EXISTS observation_subcategories (id TEXT PRIMARY KEY, project_id TEXT "
    "NOT NULL, lot_id TEXT, name TEXT NOT NULL, display_order INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL, deleted_at TEXT, FOREIGN KEY (project_id) "
    "REFERENCES projects(id));\n"
    "CREATE INDEX IF NOT EXISTS idx_observation_subcategories_project_lot ON "
    "observation_subcategories(project_id, lot_id);";

// The unique index allows one queued row per entity and entity_id, whatever the operation.
constexpr const char* kSyncTablesSql =
    "CREATE TABLE IF NOT EXISTS sync_state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS sync_queue (id TEXT PRIMARY KEY NOT NULL, entity TEXT NOT NULL, "
    "entity_id TEXT NOT NULL, operation TEXT NOT NULL, created_at TEXT NOT NULL);\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_sync_queue_entity ON sync_queue(entity, entity_id);\n"
    "CREATE TABLE IF NOT EXISTS sync_tombstones (entity TEXT NOT NULL, local_id TEXT NOT NULL, "
    "server_id TEXT, created_at TEXT NOT NULL, PRIMARY KEY (entity, local_id));";

// Division and remainder by this factor split the mark into cookie and version, which works only
// while versions stay below 1000.
constexpr long long kMarkFactor = 1000;
constexpr long long kLastSchemaVersion = 45;

// One connection, closed when it goes out of scope.
class Connection {
 public:
  // sqlite3_open_v2 usually hands back a handle even when it fails, so the check is on the pointer
  // and not on the success of Open. Closing also rolls back a transaction that an early return
  // left open.
  ~Connection() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
  }
  Status Open(const fs::path& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) return Status::Error(db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return Status::Ok();
  }
  // Runs every statement of `sql` in turn, stopping at the first failure.
  Status Exec(const std::string& sql) {
    char* message = nullptr;
    // Outside BEGIN and COMMIT each statement commits by itself, so a failure halfway keeps the
    // effect of the statements before it. The rebuild and its recovery are built around this.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return Status::Ok();
    std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return Status::Error(std::move(text));
  }
  // The rows of one statement with at most one bound text, as texts.
  Result<std::vector<std::vector<std::string>>> Rows(const char* sql, const char* bound = nullptr) {
    using R = Result<std::vector<std::vector<std::string>>>;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) return R::Error(sqlite3_errmsg(db_));
    if (bound != nullptr) sqlite3_bind_text(stmt, 1, bound, -1, SQLITE_TRANSIENT);
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = sqlite3_column_text(stmt, i);
        // A NULL turns into an empty text, so callers cannot tell the two apart.
        row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(std::move(row));
    }
    // Finalizing comes before the error check, so that both ways out release the statement; one
    // left open could block a later DROP TABLE. A step error discards the rows read so far.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return R::Error(sqlite3_errmsg(db_));
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The page marks a database whose migrations and repairs have all passed
// by setting its user version to the schema cookie times 1000 plus the last
// version (any later version is as complete); the cookie moves on at every
// schema change, from any connection. True while that mark holds: there is
// nothing to repair.
bool MarkedComplete(Connection& db) {
  auto rows = db.Rows("SELECT (SELECT user_version FROM pragma_user_version), (SELECT schema_version FROM pragma_schema_version);");
  if (!rows.ok() || rows->size() != 1) return false;
  const long long mark = std::atoll((*rows)[0][0].c_str());
  const long long cookie = std::atoll((*rows)[0][1].c_str());
  // With cookie 12 and version 45 the mark is 12045: dividing by 1000 gives 12, and the remainder
  // is 45. After one more schema change the cookie is 13 and the mark no longer holds. Requiring a
  // cookie above 0 keeps an empty database with user version 45 from matching.
  return cookie > 0 && mark / kMarkFactor == cookie && mark % kMarkFactor >= kLastSchemaVersion;
}

Result<bool> TableExists(Connection& db, const char* table) {
  auto rows = db.Rows("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 LIMIT 1;", table);
  if (!rows.ok()) return Result<bool>::Error(rows.error());
  return !rows->empty();
}

// Tries the ALTER and takes SQLite's duplicate column error as success, so no column list is read
// first. A missing table is still an error here, which is why callers ask TableExists before.
Status AddColumnIfMissing(Connection& db, const char* table, const char* column, const char* definition) {
  auto done = db.Exec(std::string("ALTER TABLE \"") + table + "\" ADD COLUMN \"" + column + "\" " + definition + ";");
  if (done.ok() || done.error().find("duplicate column") != std::string::npos) return Status::Ok();
  return done;
}

// Works out from the two table names where an earlier rebuild stopped. It must run before
// RebuildObservationsIfNeeded, which returns at once when observations is absent and would leave
// the rows under the working name.
Status RecoverInterruptedRebuild(Connection& db) {
  auto observations = TableExists(db, "observations");
  if (!observations.ok()) return Status::Error(observations.error());
  auto working = TableExists(db, "observations_meeting_nullable");
  if (!working.ok()) return Status::Error(working.error());
  if (!*working) return Status::Ok();
  // With both tables present the old one was not yet dropped and still holds its rows, while the
  // copy may be partial, so the copy goes.
  if (*observations) return db.Exec("DROP TABLE IF EXISTS observations_meeting_nullable;");
  // Only the working table is left. The old one is dropped after the copy has succeeded, so the
  // copy is complete and needs just its name and indexes.
  return db.Exec(std::string("ALTER TABLE observations_meeting_nullable RENAME TO observations;\n") + kObservationIndexes);
}

// Rebuilds observations with a nullable meeting_id. The orphan cleaning runs
// on the working table after the copy: on the old table meeting_id is still
// NOT NULL, so setting it to NULL there always fails.
Status RebuildObservationsIfNeeded(Connection& db) {
  auto exists = TableExists(db, "observations");
  if (!exists.ok()) return Status::Error(exists.error());
  if (!*exists) return Status::Ok();
  auto flags = db.Rows("SELECT name, \"notnull\" FROM pragma_table_info('observations');");
  if (!flags.ok()) return Status::Error(flags.error());
  const bool not_null = std::any_of(flags->begin(), flags->end(),
                                    [](const auto& row) { return row[0] == "meeting_id" && row[1] != "0"; });
  if (!not_null) return Status::Ok();
  auto names = db.Rows("SELECT name FROM pragma_table_info('observations') ORDER BY cid;");
  if (!names.ok()) return Status::Error(names.error());
  std::set<std::string> present;
  for (const auto& row : *names) present.insert(row[0]);
  std::string definitions, list;
  for (const auto& [name, definition] : kObservationRebuildColumns) {
    // A listed column that the old table lacks is left out of the copy. An old column outside the
    // list is not copied, and its values go with the old table.
    if (present.count(name) == 0) continue;
    definitions += (definitions.empty() ? "" : ",\n          ") + std::string(definition);
    // Builds for example "id", "project_id". The same list serves the INSERT and the SELECT, so
    // values are paired by name whatever the old column order.
    list += (list.empty() ? "\"" : ", \"") + std::string(name) + "\"";
  }
  // A failure here returns while observations is untouched; a leftover working table is removed by
  // RecoverInterruptedRebuild in the next run. Foreign keys must be off, since the copy may hold
  // meeting ids without a meeting.
  if (auto s = db.Exec("DROP TABLE IF EXISTS observations_meeting_nullable;\n"
                       "CREATE TABLE observations_meeting_nullable (\n          " + definitions +
                       ",\n          FOREIGN KEY (project_id) REFERENCES projects(id),\n"
                       "          FOREIGN KEY (meeting_id) REFERENCES meetings(id));\n"
                       "INSERT INTO observations_meeting_nullable (" + list + ")\nSELECT " + list +
                       " FROM observations;\n");
      !s.ok()) {
    return s;
  }
  // The orphan cleaning may fail (a database without meetings): the rebuild goes on.
  (void)db.Exec(
      "UPDATE observations_meeting_nullable\nSET meeting_id = NULL\nWHERE meeting_id IS NOT NULL\n"
      "AND TRIM(meeting_id) != ''\nAND meeting_id NOT IN (SELECT id FROM meetings);\n");
  // From the DROP to the rename the rows exist only in the working table. A stop in between is the
  // case that RecoverInterruptedRebuild finishes.
  return db.Exec(std::string("DROP TABLE observations;\n"
                             "ALTER TABLE observations_meeting_nullable RENAME TO observations;\n") +
                 kObservationIndexes);
}

// Expects an open transaction and stops at the first error, leaving the rollback to the caller.
Status ApplySchemaAdditions(Connection& db) {
  for (const auto& addition : kColumnAdditions) {
    auto exists = TableExists(db, addition.table);
    if (!exists.ok()) return Status::Error(exists.error());
    if (!*exists) continue;
    if (auto s = AddColumnIfMissing(db, addition.table, addition.column, addition.definition); !s.ok()) return s;
  }
  if (auto s = db.Exec(kSubcategoryTable); !s.ok()) return s;
  for (const char* table : kSyncTables) {
    auto exists = TableExists(db, table);
    if (!exists.ok()) return Status::Error(exists.error());
    if (!*exists) continue;
    if (auto s = AddColumnIfMissing(db, table, "server_id", "TEXT"); !s.ok()) return s;
    if (auto s = AddColumnIfMissing(db, table, "cloud_version", "INTEGER NOT NULL DEFAULT 0"); !s.ok()) return s;
  }
  return db.Exec(kSyncTablesSql);
}

}  // namespace

Result<std::string> RunSchemaRepair(const fs::path& app_data, const std::string& relative_db_path) {
  using R = Result<std::string>;
  auto ensured = EnsureAccountDbDirs(app_data, relative_db_path);
  if (!ensured.ok()) return ensured;
  const fs::path path(*ensured);
  std::error_code ec;
  // The error_code overload does not throw; a folder at this path takes the same way out as a
  // missing file.
  if (!fs::is_regular_file(path, ec)) return "skip:new:" + *ensured;

  Connection db;
  if (auto s = db.Open(path); !s.ok()) return R::Error(s.error());
  // This comes before the journal mode change, so a marked file keeps its mode. Nothing below
  // writes user_version, so an unmarked file goes through the whole repair on each call.
  if (MarkedComplete(db)) return *ensured;
  (void)db.Exec("PRAGMA journal_mode = DELETE;");  // refused while another connection holds WAL
  if (auto s = db.Exec("PRAGMA foreign_keys = OFF;"); !s.ok()) return R::Error(s.error());
  if (auto s = RecoverInterruptedRebuild(db); !s.ok()) return R::Error(s.error());
  if (auto s = RebuildObservationsIfNeeded(db); !s.ok()) return R::Error(s.error());
  if (auto s = db.Exec("PRAGMA foreign_keys = ON;"); !s.ok()) return R::Error(s.error());
  // Takes the write lock up front, so a lock held elsewhere shows up here and not between two
  // additions. A rebuild has committed by now and stays even if this fails.
  if (auto s = db.Exec("BEGIN IMMEDIATE;"); !s.ok()) return R::Error(s.error());
  if (auto s = ApplySchemaAdditions(db); !s.ok()) {
    (void)db.Exec("ROLLBACK;");
    return R::Error(s.error());
  }
  if (auto s = db.Exec("COMMIT;"); !s.ok()) return R::Error(s.error());
  (void)db.Exec("PRAGMA journal_mode = WAL;");
  return *ensured;
}

}  // namespace corvalinde::sync_schema
