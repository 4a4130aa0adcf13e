// One SQLite connection served by its own thread, in arrival order.
#include "platform/services/sql/sql_connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/bridge/canonical_path.h"
#include "platform/bridge/live_databases.h"
#include "platform/common/atomic_file.h"
#include "platform/services/sql/sql_values.h"

namespace corvalinde::sql {

namespace {

struct StatementGuard {
  sqlite3_stmt* stmt = nullptr;
  ~StatementGuard() { sqlite3_finalize(stmt); }
};

// Set on a connection's thread while a call that runs inside a savepoint of
// its own prepares its statements: the authorizer then refuses whatever
// begins, ends or names a transaction or a savepoint, however the text
// hides it (";COMMIT"), and records the verb here.
thread_local std::string* refused_transaction_verb = nullptr;

// Keeps SQL text from reaching files other than the one the service opened:
// ATTACH and VACUUM INTO (which attaches its target) may name only an
// anonymous temporary database (the empty name, also used by a plain
// VACUUM), and the folder of temporary files cannot be moved. While
// `refused_transaction_verb` is set, refuses transaction control too.
int AuthorizeStatement(void*, int action, const char* first, const char*, const char*, const char*) {
  if (refused_transaction_verb != nullptr && (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT)) {
    // SQLite names the operation: BEGIN, COMMIT, ROLLBACK (transactions);
    // BEGIN, RELEASE, ROLLBACK (savepoints).
    const std::string operation = first != nullptr ? first : "";
    *refused_transaction_verb = action == SQLITE_SAVEPOINT && operation == "BEGIN" ? "SAVEPOINT" : operation;
    return SQLITE_DENY;
  }
  if (action == SQLITE_ATTACH) return first != nullptr && first[0] == '\0' ? SQLITE_OK : SQLITE_DENY;
  if (action == SQLITE_PRAGMA && first != nullptr && sqlite3_stricmp(first, "temp_store_directory") == 0) {
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

constexpr const char* kOtherPageTransaction = "database is locked: another page's transaction is open";

// The next word of `text` from `at` (skipping white space and comments),
// upper-cased; empty at the end or before anything else.
std::string NextWord(std::string_view text, size_t& at) {
  for (;;) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (text.substr(at, 2) == "--") {
      at = text.find('\n', at);
      if (at == std::string_view::npos) at = text.size();
    } else if (text.substr(at, 2) == "/*") {
      at = text.find("*/", at + 2);
      at = at == std::string_view::npos ? text.size() : at + 2;
    } else {
      break;
    }
  }
  std::string word;
  while (at < text.size() && (std::isalpha(static_cast<unsigned char>(text[at])) || text[at] == '_')) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[at++])));
  }
  return word;
}

enum class Ending { kNone, kCommit, kRollback };

// Whether the first statement of `query` ends a transaction: COMMIT or END,
// or a ROLLBACK of the whole transaction (not ROLLBACK TO a savepoint).
Ending TransactionEnding(std::string_view query) {
  size_t at = 0;
  const std::string first = NextWord(query, at);
  if (first == "COMMIT" || first == "END") return Ending::kCommit;
  if (first != "ROLLBACK") return Ending::kNone;
  std::string next = NextWord(query, at);
  if (next == "TRANSACTION") next = NextWord(query, at);
  return next == "TO" ? Ending::kNone : Ending::kRollback;
}

// "10 s", "0.15 s".
std::string Seconds(std::chrono::milliseconds span) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(span.count()) / 1000.0);
  return text;
}

}  // namespace

SqlConnection::SqlConnection(std::string name, std::chrono::milliseconds idle_limit)
    : name_(std::move(name)), idle_limit_ms_(idle_limit.count()), thread_([this] { Loop(); }) {}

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

void SqlConnection::SetIdleLimit(std::chrono::milliseconds limit) {
  {
    // Under the lock: a worker between reading the old limit and waiting on it
    // would otherwise miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    idle_limit_ms_ = limit.count();
  }
  wake_.notify_one();  // the open transaction's deadline changes
}

void SqlConnection::Loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      WaitForWork(lock);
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

void SqlConnection::WaitForWork(std::unique_lock<std::mutex>& lock) {
  while (!stopping_ && queue_.empty()) {
    if (!InTransaction()) {
      wake_.wait(lock);
      continue;
    }
    const std::chrono::milliseconds limit(idle_limit_ms_.load());
    if (Clock::now() < last_call_ + limit) {
      wake_.wait_until(lock, last_call_ + limit);
      continue;
    }
    // Outside the lock: Post() never waits for SQLite.
    lock.unlock();
    idle_refusals_[transaction_page_] = "transaction rolled back: no call for " + Seconds(limit);
    RollBack("after " + Seconds(limit) + " without a call");
    lock.lock();
  }
}

