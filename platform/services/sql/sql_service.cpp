// The SQL database service over SQLite: path checks, one connection per
// database, calls queued per connection.
#include "platform/services/sql/sql_service.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "platform/bridge/args.h"
#include "platform/services/sql/sql_connection.h"

namespace corvalinde::sql {

namespace fs = std::filesystem;

namespace {

// Matched at position 0 and cut off by its length, so "sqlite:test.db" leaves "test.db"; the match
// is case-sensitive.
constexpr std::string_view kScheme = "sqlite:";
constexpr const char* kPageGone = "the page that made this call is gone";
constexpr const char* kReleasedWhy = "(the page that began it is gone)";

// The optional `values` list of a call; missing or null is an empty list.
Result<json> ValuesArg(const Call& call) {
  auto it = call.args.find("values");
  // Missing and null become an empty list here, so a query that needs "$1" fails later, when it is
  // bound, and not as a malformed argument.
  if (it == call.args.end() || it->is_null()) return json::array();
  if (!it->is_array()) {
    return Result<json>::Error(args::Invalid(call, "values", "expected a list"));
  }
  return *it;
}

}  // namespace

// Opens nothing and creates no folder: both wait for the first Load. Connections made before
// SetIdleTransactionLimit is called start with kIdleTransactionLimit.
SqlService::SqlService(fs::path app_config, PathResolver resolve)
    : app_config_(std::move(app_config)), resolve_(std::move(resolve)), idle_limit_(kIdleTransactionLimit) {}

SqlService::~SqlService() {
  // Declared outside the locked block so that the connections outlive the lock and are released
  // after it.
  std::map<std::string, std::shared_ptr<SqlConnection>> open;
  std::vector<std::shared_ptr<SqlConnection>> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap leaves open_ empty, so a queued load that fails from now on finds no entry of its
    // own and does not add to closing_ during destruction. Queued loads use this object, so the
    // waiting must end inside this body, while the members still exist.
    open.swap(open_);
    closing.swap(closing_);
  }
  // Outside the lock: a queued load that fails takes it while these wait.
  open.clear();
  closing.clear();
}

// Checks the text first, then asks the scope about the joined path. A refusal names the relative
// part as given, so "sqlite:" alone yields "forbidden path: " with nothing after it.
Result<ScopedPath> SqlService::ResolveDatabase(const std::string& db, Judge judge) const {
  if (db.rfind(kScheme, 0) != 0) {
    return Result<ScopedPath>::Error("invalid database text `" + db + "`: expected sqlite:<path>");
  }
  const std::string relative = db.substr(kScheme.size());
  const fs::path given(relative);
  const auto refuse = [&] { return Result<ScopedPath>::Error("forbidden path: " + relative); };
  // Must come before the join below: with operator/, an absolute right side replaces the left, so
  // joining "/etc/passwd" would drop app_config_ altogether.
  if (relative.empty() || given.is_absolute() || given.has_root_name() || given.has_root_directory()) {
    return refuse();
  }
  // Compares whole components: "a..b.db" passes, while "accounts/../test.db" is refused even
  // though it would stay inside the folder.
  for (const auto& part : given) {
    if (part == "..") return refuse();
  }
  auto resolved = resolve_(app_config_ / given, judge);
  if (!resolved) return refuse();
  return std::move(*resolved);
}

// Checks and records the page under one lock, so PageGone sees it either recorded or not yet
// admitted. An unnamed page is neither recorded nor refused.
Status SqlService::Admit(const Call& call) {
  if (call.page.empty()) return Status::Ok();
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_pages_.contains(call.page)) return Status::Error(kPageGone);
  live_pages_.insert(call.page);
  return Status::Ok();
}

void SqlService::PageGone() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Nothing takes a name out of gone_pages_, so a page name must not be used again: a later page
  // with the same name would be refused.
  gone_pages_.merge(live_pages_);
  live_pages_.clear();
  for (auto& [name, conn] : open_) {
    // Posted rather than run here, so the rollback takes its place behind the calls already queued
    // and runs on the connection's own thread.
    conn->Post([](SqlConnection& c) { c.ReleaseTransaction(kReleasedWhy); });
  }
}

