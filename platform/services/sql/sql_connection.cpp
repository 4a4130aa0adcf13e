// One SQLite connection served by its own thread, in arrival order.
#include "platform/services/sql/sql_connection.h"

#include "platform/services/sql/sql_values.h"

namespace corvalinde::sql {

namespace {

struct StatementGuard {
  sqlite3_stmt* stmt = nullptr;
  ~StatementGuard() { sqlite3_finalize(stmt); }
};

// Keeps SQL text from reaching files other than the one the service opened:
// ATTACH and VACUUM INTO (which attaches its target) may name only an
// anonymous temporary database (the empty name, also used by a plain
// VACUUM), and the folder of temporary files cannot be moved.
int AuthorizeStatement(void*, int action, const char* first, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH) return first != nullptr && first[0] == '\0' ? SQLITE_OK : SQLITE_DENY;
  if (action == SQLITE_PRAGMA && first != nullptr && sqlite3_stricmp(first, "temp_store_directory") == 0) {
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

}  // namespace

SqlConnection::SqlConnection() : thread_([this] { Loop(); }) {}

SqlConnection::~SqlConnection() {
  Shutdown();
  if (thread_.joinable()) thread_.join();
}

void SqlConnection::Post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void SqlConnection::Shutdown(std::function<void()> after_close) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    after_close_ = std::move(after_close);
  }
  wake_.notify_one();
}

void SqlConnection::Loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;  // stopping, and nothing left to run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task(*this);
  }
  CloseHandle();
  std::function<void()> after_close;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    after_close = std::move(after_close_);
  }
  finished_ = true;
  if (after_close) after_close();
}

void SqlConnection::CloseHandle() {
  if (db_ == nullptr) return;
  sqlite3_close_v2(db_);  // every statement is finalised by Run, so this closes at once
  db_ = nullptr;
}

Status SqlConnection::Open(const std::filesystem::path& path) {
  CloseHandle();
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_URI: the name is always a plain file path.
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    open_error_ = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return Status::Error(open_error_);
  }
  sqlite3_extended_result_codes(db, 0);
  // Defensive mode refuses what could corrupt the file from SQL text
  // (writable_schema, direct page writes).
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_set_authorizer(db, &AuthorizeStatement, nullptr);
  db_ = db;
  open_error_.clear();
  return Status::Ok();
}

Result<RunOutcome> SqlConnection::Run(const std::string& query, const json& values,
                                      bool want_rows) {
  if (db_ == nullptr) {
    return Result<RunOutcome>::Error(open_error_.empty() ? "database is not open" : open_error_);
  }
  RunOutcome outcome;
  const char* next = query.data();
  const char* const end = query.data() + query.size();
  while (next < end) {
    StatementGuard guard;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &guard.stmt, &tail) != SQLITE_OK) {
      return Result<RunOutcome>::Error(sqlite3_errmsg(db_));
    }
    if (tail == next) break;  // a NUL byte: SQLite reads no further
    next = tail;
    if (guard.stmt == nullptr) continue;  // only white space or a comment
    if (auto bound = BindValues(guard.stmt, values); !bound.ok()) {
      return Result<RunOutcome>::Error(bound.error());
    }
    const int64_t changes_before = sqlite3_total_changes64(db_);
    int rc;
    while ((rc = sqlite3_step(guard.stmt)) == SQLITE_ROW) {
      if (want_rows) outcome.rows.push_back(ReadRow(guard.stmt));
    }
    if (rc != SQLITE_DONE) return Result<RunOutcome>::Error(sqlite3_errmsg(db_));
    // sqlite3_changes64 keeps the count of the last INSERT/UPDATE/DELETE even
    // across other statements; count it only when this statement changed rows.
    if (sqlite3_total_changes64(db_) != changes_before) outcome.rows_affected += sqlite3_changes64(db_);
  }
  outcome.last_insert_id = sqlite3_last_insert_rowid(db_);
  return outcome;
}

}  // namespace corvalinde::sql