void SqlConnection::RollBack(const std::string& why) {
  const int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    std::fprintf(stderr, "sql: %s: transaction rolled back %s\n", name_.c_str(), why.c_str());
  } else {
    std::fprintf(stderr, "sql: %s: rollback %s failed: %s\n", name_.c_str(), why.c_str(), sqlite3_errmsg(db_));
  }
  transaction_page_.clear();
}

void SqlConnection::ReleaseTransaction(const char* why) {
  idle_refusals_.clear();
  if (InTransaction()) RollBack(why);
}

Result<RunOutcome> SqlConnection::RunFor(const std::string& page, const std::string& query, const json& values,
                                         bool want_rows) {
  return RunAsPage(page, query, [&] { return Run(query, values, want_rows); });
}

Result<RunOutcome> SqlConnection::RunRowsFor(const std::string& page, const std::string& query, const json& rows) {
  return RunAsPage(page, query, [&] { return RunRows(query, rows); });
}

Result<RunOutcome> SqlConnection::RunGroupFor(const std::string& page, const json& statements) {
  // No statement of a group ends a transaction: the text checked for one is empty.
  return RunAsPage(page, std::string(), [&] { return RunGroup(statements); });
}

Result<RunOutcome> SqlConnection::RunAsPage(const std::string& page, const std::string& query,
                                            const std::function<Result<RunOutcome>()>& run) {
  if (auto refused = idle_refusals_.find(page); refused != idle_refusals_.end()) {
    const Ending ending = TransactionEnding(query);
    const std::string refusal = refused->second;
    if (ending == Ending::kNone) return Result<RunOutcome>::Error(refusal);
    idle_refusals_.erase(refused);
    if (ending == Ending::kRollback) return RunOutcome{};
    return Result<RunOutcome>::Error(refusal);
  }
  const bool was_in_transaction = InTransaction();
  if (was_in_transaction && transaction_page_ != page) return Result<RunOutcome>::Error(kOtherPageTransaction);
  auto outcome = run();
  if (InTransaction()) {
    if (!was_in_transaction) transaction_page_ = page;
    last_call_ = Clock::now();
  }
  return outcome;
}

void SqlConnection::CloseHandle() {
  if (db_ == nullptr) return;
  sqlite3_close_v2(db_);  // every statement is finalised by Run, so this closes at once
  db_ = nullptr;
  if (!live_path_.empty()) LiveDatabases::Unmark(live_path_);
  live_path_.clear();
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
  // From now on the file and its companions belong to this connection alone.
  if (auto real = CanonicalPath(path); real.ok()) {
    live_path_ = *real;
    LiveDatabases::Mark(live_path_);
  }
  return Status::Ok();
}

namespace {

// What stands at `name` of `folder`: nothing, an SQLite database (a regular
// file beginning with SQLite's header), or something else (another file, a
// folder, a link, a FIFO). Opened without following a link and without
// waiting on a FIFO.
enum class Existing { kNothing, kDatabase, kOther };

Result<Existing> ExistingTarget(int folder, const std::filesystem::path& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Existing::kNothing;
    if (errno == ELOOP || errno == ENXIO) return Existing::kOther;
    return Result<Existing>::Error(std::strerror(errno));
  }
  static constexpr char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  char header[sizeof kHeader] = {};
  struct stat st {};
  const bool database = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                        ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
                        std::memcmp(header, kHeader, sizeof header) == 0;
  ::close(fd);
  return database ? Existing::kDatabase : Existing::kOther;
}

}  // namespace

Status SqlConnection::BackupTo(const ScopedPath& target) {
  if (db_ == nullptr) return Status::Error(open_error_.empty() ? "database is not open" : open_error_);
  if (InTransaction()) return Status::Error(kOtherPageTransaction);
  const OpenFolder folder = OpenFolderOf(target);
  if (folder.fd() < 0) return Status::Error(sqlite3_errstr(SQLITE_CANTOPEN));
  const std::filesystem::path name = target.real.filename();
  auto existing = ExistingTarget(folder.fd(), name);
  if (!existing.ok()) return Status::Error(existing.error());
  if (*existing == Existing::kOther) return Status::Error(kNotADatabaseTarget + target.given.string());
  // A journal or WAL left beside an earlier file of that name would be
  // replayed into the new copy the next time it is opened: they go first.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string companion = name.string() + suffix;
    if (::unlinkat(folder.fd(), companion.c_str(), 0) != 0 && errno != ENOENT) return Status::Error(std::strerror(errno));
  }
  // The committed pages, read in one read transaction: a consistent copy.
  sqlite3_int64 size = 0;
  unsigned char* pages = sqlite3_serialize(db_, "main", &size, 0);
  if (pages == nullptr) return Status::Error(sqlite3_errmsg(db_));
  const Status written = WriteFileAtomicallyIn(
      folder, name, std::string_view(reinterpret_cast<const char*>(pages), static_cast<size_t>(size)), 0644);
  sqlite3_free(pages);
  return written;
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

