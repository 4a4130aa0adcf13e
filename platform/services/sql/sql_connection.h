// SqlConnection: one SQLite connection and the one thread that uses it.
//
// Every task posted to a connection runs on its worker thread, strictly in
// the order posted, so a PRAGMA or a BEGIN of one call holds for the calls
// that follow. The sqlite3 handle is touched only on that thread.
//
// A transaction spans several calls, so it belongs to the page that began
// it (RunFor): another page's calls are refused while it is open, and a
// transaction that gets no call for the idle limit is rolled back by the
// worker itself, so that a page stuck or gone mid-flow never keeps the
// file's write lock.
//
//   auto conn = std::make_shared<SqlConnection>("sqlite:app.db", kIdleTransactionLimit);
//   conn->Post([](SqlConnection& c) { c.Open("/data/app.db"); });
//   conn->Post([](SqlConnection& c) { auto r = c.RunFor("page-1", "SELECT 1", json::array(), true); });
//   conn->Shutdown();  // queued tasks still run; then the handle closes
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/bridge/call.h"
#include "platform/bridge/scoped_path.h"
#include "platform/common/result.h"

namespace corvalinde::sql {

// What a run of statements produced.
struct RunOutcome {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
  json rows = json::array();  // filled only when rows were asked for
};

// How long a transaction may go without a call before it is rolled back.
// Long enough for the slowest step a flow awaits between two statements
// (an image resized, a file copied), short enough that a stuck flow does
// not lock out the others for long.
inline constexpr std::chrono::milliseconds kIdleTransactionLimit = std::chrono::seconds(10);

// The start of the refusal of a backup over an existing file that is not an
// SQLite database; the file's path follows.
inline constexpr const char* kNotADatabaseTarget =
    "Sauvegarde refusée : ce fichier existe déjà et n'est pas une base de données : ";

class SqlConnection {
 public:
  using Task = std::function<void(SqlConnection&)>;

  // `name` (the database text) is used in log lines only.
  explicit SqlConnection(std::string name = {}, std::chrono::milliseconds idle_limit = kIdleTransactionLimit);
  // Waits for the queued tasks, closes the handle and joins the thread.
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  // Queues `task` behind every task posted before; thread-safe. A task
  // posted after Shutdown() still runs, before the handle closes.
  void Post(Task task);
  // Lets the thread close the handle and end once the queue is empty;
  // returns at once. `after_close` (optional) runs on the worker thread
  // once the handle is closed.
  void Shutdown(std::function<void()> after_close = nullptr);
  // True once the worker thread has closed the handle and ended its loop.
  bool finished() const { return finished_.load(); }

