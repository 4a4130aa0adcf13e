// SqlConnection: one SQLite connection and the one thread that uses it.
//
// Every task posted to a connection runs on its worker thread, strictly in
// the order posted, so a PRAGMA or a BEGIN of one call holds for the calls
// that follow. The sqlite3 handle is touched only on that thread.
//
//   auto conn = std::make_shared<SqlConnection>();
//   conn->Post([](SqlConnection& c) { c.Open("/data/app.db"); });
//   conn->Post([](SqlConnection& c) { auto r = c.Run("SELECT 1", json::array(), true); });
//   conn->Shutdown();  // queued tasks still run; then the handle closes
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/bridge/call.h"
#include "platform/common/result.h"

namespace corvalinde::sql {

// What a run of statements produced.
struct RunOutcome {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
  json rows = json::array();  // filled only when rows were asked for
};

class SqlConnection {
 public:
  using Task = std::function<void(SqlConnection&)>;

  SqlConnection();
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
  // Worker thread only. Runs every statement of `query` in turn, each bound
  // from `values`; rows of every statement are kept when `want_rows`. Stops
  // at the first failure with SQLite's message unchanged; statements that
  // already ran stay done. Fails when the connection is not open.
  Result<RunOutcome> Run(const std::string& query, const json& values, bool want_rows);
  bool is_open() const { return db_ != nullptr; }
  // The failure of Open(), kept for the calls queued behind it.
  const std::string& open_error() const { return open_error_; }

 private:
  void Loop();
  void CloseHandle();

  sqlite3* db_ = nullptr;
  std::string open_error_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::function<void()> after_close_;
  std::atomic<bool> finished_{false};
  std::thread thread_;  // last member: starts once the others exist
};

}  // namespace corvalinde::sql