namespace {

// Prepares `query` into `guard` when it is exactly one statement that neither
// begins, ends nor names a transaction or a savepoint (the authorizer judges
// what SQLite parsed, not the text): the calls that run it inside a savepoint
// of their own (`op` names the call in the refusal). The failure, else empty.
std::string PrepareOne(sqlite3* db, const std::string& query, const char* op, StatementGuard& guard) {
  std::string control;
  refused_transaction_verb = &control;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &guard.stmt, &tail);
  // Anything after the statement but white space, comments and ";" would be
  // silently dropped: refuse it.
  StatementGuard rest;
  const char* const end = query.data() + query.size();
  const bool one = rc == SQLITE_OK && guard.stmt != nullptr &&
                   (tail == nullptr || tail >= end ||
                    (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &rest.stmt, nullptr) == SQLITE_OK &&
                     rest.stmt == nullptr));
  refused_transaction_verb = nullptr;
  if (!control.empty()) return std::string(op) + " does not run " + control;
  if (rc != SQLITE_OK) return sqlite3_errmsg(db);
  if (!one) return std::string(op) + " runs exactly one statement";
  return {};
}

// Binds `values` to the prepared `stmt` and steps it to its end, adding the
// rows it changed to `outcome`. The failure, else empty; the statement is
// reset either way.
std::string BindAndStep(sqlite3* db, sqlite3_stmt* stmt, const json& values, RunOutcome& outcome) {
  std::string failure;
  if (auto bound = BindValues(stmt, values); !bound.ok()) {
    failure = bound.error();
  } else {
    const int64_t changes_before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      failure = sqlite3_errmsg(db);
    } else if (sqlite3_total_changes64(db) != changes_before) {
      outcome.rows_affected += sqlite3_changes64(db);
    }
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return failure;
}

}  // namespace

Result<RunOutcome> SqlConnection::InSavepoint(const std::string& name,
                                              const std::function<std::string(RunOutcome&)>& body) {
  using Outcome = Result<RunOutcome>;
  if (db_ == nullptr) return Outcome::Error(open_error_.empty() ? "database is not open" : open_error_);
  const std::string begin = "SAVEPOINT " + name;
  const std::string undo = "ROLLBACK TO " + name + "; RELEASE " + name;
  if (sqlite3_exec(db_, begin.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return Outcome::Error(sqlite3_errmsg(db_));
  RunOutcome outcome;
  std::string failure = body(outcome);
  if (failure.empty() && sqlite3_exec(db_, ("RELEASE " + name).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    failure = sqlite3_errmsg(db_);
  }
  if (!failure.empty()) {
    sqlite3_exec(db_, undo.c_str(), nullptr, nullptr, nullptr);
    return Outcome::Error(failure);
  }
  outcome.last_insert_id = sqlite3_last_insert_rowid(db_);
  return outcome;
}

Result<RunOutcome> SqlConnection::RunRows(const std::string& query, const json& rows) {
  using Outcome = Result<RunOutcome>;
  if (db_ == nullptr) return Outcome::Error(open_error_.empty() ? "database is not open" : open_error_);
  if (!rows.is_array()) return Outcome::Error("rows: expected a list of value lists");
  StatementGuard guard;
  if (auto refused = PrepareOne(db_, query, "execute_rows", guard); !refused.empty()) return Outcome::Error(refused);
  return InSavepoint("execute_rows", [&](RunOutcome& outcome) -> std::string {
    for (const json& row : rows) {
      if (!row.is_array()) return "rows: expected a list of value lists";
      if (auto failure = BindAndStep(db_, guard.stmt, row, outcome); !failure.empty()) return failure;
    }
    return {};
  });
}

Result<RunOutcome> SqlConnection::RunGroup(const json& statements) {
  using Outcome = Result<RunOutcome>;
  if (db_ == nullptr) return Outcome::Error(open_error_.empty() ? "database is not open" : open_error_);
  // Every statement is checked before any runs.
  std::vector<StatementGuard> prepared(statements.size());
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string& query = statements[i].at("query").get_ref<const std::string&>();
    if (auto refused = PrepareOne(db_, query, "execute_group", prepared[i]); !refused.empty()) {
      return Outcome::Error(refused);
    }
  }
  return InSavepoint("execute_group", [&](RunOutcome& outcome) -> std::string {
    for (size_t i = 0; i < statements.size(); ++i) {
      const auto values = statements[i].find("values");
      const json& bound = values == statements[i].end() || values->is_null() ? json::array() : *values;
      if (auto failure = BindAndStep(db_, prepared[i].stmt, bound, outcome); !failure.empty()) return failure;
    }
    return {};
  });
}

}  // namespace corvalinde::sql