// Storing the limit and passing it on happen under the lock that Load holds while it makes a
// connection, so a connection created meanwhile cannot keep the old limit.
void SqlService::SetIdleTransactionLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  idle_limit_ = limit;
  for (auto& [name, conn] : open_) conn->SetIdleLimit(limit);
}

// Registers the connection first and opens the file later on the connection's thread. Calls made
// after Load returns can therefore find it and queue behind the opening.
void SqlService::Load(const Call& call, Responder respond) {
  auto db = args::Text(call, "db");
  if (!db.ok()) return respond(Reply::Error(db.error()));
  auto path = ResolveDatabase(*db);
  if (!path.ok()) return respond(Reply::Error(path.error()));
  if (auto admitted = Admit(call); !admitted.ok()) return respond(Reply::Error(admitted.error()));

  std::shared_ptr<SqlConnection> conn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keyed by the text as given, not by the resolved file: "sqlite:test.db" and
    // "sqlite:./test.db" get two connections to one file. The lookup inserts an empty slot when
    // the text is new.
    auto& slot = open_[*db];
    if (slot) {
      // Already loaded: answer behind the calls queued before this one.
      slot->Post([respond, name = *db](SqlConnection& c) {
        // The first load may have failed while this one waited; it then answers the same opening
        // error instead of trying again.
        respond(c.is_open() ? Reply::Json(name) : Reply::Error(c.open_error()));
      });
      return;
    }
    slot = std::make_shared<SqlConnection>(*db, idle_limit_);
    // A copy of its own, since another thread may erase the map entry, and with it the slot
    // reference, once the lock is released.
    conn = slot;
  }
  // A failure here is not reported on its own: if the folder is unusable, opening the file fails
  // and gives the answer.
  std::error_code ignored;
  fs::create_directories(app_config_, ignored);  // the folder itself, never the file's subfolders
  conn->Post([this, respond, name = *db, file = path->real](SqlConnection& c) {
    auto opened = c.Open(file);
    if (opened.ok()) return respond(Reply::Json(name));
    {
      // Forget the failed connection so that a later load tries again.
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = open_.find(name);
      // The name may have been closed and loaded again since this call was queued; comparing
      // addresses keeps the newer connection in place.
      if (it != open_.end() && it->second.get() == &c) {
        // Moved out before the erase so that the connection whose thread runs this code is not
        // destroyed here; Retire keeps it in closing_.
        auto failed = std::move(it->second);
        open_.erase(it);
        Retire(std::move(failed), nullptr);
      }
    }
    // Answered after the lock is released, so a responder that calls the service again does not
    // block on mutex_.
    respond(Reply::Error(opened.error()));
  });
}

// Returns a shared owner, so the connection object stays alive for the caller even if Close erases
// its entry right after.
std::shared_ptr<SqlConnection> SqlService::Find(const std::string& db) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(db);
  return it == open_.end() ? nullptr : it->second;
}

// The page is checked first, so a gone page hears that and not "not loaded". Both steps take
// mutex_, which is not recursive: do not call this while holding it.
Result<std::shared_ptr<SqlConnection>> SqlService::AdmittedConnection(const Call& call, const std::string& db) {
  if (Status admitted = Admit(call); !admitted.ok()) return Result<std::shared_ptr<SqlConnection>>::Error(admitted.error());
  auto conn = Find(db);
  if (!conn) return Result<std::shared_ptr<SqlConnection>>::Error("database " + db + " not loaded");
  return conn;
}

// The common path of Execute and Select. Arguments are checked before the page is admitted, so a
// malformed call answers at once and queues nothing. The page name travels with the queued work,
// where RunFor needs it to tell whose transaction is open.
void SqlService::Run(const Call& call, Responder respond, bool want_rows) {
  auto db = args::Text(call, "db");
  if (!db.ok()) return respond(Reply::Error(db.error()));
  auto query = args::Text(call, "query");
  if (!query.ok()) return respond(Reply::Error(query.error()));
  auto values = ValuesArg(call);
  if (!values.ok()) return respond(Reply::Error(values.error()));
  auto conn = AdmittedConnection(call, *db);
  if (!conn.ok()) return respond(Reply::Error(conn.error()));

  (*conn)->Post([respond, want_rows, page = call.page, query = std::move(*query),
              values = std::move(*values)](SqlConnection& c) {
    auto outcome = c.RunFor(page, query, values, want_rows);
    if (!outcome.ok()) return respond(Reply::Error(outcome.error()));
    if (want_rows) return respond(Reply::Json(outcome->rows));
    respond(Reply::Json(json::array({outcome->rows_affected, outcome->last_insert_id})));
  });
}