  // Worker thread only. Opens (creating when missing) the file at `path`.
  // Fails with SQLite's own message ("unable to open database file"). The
  // connection reaches no other file: ATTACH and VACUUM INTO of a named
  // file and PRAGMA temp_store_directory fail with SQLite's "not authorized"
  // ("authorization denied" for VACUUM), and SQLite's defensive mode is on.
  Status Open(const std::filesystem::path& path);
  // Worker thread only. Copies the database, as this connection sees it
  // committed, into the file `target` (judged once: its folder is opened
  // beneath the allowed folder, without links, and everything happens in
  // that folder). The copy is written whole to a temporary file beside the
  // target, flushed, then renamed over it: the target is the earlier file or
  // the whole copy, never a part. An existing target is replaced only when
  // it is itself an SQLite database; any other file (or a link) is refused
  // with kNotADatabaseTarget and left as it was. Refused while a transaction
  // is open (its rows are not committed). A failure removes only the
  // temporary file; SQLite's or the system's message.
  Status BackupTo(const ScopedPath& target);
  // Worker thread only. Runs every statement of `query` in turn, each bound
  // from `values`, for a call of `page` ("" names a page that does not name
  // itself); rows of every statement are kept when `want_rows`. Stops at the
  // first failure with SQLite's message unchanged; statements that already
  // ran stay done. Fails when the connection is not open. A transaction that
  // the call leaves open belongs to `page`. Refused, running nothing:
  // - while another page's transaction is open ("database is locked: ..."),
  //   reads included: they would see its uncommitted rows;
  // - for the page whose transaction went idle and was rolled back, up to
  //   and including the statement that would have ended it (COMMIT, END,
  //   ROLLBACK), since those calls belonged to a transaction that no longer
  //   exists; its ROLLBACK is answered as done.
  Result<RunOutcome> RunFor(const std::string& page, const std::string& query, const json& values,
                            bool want_rows);
  // Worker thread only. Runs the one statement `query` once per list of
  // values in `rows` (each bound as RunFor binds `values`), prepared once.
  // All or nothing: the rows run inside a savepoint, undone at the first
  // failure (SQLite's message unchanged). Refused as RunFor refuses; a
  // query of more or less than one statement fails, running nothing.
  Result<RunOutcome> RunRowsFor(const std::string& page, const std::string& query, const json& rows);
  // Worker thread only. Runs each statement of `statements` (a list of
  // {query, values?}, checked by the caller) in turn, each query exactly one
  // statement bound as RunFor binds `values`. All or nothing, inside a
  // savepoint: several writes that belong together in one call and, outside
  // a transaction, one commit. Every query is prepared before any runs; a
  // failure undoes the statements before it (SQLite's message unchanged).
  // Refused as RunFor refuses; no query may begin or end a transaction.
  Result<RunOutcome> RunGroupFor(const std::string& page, const json& statements);
  // Worker thread only. Rolls back the open transaction, whoever began it,
  // and forgets the idle rollback of a page: used once every page that
  // called so far is gone. `why` ends the log line.
  void ReleaseTransaction(const char* why);
  // Thread-safe. Changes the idle limit; it applies to the open transaction too.
  void SetIdleLimit(std::chrono::milliseconds limit);
  bool is_open() const { return db_ != nullptr; }
  // The failure of Open(), kept for the calls queued behind it.
  const std::string& open_error() const { return open_error_; }

 private:
  using Clock = std::chrono::steady_clock;

  void Loop();
  // Worker thread. The page checks of RunFor and RunRowsFor around `run`,
  // which runs the statements of `query`.
  Result<RunOutcome> RunAsPage(const std::string& page, const std::string& query,
                               const std::function<Result<RunOutcome>()>& run);
  // Worker thread. The statements of RunFor, whoever calls.
  Result<RunOutcome> Run(const std::string& query, const json& values, bool want_rows);
  // Worker thread. The rows of RunRowsFor, whoever calls.
  Result<RunOutcome> RunRows(const std::string& query, const json& rows);
  // Worker thread. The statements of RunGroupFor, whoever calls.
  Result<RunOutcome> RunGroup(const json& statements);
  // Worker thread. Runs `body` inside the savepoint `name`: released when
  // `body` answers no failure, else undone and the failure passed on.
  Result<RunOutcome> InSavepoint(const std::string& name, const std::function<std::string(RunOutcome&)>& body);
  // Worker thread, mutex_ held through `lock`: waits for a task or for the
  // end, rolling back a transaction that reaches the idle limit meanwhile.
  void WaitForWork(std::unique_lock<std::mutex>& lock);
  bool InTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }
  // Worker thread. Rolls back the open transaction and logs `why`.
  void RollBack(const std::string& why);
  void CloseHandle();

  const std::string name_;
  std::atomic<std::chrono::milliseconds::rep> idle_limit_ms_;
  sqlite3* db_ = nullptr;
  std::filesystem::path live_path_;  // the open file, as LiveDatabases holds it
  std::string open_error_;
  // Worker thread only: the page whose transaction is open and when its
  // last call ended.
  std::string transaction_page_;
  Clock::time_point last_call_;
  // Pages whose transaction was rolled back for idling, each with the refusal
  // its calls get until it ends that transaction.
  std::map<std::string, std::string> idle_refusals_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::function<void()> after_close_;
  std::atomic<bool> finished_{false};
  std::thread thread_;  // last member: starts once the others exist
};

}  // namespace corvalinde::sql
