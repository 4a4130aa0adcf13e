// The SQL database service: "plugin:sql|load/execute/select/close".
//
// A database is named by "sqlite:" and a path relative to the application
// configuration folder; the file is created when missing (its folder is
// not). Each loaded database has one connection whose calls run in arrival
// order on the connection's own thread, so callers must hand calls over in
// the order the page made them (the dispatcher's async path does).
//
// Operations (arguments -> answer):
//   load    {db}                   -> db, as given
//   execute {db, query, values?}   -> [rowsAffected, lastInsertId]
//   execute_batch {db, queries}    -> [rowsAffected, lastInsertId]
//       runs each text of `queries` in turn, without values, as one call:
//       what a page would get from one execute per text, in one exchange.
//       Stops at the first failure (SQLite's message unchanged); the texts
//       that already ran stay done.
//   execute_rows {db, query, rows} -> [rowsAffected, lastInsertId]
//       runs the one statement `query` once for each list of values in
//       `rows`, prepared once and bound again for each row: many rows
//       written in one exchange, without a statement text per row. All or
//       nothing (a savepoint around the rows): the first failure undoes the
//       rows already run and answers SQLite's message unchanged.
//   execute_group {db, statements} -> [rowsAffected, lastInsertId]
//       runs each {query, values?} of `statements` in turn, as one call:
//       each query exactly one statement with its own values, never one
//       that begins or ends a transaction. All or nothing (a savepoint
//       around them, so outside a transaction they commit once): writes
//       that belong together land together. The first failure undoes the
//       statements already run and answers SQLite's message unchanged.
//   select  {db, query, values?}   -> [{column: value, ...}, ...]
//   select_batch {db, queries}     -> [[{column: value, ...}, ...] or {error}, ...]
//       runs each text of `queries` in turn as `select` would, without
//       values, as one call: one answer per text, in order, its rows or
//       {error: SQLite's message unchanged}; a failing text does not stop
//       the texts after it.
//   backup  {db, target}           -> null
//       copies the loaded database `db`, as committed, into the file named
//       by `target` (a "sqlite:<path>" text checked as `db` is; never a
//       database held open or its companion), in order with the calls made
//       before it: a consistent copy while the database stays in use, put in
//       place whole (see SqlConnection::BackupTo). Refused while a
//       transaction is open, and over an existing file that is not an
//       SQLite database.
//   close   {db?}                  -> true (every database when db is absent)
// "$1", "$2", ... take values[0], values[1], ...; a query may hold several
// statements, each bound from the same values. Failures carry SQLite's
// message unchanged ("no such column: x", "database is locked").
//
// Pages. A call names the page that made it (Call::page). A transaction
// belongs to the page that began it: other pages' calls are refused while it
// is open, and it is rolled back when it gets no call for the idle limit
// (see SqlConnection). When the pages go away (PageGone: a reload, another
// document, the web process ending), their transactions are rolled back
// before any later call runs, and later calls of those pages are refused:
// a flow cut in the middle leaves nothing of itself and no lock behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/bridge/call.h"
#include "platform/bridge/scoped_path.h"
#include "platform/common/result.h"

namespace corvalinde {

class Dispatcher;
struct HostEnvironment;

namespace sql {

class SqlConnection;

class SqlService {
 public:
  // The file-system scope's resolution of a path (ResolveInScope), asked
  // once for every database path; nullopt refuses it.
  using PathResolver = std::function<std::optional<ScopedPath>(const std::filesystem::path&, Judge)>;

  // `app_config`: the folder relative paths resolve against.
  SqlService(std::filesystem::path app_config, PathResolver resolve);
  // Lets queued calls finish, closes every connection.
  ~SqlService();
  SqlService(const SqlService&) = delete;
  SqlService& operator=(const SqlService&) = delete;

  // Each answers exactly once through `respond`, possibly from another
  // thread; a malformed argument or a refused path answers at once.
  void Load(const Call& call, Responder respond);
  void Execute(const Call& call, Responder respond);
  void ExecuteBatch(const Call& call, Responder respond);
  void ExecuteRows(const Call& call, Responder respond);
  void ExecuteGroup(const Call& call, Responder respond);
  void Select(const Call& call, Responder respond);
  void SelectBatch(const Call& call, Responder respond);
  void Backup(const Call& call, Responder respond);
  void Close(const Call& call, Responder respond);

  // Every page that has called so far is gone: each connection rolls back
  // its open transaction behind the calls already queued, so before any
  // call made later; later calls of those pages are refused ("the page that
  // made this call is gone"). A page that does not name itself is never
  // refused. Thread-safe; returns at once.
  void PageGone();
  // How long a transaction may go without a call (kIdleTransactionLimit
  // unless changed): for the open connections and the later ones.
  // Thread-safe; tests shorten it.
  void SetIdleTransactionLimit(std::chrono::milliseconds limit);

  // The file of a "sqlite:<relative path>" text, resolved once and judged
  // as `judge` says, or the refusal ("forbidden path: <path>") for absolute
  // paths, ".." and paths the scope refuses: outside it, a companion file
  // ("-wal", "-shm", "-journal") as a database, a held database or its
  // companion as a backup's target.
  Result<ScopedPath> ResolveDatabase(const std::string& db, Judge judge = Judge::kDatabase) const;

 private:
  void Run(const Call& call, Responder respond, bool want_rows);
  // Records the calling page; fails when that page is gone.
  Status Admit(const Call& call);
  std::shared_ptr<SqlConnection> Find(const std::string& db);
  // The loaded connection of `db` once the calling page is admitted; the
  // refusal ("database <db> not loaded", or the page's) otherwise.
  Result<std::shared_ptr<SqlConnection>> AdmittedConnection(const Call& call, const std::string& db);
  void Retire(std::shared_ptr<SqlConnection> conn, std::function<void()> after_close);

  std::filesystem::path app_config_;
  PathResolver resolve_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SqlConnection>> open_;  // by db text
  std::vector<std::shared_ptr<SqlConnection>> closing_;         // joined once finished
  std::set<std::string> live_pages_;  // pages that called since the last PageGone
  std::set<std::string> gone_pages_;
  std::chrono::milliseconds idle_limit_;
};

// Registers the operations on `dispatcher`; the service lives as long
// as the program.
void RegisterSqlService(Dispatcher& dispatcher, const HostEnvironment& env);

}  // namespace sql
}  // namespace corvalinde