void SqlService::Execute(const Call& call, Responder respond) { Run(call, std::move(respond), false); }

// Each text goes through RunFor as a separate run with no savepoint around them, which is why
// texts done before a failure stay done.
void SqlService::ExecuteBatch(const Call& call, Responder respond) {
  auto db = args::Text(call, "db");
  if (!db.ok()) return respond(Reply::Error(db.error()));
  auto queries = args::TextList(call, "queries");
  if (!queries.ok()) return respond(Reply::Error(queries.error()));
  auto conn = AdmittedConnection(call, *db);
  if (!conn.ok()) return respond(Reply::Error(conn.error()));

  (*conn)->Post([respond, page = call.page, queries = std::move(*queries)](SqlConnection& c) {
    const json no_values = json::array();
    // An empty list of queries answers these starting values, [0, 0], not the connection's last
    // row id.
    RunOutcome total;
    for (const std::string& query : queries) {
      auto outcome = c.RunFor(page, query, no_values, false);
      if (!outcome.ok()) return respond(Reply::Error(outcome.error()));
      total.rows_affected += outcome->rows_affected;
      // Counts add up but the id is replaced: texts that change 0, 2 and 1 rows and end at row id
      // 3 answer [3, 3].
      total.last_insert_id = outcome->last_insert_id;
    }
    respond(Reply::Json(json::array({total.rows_affected, total.last_insert_id})));
  });
}

void SqlService::ExecuteRows(const Call& call, Responder respond) {
  auto db = args::Text(call, "db");
  if (!db.ok()) return respond(Reply::Error(db.error()));
  auto query = args::Text(call, "query");
  if (!query.ok()) return respond(Reply::Error(query.error()));
  auto rows = call.args.find("rows");
  // Unlike `values`, a missing or null `rows` is refused. The items are not checked here; a row
  // that is not a list fails in RunRowsFor.
  if (rows == call.args.end() || !rows->is_array()) {
    return respond(Reply::Error(args::Invalid(call, "rows", "expected a list of value lists")));
  }
  auto conn = AdmittedConnection(call, *db);
  if (!conn.ok()) return respond(Reply::Error(conn.error()));

  (*conn)->Post([respond, page = call.page, query = std::move(*query), rows = *rows](SqlConnection& c) {
    auto outcome = c.RunRowsFor(page, query, rows);
    if (!outcome.ok()) return respond(Reply::Error(outcome.error()));
    respond(Reply::Json(json::array({outcome->rows_affected, outcome->last_insert_id})));
  });
}

void SqlService::ExecuteGroup(const Call& call, Responder respond) {
  auto db = args::Text(call, "db");
  if (!db.ok()) return respond(Reply::Error(db.error()));
  auto statements = call.args.find("statements");
  // Checks the shape alone: a text query, and values that are absent, null or a list. What the
  // list holds is judged when it is bound.
  const auto well_formed = [](const json& s) {
    if (!s.is_object()) return false;
    const auto query = s.find("query");
    const auto values = s.find("values");
    return query != s.end() && query->is_string() && (values == s.end() || values->is_null() || values->is_array());
  };
  // The order matters: the iterator is read once it is known not to be the end. An empty list
  // passes and reaches RunGroupFor.
  if (statements == call.args.end() || !statements->is_array() ||
      !std::all_of(statements->begin(), statements->end(), well_formed)) {
    return respond(Reply::Error(args::Invalid(call, "statements", "expected a list of {query, values}")));
  }
  auto conn = AdmittedConnection(call, *db);
  if (!conn.ok()) return respond(Reply::Error(conn.error()));

  (*conn)->Post([respond, page = call.page, statements = *statements](SqlConnection& c) {
    auto outcome = c.RunGroupFor(page, statements);
    if (!outcome.ok()) return respond(Reply::Error(outcome.error()));
    respond(Reply::Json(json::array({outcome->rows_affected, outcome->last_insert_id})));
  });
}

void SqlService::Select(const Call& call, Responder respond) { Run(call, std::move(respond), true); }

void SqlService::SelectBatch(const Call& call, Responder respond) {
  auto db = args::Text(call, "db");
  if (!db.ok()) return respond(Reply::Error(db.error()));
  auto queries = args::TextList(call, "queries");
  if (!queries.ok()) return respond(Reply::Error(queries.error()));
  auto conn = AdmittedConnection(call, *db);
  if (!conn.ok()) return respond(Reply::Error(conn.error()));

  (*conn)->Post([respond, page = call.page, queries = std::move(*queries)](SqlConnection& c) {
    const json no_values = json::array();
    json answers = json::array();
    for (const std::string& query : queries) {
      auto outcome = c.RunFor(page, query, no_values, true);
      if (outcome.ok()) {
        answers.push_back(std::move(outcome->rows));
      } else {
        // The double braces make a one-key object; single braces would append a list of two texts.
        // The loop goes on, so the call as a whole succeeds even when every text fails.
        answers.push_back({{"error", outcome.error()}});
      }
    }
    respond(Reply::Json(std::move(answers)));
  });
}

// Both texts are checked before anything is queued. The copy then runs on the source's connection,
// behind the calls made before it.
void SqlService::Backup(const Call& call, Responder respond) {
  auto db = args::Text(call, "db");
  if (!db.ok()) return respond(Reply::Error(db.error()));
  auto target_text = args::Text(call, "target");
  if (!target_text.ok()) return respond(Reply::Error(target_text.error()));
  // Written as a file is written: never a held database or its companion.
  auto target = ResolveDatabase(*target_text, Judge::kTarget);
  if (!target.ok()) return respond(Reply::Error(target.error()));
  auto conn = AdmittedConnection(call, *db);
  if (!conn.ok()) return respond(Reply::Error(conn.error()));
  (*conn)->Post([respond, target = std::move(*target)](SqlConnection& c) {
    auto copied = c.BackupTo(target);
    respond(copied.ok() ? Reply::Json(nullptr) : Reply::Error(copied.error()));
  });
}

void SqlService::Retire(std::shared_ptr<SqlConnection> conn, std::function<void()> after_close) {
  // Caller holds mutex_. Joins the connections that have already ended.
  std::erase_if(closing_, [](const auto& c) { return c->finished(); });
  conn->Shutdown(std::move(after_close));
  // Kept here because the connection still has queued calls to run; a later Retire or the
  // destructor releases it.
  closing_.push_back(std::move(conn));
}

// Takes the connections out of open_ at once, so later calls hear "not loaded" while the queued
// ones still run. Naming an unloaded database is an error, but closing all with none open answers
// true.
void SqlService::Close(const Call& call, Responder respond) {
  // A page gone must not close the connection the next page uses.
  if (auto admitted = Admit(call); !admitted.ok()) return respond(Reply::Error(admitted.error()));
  std::vector<std::shared_ptr<SqlConnection>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = call.args.find("db");
    if (it != call.args.end() && !it->is_null()) {
      if (!it->is_string()) {
        return respond(Reply::Error(args::Invalid(call, "db", "expected a string")));
      }
      auto found = open_.find(it->get<std::string>());
      if (found == open_.end()) {
        return respond(Reply::Error("database " + it->get<std::string>() + " not loaded"));
      }
      targets.push_back(found->second);
      open_.erase(found);
    } else {
      for (auto& [name, conn] : open_) targets.push_back(conn);
      open_.clear();
    }
    if (targets.empty()) return respond(Reply::Json(true));
    // Answer once the last connection has run its queued calls and closed.
    auto remaining = std::make_shared<std::atomic<size_t>>(targets.size());
    for (auto& conn : targets) {
      Retire(conn, [remaining, respond] {
        // Callbacks come from several threads; the atomic decrement lets exactly one of them see
        // zero. With two databases the count goes 2, 1, 0 and the second one answers.
        if (--*remaining == 0) respond(Reply::Json(true));
      });
    }
  }
}

}  // namespace corvalinde::sql
