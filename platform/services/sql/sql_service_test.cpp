// The SQL service against real SQLite files in a temporary folder.
#include "platform/services/sql/sql_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/services/sql/sql_connection.h"

namespace corvalinde::sql {
namespace {

namespace fs = std::filesystem;

using Operation = void (SqlService::*)(const Call&, Responder);

// Gives each test a service of its own on a new temporary folder. The helpers build a Call, hand
// it to one operation and wait for its answer, so a test reads as a sequence even though the work
// runs on connection threads. Tests that need calls in flight use service_ directly with their own
// promises. A page name marks who calls; without one, the call comes from the unnamed page.
class SqlServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X characters in place; a string literal could
    // not be changed.
    char pattern[] = "/tmp/corvalinde-sql-XXXXXX";
    root_ = mkdtemp(pattern);
    // Points the user folders at the temporary one. The variables hold for the whole process, so
    // each test overwrites what the one before it set.
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
      setenv(var, root_.c_str(), 1);
    }
    // Named but not created: the first Load has to make the folder itself.
    app_config_ = root_ / "fr.corvalinde.desktop";
    // Stands in for the file-system scope: a path is accepted when its normalized text starts with
    // the configuration folder. It ignores the Judge, so these tests do not cover the rules for
    // backup targets.
    service_ = std::make_unique<SqlService>(app_config_, [this](const fs::path& p, Judge) -> std::optional<ScopedPath> {
      const fs::path normal = p.lexically_normal();
      if (!allow_all_ && normal.string().rfind(app_config_.string(), 0) != 0) return std::nullopt;
      return ScopedPath{p, normal, normal.root_path()};
    });
  }
  void TearDown() override {
    // The service goes first, so its connections have closed their files before the folder is
    // deleted.
    service_.reset();
    fs::remove_all(root_);
  }

  // The command text is a label here: the operation that runs is the method the test picks, not
  // the one named in `op`.
  static Call MakeCall(const char* op, json args, std::string page = {}) {
    Call call;
    call.command = std::string("plugin:sql|") + op;
    call.args = std::move(args);
    call.page = std::move(page);
    return call;
  }
  // Calls an operation and waits for its answer.
  Reply Do(Operation op, const char* name, json args, std::string page = {}) {
    // The callback refers to this local promise, which works because the function does not return
    // before the answer is set. A second answer would throw, as a promise takes one value.
    std::promise<Reply> answer;
    (service_.get()->*op)(MakeCall(name, std::move(args), std::move(page)),
                          [&](Reply r) { answer.set_value(std::move(r)); });
    // Waits without a time limit: an operation that never answers hangs the test instead of
    // failing it.
    return answer.get_future().get();
  }
  json Load(const std::string& db) { return Ok(Do(&SqlService::Load, "load", {{"db", db}})); }
  // Returns the raw Reply so that a test can check a refusal's text; wrap it in Ok() where success
  // is expected.
  Reply Execute(const std::string& query, json values = json::array(), const std::string& db = kDb) {
    return Do(&SqlService::Execute, "execute", {{"db", db}, {"query", query}, {"values", values}});
  }
  // An execute made by the page `page`.
  Reply ExecuteFrom(const std::string& page, const std::string& query, json values = json::array()) {
    return Do(&SqlService::Execute, "execute", {{"db", kDb}, {"query", query}, {"values", values}}, page);
  }
  // Sends no `values` at all, so it also exercises the missing-list case.
  Reply SelectFrom(const std::string& page, const std::string& query) {
    return Do(&SqlService::Select, "select", {{"db", kDb}, {"query", query}}, page);
  }
  // Whether a connection of its own (as the native schema repair opens)
  // takes the write lock at once.
  bool OtherConnectionTakesTheWriteLock() {
    sqlite3* other = nullptr;
    EXPECT_EQ(sqlite3_open((app_config_ / "test.db").c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE asks for the write lock right away, and this connection sets no busy
    // timeout, so a held lock fails at once instead of waiting. On success the ROLLBACK gives the
    // lock back; on failure sqlite3_exec stops before it.
    const bool taken = sqlite3_exec(other, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(other);
    return taken;
  }
  Reply Select(const std::string& query, json values = json::array(), const std::string& db = kDb) {
    return Do(&SqlService::Select, "select", {{"db", db}, {"query", query}, {"values", values}});
  }
  // Prints the body on failure, since that is where the error text is. The expectation does not
  // stop the test, so the caller then goes on with a null value.
  static json Ok(const Reply& r) {
    EXPECT_TRUE(r.ok()) << r.body;
    return r.ok() ? json::parse(r.body) : json();
  }

  // Resolves to test.db in app_config_, the same file that the tests open directly through SQLite.
  static constexpr const char* kDb = "sqlite:test.db";
  fs::path root_;
  fs::path app_config_;
  bool allow_all_ = false;
  std::unique_ptr<SqlService> service_;
};

TEST_F(SqlServiceTest, LoadCreatesTheFileAndAnswersTheDbTextAsGiven) {
  EXPECT_EQ(Load(kDb), kDb);
  EXPECT_TRUE(fs::exists(app_config_ / "test.db"));
  EXPECT_EQ(Load(kDb), kDb);  // a second load reuses the connection
  Ok(Execute("CREATE TABLE t (x)"));
  // Two rows changed and the last row id is 2, hence [2, 2].
  EXPECT_EQ(Ok(Execute("INSERT INTO t VALUES (1), (2)")), json::array({2, 2}));
  EXPECT_EQ(Ok(Select("SELECT x FROM t ORDER BY x")), json::parse(R"([{"x":1},{"x":2}])"));
}

TEST_F(SqlServiceTest, CallsRunInArrivalOrderWhenManyAreInFlight) {
  Load(kDb);
  Ok(Execute("PRAGMA synchronous = OFF"));  // speed only: order is what is tested
  Ok(Execute("CREATE TABLE seq (n INTEGER)"));
  // Each tenth call is a select, which makes 1800 inserts and 200 selects in flight.
  constexpr int kCalls = 2000;
  std::mutex mutex;
  // Filled by the callbacks in the order they run, which is compared with the order of the calls
  // at the end.
  std::vector<int> answered;
  std::vector<std::promise<Reply>> answers(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    // Selects interleaved with inserts: each must see exactly the rows before it.
    const bool is_select = i % 10 == 9;
    // Captures `i` by value because the loop variable is gone by the time most answers arrive; the
    // rest are locals that outlive the calls.
    auto respond = [&, i](Reply r) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        answered.push_back(i);
      }
      // Set after the index is recorded, so once all futures are ready `answered` is complete and
      // can be read without the lock.
      answers[i].set_value(std::move(r));
    };
    if (is_select) {
      service_->Select(MakeCall("select", {{"db", kDb}, {"query", "SELECT count(*) AS c FROM seq"}}), respond);
    } else {
      service_->Execute(MakeCall("execute", {{"db", kDb}, {"query", "INSERT INTO seq VALUES ($1)"}, {"values", {i}}}), respond);
    }
  }
  int inserted = 0;
  for (int i = 0; i < kCalls; ++i) {
    const json answer = Ok(answers[i].get_future().get());
    if (i % 10 == 9) {
      // The select at i = 9 must count the 9 inserts before it, neither fewer nor any of those
      // queued after it.
      EXPECT_EQ(answer[0]["c"], inserted) << "select " << i;
    } else {
      ++inserted;
      EXPECT_EQ(answer[1], inserted) << "insert " << i;  // lastInsertId = its rowid
    }
  }
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(answered[i], i);
  const json rows = Ok(Select("SELECT n FROM seq ORDER BY rowid"));
  ASSERT_EQ(rows.size(), static_cast<size_t>(inserted));
  int previous = -1;
  for (const auto& row : rows) {
    // Stored values skip the selects, as in 8 then 10, so the check is for a strict increase and
    // not for steps of one.
    EXPECT_GT(row["n"].get<int>(), previous);
    previous = row["n"].get<int>();
  }
}

TEST_F(SqlServiceTest, PragmaAndTransactionHoldAcrossCalls) {
  Load(kDb);
  // This setting belongs to a connection, not to the file. Reading 1 in the next call shows that
  // both ran on the same connection.
  Ok(Execute("PRAGMA foreign_keys = ON;"));
  EXPECT_EQ(Ok(Select("PRAGMA foreign_keys"))[0]["foreign_keys"], 1);
  Ok(Execute("PRAGMA journal_mode = WAL;"));
  EXPECT_EQ(Ok(Select("PRAGMA journal_mode"))[0]["journal_mode"], "wal");

  Ok(Execute("CREATE TABLE p (id TEXT PRIMARY KEY)"));
  Ok(Execute("CREATE TABLE c (p TEXT REFERENCES p(id))"));
  // The setting is enforced as well as reported: the parent row does not exist, so the insert
  // fails.
  EXPECT_EQ(Execute("INSERT INTO c VALUES ('missing')").body, "FOREIGN KEY constraint failed");

  Ok(Execute("BEGIN TRANSACTION;"));
  Ok(Execute("INSERT INTO p VALUES ($1)", {"a"}));
  // The row is not committed yet, but the connection that wrote it sees it: 1 here, 0 after the
  // ROLLBACK below.
  EXPECT_EQ(Ok(Select("SELECT count(*) AS n FROM p"))[0]["n"], 1);
  Ok(Execute("ROLLBACK;"));
  EXPECT_EQ(Ok(Select("SELECT count(*) AS n FROM p"))[0]["n"], 0);

  Ok(Execute("BEGIN TRANSACTION;"));
  Ok(Execute("INSERT INTO p VALUES ($1)", {"b"}));
  Ok(Execute("COMMIT;"));
  // A separate connection sees the committed row.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((app_config_ / "test.db").c_str(), &other), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT id FROM p", -1, &stmt, nullptr), SQLITE_OK);
  // One row is enough: "a" was rolled back, so the first row can only be "b".
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // Compared before the statement is finalized, since the text returned by SQLite belongs to the
  // statement.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "b");
  sqlite3_finalize(stmt);
  sqlite3_close(other);
}

TEST_F(SqlServiceTest, ValuesBindWithTheirTypesAndComeBackTyped) {
  Load(kDb);
  // A value to bind, the type SQLite should report for it, and what should come back; the last
  // differs from the first where JSON and SQLite types do not match, as true gives 1.
  struct Case {
    json value;
    const char* type;
    json back;
  };
  // The large negative number is -(2^53 + 1), which a double cannot hold exactly, so it fails if
  // integers pass through floating point. 3.0 is bound as an integer because it has no fractional
  // part, while 1e300 stays real.
  const Case cases[] = {
      {nullptr, "null", nullptr},
      {"texte é'\"", "text", "texte é'\""},
      {"12", "text", "12"},  // texts stay texts; the column's affinity decides
      {42, "integer", 42},
      {-9007199254740993LL, "integer", -9007199254740993LL},
      {2.5, "real", 2.5},
      {1e300, "real", 1e300},
      {3.0, "integer", 3},
      {true, "integer", 1},
      {false, "integer", 0},
  };
  for (const auto& c : cases) {
    // "$1" appears twice and takes the same value both times, so one value gives both the type and
    // the value read back.
    const json row = Ok(Select("SELECT typeof($1) AS t, $1 AS v", {c.value}))[0];
    EXPECT_EQ(row["t"], c.type) << c.value.dump();
    EXPECT_EQ(row["v"], c.back) << c.value.dump();
  }
  // Integral text takes an INTEGER column's affinity, as the adapter relies on.
  Ok(Execute("CREATE TABLE a (i INTEGER, r REAL, s TEXT, b BLOB)"));
  Ok(Execute("INSERT INTO a VALUES ($1, $2, $3, x'00ff10')", {"7", "1.5", 9}));
  // The columns convert what they store: text "7" becomes 7 and "1.5" becomes 1.5, while 9 becomes
  // "9" in the text column. The blob comes back as a list of byte values, so x'00ff10' is [0, 255,
  // 16].
  EXPECT_EQ(Ok(Select("SELECT * FROM a"))[0], json::parse(R"({"i":7,"r":1.5,"s":"9","b":[0,255,16]})"));
  // "$2" before "$1": bound by number, not by position.
  EXPECT_EQ(Ok(Select("SELECT $2 AS two, $1 AS one", {"a", "b"}))[0], json::parse(R"({"two":"b","one":"a"})"));
}

TEST_F(SqlServiceTest, RefusesMissingAndUnsupportedValues) {
  Load(kDb);
  // One value for two placeholders: the error names the first one that has none.
  EXPECT_EQ(Select("SELECT $1, $2", {1}).body, "missing value for placeholder $2");
  EXPECT_FALSE(Select("SELECT $1", {json::array({1})}).ok());
  EXPECT_FALSE(Select("SELECT $1", {json::object()}).ok());
  // A text in place of the list is refused before the call is queued, as is the call below that
  // has no query.
  EXPECT_FALSE(Do(&SqlService::Select, "select", {{"db", kDb}, {"query", "SELECT 1"}, {"values", "x"}}).ok());
  EXPECT_FALSE(Do(&SqlService::Select, "select", {{"db", kDb}}).ok());
}

TEST_F(SqlServiceTest, EngineErrorsComeBackWithSqliteTextUnchanged) {
  Load(kDb);
  Ok(Execute("CREATE TABLE t (id TEXT PRIMARY KEY, x)"));
  EXPECT_EQ(Select("SELECT nope FROM t").body, "no such column: nope");
  // A plain "x" was declared without a type above; its name still collides.
  EXPECT_EQ(Execute("ALTER TABLE t ADD COLUMN x TEXT").body, "duplicate column name: x");
  EXPECT_EQ(Execute("SELEC 1").body, "near \"SELEC\": syntax error");
  Ok(Execute("INSERT INTO t VALUES ('a', 1)"));
  EXPECT_EQ(Execute("INSERT INTO t VALUES ('a', 2)").body, "UNIQUE constraint failed: t.id");
  // A database in a folder that does not exist cannot be opened.
  const Reply missing = Do(&SqlService::Load, "load", {{"db", "sqlite:accounts/u1/x.db"}});
  EXPECT_EQ(missing.body, "unable to open database file");
  // The service creates the configuration folder but not the folders below it, so the failed load
  // must leave no trace of "accounts".
  EXPECT_FALSE(fs::exists(app_config_ / "accounts"));
}

TEST_F(SqlServiceTest, LockedDatabaseReportsTheEngineText) {
  Load(kDb);
  Load("sqlite:./test.db");  // a second connection to the same file
  Ok(Execute("CREATE TABLE t (x)"));
  // Takes the write lock before any row is written, so the other connection's insert must fail.
  Ok(Execute("BEGIN IMMEDIATE;"));
  Ok(Execute("INSERT INTO t VALUES (1)"));
  // Both connections belong to one service but are separate to SQLite, so this is the engine's own
  // lock message, not the refusal given for another page's transaction.
  EXPECT_EQ(Execute("INSERT INTO t VALUES (2)", json::array(), "sqlite:./test.db").body, "database is locked");
  Ok(Execute("COMMIT;"));
  // The failed attempt left the second connection usable: the same insert works once the lock is
  // free.
  Ok(Execute("INSERT INTO t VALUES (2)", json::array(), "sqlite:./test.db"));
}

TEST_F(SqlServiceTest, RefusesPathsOutsideTheConfigurationFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"sqlite:/etc/passwd", "forbidden path: /etc/passwd"},
      {"sqlite:../escape.db", "forbidden path: ../escape.db"},
      {"sqlite:accounts/../../escape.db", "forbidden path: accounts/../../escape.db"},
      {"sqlite:", "forbidden path: "},
  };
  // The third case begins inside the folder and climbs out of it; the last has the scheme and no
  // path, so nothing follows the colon in the message.
  for (const auto& [db, text] : cases) {
    EXPECT_EQ(Do(&SqlService::Load, "load", {{"db", db}}).body, text);
  }
  // Where "../escape.db" would have landed: one level above the configuration folder.
  EXPECT_FALSE(fs::exists(root_ / "escape.db"));
  // Without the scheme even a harmless relative name is refused.
  EXPECT_FALSE(Do(&SqlService::Load, "load", {{"db", "test.db"}}).ok());
  // The scope decides even for a relative path.
  service_ = std::make_unique<SqlService>(app_config_, [](const fs::path&, Judge) { return std::nullopt; });
  EXPECT_EQ(Do(&SqlService::Load, "load", {{"db", kDb}}).body, "forbidden path: test.db");
  // The refusal comes before the file is opened, so no empty database is left behind.
  EXPECT_FALSE(fs::exists(app_config_ / "test.db"));
}

TEST_F(SqlServiceTest, SqlTextReachesNoOtherFile) {
  Load(kDb);
  Ok(Execute("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  const std::string target = (outside / "copy.db").string();
  // Ways in which a statement could name another file: attaching a database, copying into a new
  // one, moving temporary files. The attached path inside the configuration folder is refused too,
  // since it did not pass through a load.
  const std::string cases[] = {
      "ATTACH DATABASE '" + target + "' AS other",
      "ATTACH '" + (app_config_ / "inside-but-not-opened.db").string() + "' AS other",
      "ATTACH ':memory:' AS other",
      "VACUUM INTO '" + target + "'",
      "PRAGMA temp_store_directory = '" + outside.string() + "'",
  };
  for (const auto& query : cases) {
    const Reply refused = Execute(query);
    EXPECT_FALSE(refused.ok()) << query;
    // The shared stem matches both "not authorized" and "authorization denied", the two wordings
    // SQLite uses for a refused action.
    EXPECT_NE(refused.body.find("authoriz"), std::string::npos) << query << ": " << refused.body;
  }
  // An error alone would not prove that nothing was written, so the folder is checked as well.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(app_config_ / "inside-but-not-opened.db"));
  // Defensive mode: the schema cannot be written by hand.
  Ok(Execute("PRAGMA writable_schema = ON"));
  EXPECT_FALSE(Execute("UPDATE sqlite_master SET sql = 'x' WHERE name = 't'").ok());
  // What the program itself runs keeps working, a plain VACUUM included.
  Ok(Execute("VACUUM"));
  Ok(Execute("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;"));
  // The one row from the start is still there after the refused statements, the VACUUM and the
  // journal change.
  EXPECT_EQ(Ok(Select("SELECT x FROM t")), json::parse(R"([{"x":1}])"));
}

TEST_F(SqlServiceTest, ScriptsWithSeveralStatementsRunWhole) {
  Load(kDb);
  // A comment holding an apostrophe keeps the whole script in one call.
  const json done = Ok(Execute(
      "-- l'historique\n"
      "CREATE TABLE h (x);\n"
      "CREATE TRIGGER h_guard BEFORE DELETE ON h BEGIN SELECT RAISE(ABORT, 'h est append-only'); END;\n"
      "INSERT INTO h VALUES (1);INSERT INTO h VALUES (2);\n"
      "   -- trailing comment\n"));
  EXPECT_EQ(done, json::array({2, 2}));  // rows changed by the whole script, last rowid
  // The trigger's body holds a semicolon of its own; its message coming back shows that the script
  // was not cut there.
  EXPECT_EQ(Execute("DELETE FROM h").body, "h est append-only");
  // The rows of both statements are joined in one list, and both take the same first value: x = 1
  // gives 1, x > 1 gives 2.
  EXPECT_EQ(Ok(Select("SELECT x FROM h WHERE x = $1; SELECT x FROM h WHERE x > $1", {1})),
            json::parse(R"([{"x":1},{"x":2}])"));
  // A failure stops the script; earlier statements stay done.
  EXPECT_EQ(Execute("INSERT INTO h VALUES (3); INSERT INTO nope VALUES (1); INSERT INTO h VALUES (4)").body,
            "no such table: nope");
  // Rows 1, 2 and 3: the statement before the failing one stays, the one after it did not run.
  EXPECT_EQ(Ok(Select("SELECT count(*) AS n FROM h"))[0]["n"], 3);
  // No statement runs, so no row changes; the id is the connection's last one, still 3.
  EXPECT_EQ(Ok(Execute(" ;; ")), json::array({0, 3}));
  // SQLite stops reading at a NUL byte; the call must still end.
  EXPECT_EQ(Ok(Execute(std::string("INSERT INTO h VALUES (5);\0INSERT INTO h VALUES (6)", 50))), json::array({1, 4}));
  // An UPDATE that matches nothing must report 0, not the count left by the insert before it. The
  // id still being 4 also shows that the text after the NUL byte inserted nothing.
  EXPECT_EQ(Ok(Execute("UPDATE h SET x = x WHERE x > 100")), json::array({0, 4}));
}

TEST_F(SqlServiceTest, BatchRunsEachTextInTurnAndStopsAtTheFirstFailure) {
  Load(kDb);
  auto batch = [this](json queries) {
    return Do(&SqlService::ExecuteBatch, "execute_batch", {{"db", kDb}, {"queries", std::move(queries)}});
  };
  // The table counts 0 rows, the second text 2 and the third 1, which makes 3; the last row id is
  // 3.
  EXPECT_EQ(Ok(batch({"CREATE TABLE b (x)", "-- l'ordre\nINSERT INTO b VALUES (1); INSERT INTO b VALUES (2)",
                      "INSERT INTO b VALUES (3)"})),
            json::array({3, 3}));
  // The transaction begun by one text holds for the texts after it.
  EXPECT_EQ(batch({"BEGIN", "INSERT INTO b VALUES (4)", "INSERT INTO nope VALUES (1)", "INSERT INTO b VALUES (5)"}).body,
            "no such table: nope");
  // Read inside the transaction that the failed batch left open: 4 was written before the failure,
  // 5 was never reached.
  EXPECT_EQ(Ok(Select("SELECT group_concat(x) AS xs FROM b"))[0]["xs"], "1,2,3,4");
  Ok(Execute("ROLLBACK"));
  // Back to the three rows of the first batch, so the rollback took the 4 with it.
  EXPECT_EQ(Ok(Select("SELECT count(*) AS n FROM b"))[0]["n"], 3);
  // With nothing to run, the id is 0 as well, although the connection's last insert was not the
  // first.
  EXPECT_EQ(Ok(batch(json::array())), json::array({0, 0}));
  // One item that is not a text refuses the whole list, before the valid one runs.
  EXPECT_FALSE(batch({"SELECT 1", 2}).ok());
  EXPECT_FALSE(batch("SELECT 1").ok());
  EXPECT_EQ(Do(&SqlService::ExecuteBatch, "execute_batch", {{"db", "sqlite:other.db"}, {"queries", {"SELECT 1"}}}).body,
            "database sqlite:other.db not loaded");
}

TEST_F(SqlServiceTest, SelectBatchAnswersEachTextInOrderAFailureAtItsPlace) {
  Load(kDb);
  // Takes a page name so that the same helper can show what a batch gets during another page's
  // transaction.
  auto batch = [this](json queries, const std::string& page = {}) {
    return Do(&SqlService::SelectBatch, "select_batch", {{"db", kDb}, {"queries", std::move(queries)}}, page);
  };
  Ok(Execute("CREATE TABLE s (x, y); INSERT INTO s VALUES (1, 'un'); INSERT INTO s VALUES (2.5, NULL)"));
  Ok(Execute("CREATE TABLE vide (z)"));
  // An empty table answers an empty list and a failure answers an object, so the two can be told
  // apart. The fourth text still runs after the second has failed.
  EXPECT_EQ(Ok(batch({"SELECT * FROM s", "SELECT * FROM nope", "SELECT * FROM vide", "SELECT count(*) AS n FROM s"})),
            json::parse(R"([[{"x":1,"y":"un"},{"x":2.5,"y":null}], {"error":"no such table: nope"}, [], [{"n":2}]])"));
  EXPECT_EQ(Ok(batch(json::array())), json::array());
  // Another page's open transaction refuses each text, as it refuses any call.
  Ok(ExecuteFrom("page-1", "BEGIN"));
  // The call succeeds as a whole and the refusal sits where the rows would be, so a caller has to
  // look at each answer.
  EXPECT_EQ(Ok(batch({"SELECT x FROM s"}, "page-2")),
            json::parse(R"([{"error":"database is locked: another page's transaction is open"}])"));
  Ok(ExecuteFrom("page-1", "ROLLBACK"));
  EXPECT_FALSE(batch({"SELECT 1", 2}).ok());
  EXPECT_FALSE(batch("SELECT 1").ok());
  EXPECT_EQ(Do(&SqlService::SelectBatch, "select_batch", {{"db", "sqlite:other.db"}, {"queries", {"SELECT 1"}}}).body,
            "database sqlite:other.db not loaded");
}

TEST_F(SqlServiceTest, RowsRunOneStatementPerValueListAllOrNothing) {
  Load(kDb);
  auto rows = [this](const std::string& query, json values, const std::string& page = {}) {
    return Do(&SqlService::ExecuteRows, "execute_rows", {{"db", kDb}, {"query", query}, {"rows", std::move(values)}},
              page);
  };
  Ok(Execute("CREATE TABLE r (id TEXT PRIMARY KEY, n INTEGER, note TEXT)"));
  // The closing semicolon does not count as a second statement.
  EXPECT_EQ(Ok(rows("INSERT INTO r (id, n, note) VALUES ($1, $2, $3);",
                    json::parse(R"([["a", 1, "l'un"], ["b", 2, null], ["c", 3.5, true]])"))),
            json::array({3, 3}));
  // A plain "?" takes the first value of each row. "nope" matches no row, so three runs change two
  // rows; updates leave the last row id at 3.
  EXPECT_EQ(Ok(rows("UPDATE r SET n = n * 10 WHERE id = ?", json::parse(R"([["a"], ["nope"], ["c"]])"))),
            json::array({2, 3}));
  // 3.5 times 10 is stored as 35 because the column prefers integers. The note given as true was
  // bound as 1 and became the text "1"; the null note shows as "-".
  EXPECT_EQ(Ok(Select("SELECT group_concat(id || '=' || n || ':' || ifnull(note, '-')) AS v FROM r"))[0]["v"],
            "a=10:l'un,b=2:-,c=35:1");
  // No rows means no run: nothing is deleted and the last row id is unchanged.
  EXPECT_EQ(Ok(rows("DELETE FROM r WHERE id = $1", json::array())), json::array({0, 3}));

  // A failing row undoes the rows before it in the same call, and only them:
  // inside a transaction, what the transaction did before stays.
  Ok(Execute("BEGIN"));
  Ok(Execute("INSERT INTO r (id, n) VALUES ('d', 4)"));
  // "e" goes in, "a" already exists, "f" is not reached. The call must take "e" back but leave
  // "d", which the transaction wrote before it.
  EXPECT_EQ(rows("INSERT INTO r (id, n) VALUES ($1, $2)", json::parse(R"([["e", 5], ["a", 6], ["f", 7]])")).body,
            "UNIQUE constraint failed: r.id");
  Ok(Execute("COMMIT"));
  EXPECT_EQ(Ok(Select("SELECT group_concat(id) AS ids FROM r"))[0]["ids"], "a,b,c,d");
  // Outside a transaction too.
  EXPECT_EQ(rows("INSERT INTO r (id, n) VALUES ($1, $2)", json::parse(R"([["g", 1], ["a", 2]])")).body,
            "UNIQUE constraint failed: r.id");
  // Each of these three calls starts with a valid row, so the count of 4 below fails if any of
  // them keeps "g". The second rows lack a value, are not a list, and hold a nested list.
  EXPECT_FALSE(rows("INSERT INTO r (id, n) VALUES ($1, $2)", json::parse(R"([["g", 1], ["h"]])")).ok());
  EXPECT_FALSE(rows("INSERT INTO r (id, n) VALUES ($1, $2)", json::parse(R"([["g", 1], "h"])")).ok());
  EXPECT_FALSE(rows("INSERT INTO r (id, n) VALUES ($1, $2)", json::parse(R"([["g", 1], ["h", [1]]])")).ok());
  EXPECT_EQ(Ok(Select("SELECT count(*) AS n FROM r"))[0]["n"], 4);
  EXPECT_TRUE(OtherConnectionTakesTheWriteLock());  // no savepoint left open

  // Exactly one statement, never one that begins or ends a transaction.
  for (const char* refused : {"INSERT INTO r (id) VALUES ($1); DELETE FROM r", "", " -- rien\n;", "BEGIN",
                              "COMMIT", "SAVEPOINT s", "ROLLBACK"}) {
    EXPECT_FALSE(rows(refused, json::parse(R"([["z"]])")).ok()) << refused;
  }
  // A comment and an empty statement may follow the one statement. The fifth row gets row id 5, so
  // the failed inserts have left no rows.
  EXPECT_EQ(Ok(rows("INSERT INTO r (id) VALUES ($1); -- fin\n ;", json::parse(R"([["z"]])"))), json::array({1, 5}));
  EXPECT_EQ(rows("INSERT INTO nope VALUES ($1)", json::parse(R"([["z"]])")).body, "no such table: nope");
  // `rows` is required, unlike `values`.
  EXPECT_FALSE(Do(&SqlService::ExecuteRows, "execute_rows", {{"db", kDb}, {"query", "SELECT 1"}}).ok());
  EXPECT_EQ(Do(&SqlService::ExecuteRows, "execute_rows",
               {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"rows", json::array()}})
                .body,
            "database sqlite:other.db not loaded");

  // Another page's open transaction refuses the rows, as it refuses any call.
  Ok(ExecuteFrom("p1", "BEGIN"));
  EXPECT_EQ(rows("INSERT INTO r (id) VALUES ($1)", json::parse(R"([["y"]])"), "p2").body,
            "database is locked: another page's transaction is open");
  // The page that began the transaction may use this operation inside it; the rollback after it
  // removes "y" again.
  Ok(rows("INSERT INTO r (id) VALUES ($1)", json::parse(R"([["y"]])"), "p1"));
  Ok(ExecuteFrom("p1", "ROLLBACK"));
  // "a" to "d" and the "z" added above.
  EXPECT_EQ(Ok(Select("SELECT count(*) AS n FROM r"))[0]["n"], 5);
}

TEST_F(SqlServiceTest, GroupRunsEachStatementWithItsValuesAllOrNothing) {
  Load(kDb);
  auto group = [this](json statements, const std::string& page = {}) {
    return Do(&SqlService::ExecuteGroup, "execute_group", {{"db", kDb}, {"statements", std::move(statements)}}, page);
  };
  // An empty table makes group_concat return null; ifnull turns that into an empty text that can
  // be compared.
  auto ids = [this] { return Ok(Select("SELECT ifnull(group_concat(id || '=' || n), '') AS v FROM g"))[0]["v"]; };
  Ok(Execute("CREATE TABLE g (id TEXT PRIMARY KEY, n INTEGER NOT NULL)"));
  Ok(Execute("CREATE TABLE owner (id TEXT PRIMARY KEY, path TEXT)"));
  Ok(Execute("INSERT INTO owner (id) VALUES ('o1')"));
  // One row each from the first three statements and none from the last makes 3. The id is 2, from
  // the insert of "b". Each statement numbers its values from "$1" anew.
  EXPECT_EQ(Ok(group(json::parse(R"j([
      {"query": "UPDATE owner SET path = $1 WHERE id = $2", "values": ["/a/o1.jpg", "o1"]},
      {"query": "INSERT INTO g (id, n) VALUES ($1, $2) ON CONFLICT(id) DO UPDATE SET n = g.n + excluded.n;", "values": ["a", 1]},
      {"query": "INSERT INTO g (id, n) VALUES ('b', 2)"},
      {"query": "UPDATE g SET n = n * 10 WHERE id = $1", "values": ["nope"]}])j"))),
            json::array({3, 2}));
  EXPECT_EQ(ids(), "a=1,b=2");
  EXPECT_EQ(Ok(Select("SELECT path FROM owner"))[0]["path"], "/a/o1.jpg");
  // An empty group reports the connection's last row id, where an empty execute_batch reports 0.
  EXPECT_EQ(Ok(group(json::array())), json::array({0, 2}));

  // A failing statement undoes those before it, outside a transaction and inside one
  // (where what the transaction did before stays).
  const json failing = json::parse(R"j([
      {"query": "UPDATE owner SET path = $1 WHERE id = $2", "values": ["/b/o1.jpg", "o1"]},
      {"query": "INSERT INTO g (id, n) VALUES ($1, $2)", "values": ["c", null]}])j");
  // The null breaks NOT NULL after the path has already been updated, so the old path below shows
  // that the first statement was undone.
  EXPECT_EQ(group(failing).body, "NOT NULL constraint failed: g.n");
  EXPECT_EQ(Ok(Select("SELECT path FROM owner"))[0]["path"], "/a/o1.jpg");
  Ok(Execute("BEGIN"));
  Ok(Execute("INSERT INTO g (id, n) VALUES ('d', 4)"));
  EXPECT_FALSE(group(failing).ok());
  Ok(Execute("COMMIT"));
  // "d" was written by the transaction before the group and survives it; the COMMIT works because
  // the failed group did not end the transaction.
  EXPECT_EQ(ids(), "a=1,b=2,d=4");
  EXPECT_EQ(Ok(Select("SELECT path FROM owner"))[0]["path"], "/a/o1.jpg");
  EXPECT_TRUE(OtherConnectionTakesTheWriteLock());  // no savepoint left open

  // Each query is one statement that neither begins nor ends a transaction;
  // every query is checked before any runs.
  for (const char* refused : {"INSERT INTO g (id, n) VALUES ('z', 1); DELETE FROM g", "", "BEGIN", "COMMIT",
                              "END", "SAVEPOINT s", "RELEASE s", "ROLLBACK", "INSERT INTO nope VALUES (1)"}) {
    // The valid DELETE comes first on purpose: if it ran before the second query was checked and
    // was not undone, the table would be empty afterwards.
    const json statements = {{{"query", "DELETE FROM g"}}, {{"query", refused}}};
    EXPECT_FALSE(group(statements).ok()) << refused;
  }
  EXPECT_EQ(ids(), "a=1,b=2,d=4");
  for (const char* malformed : {R"("DELETE FROM g")", R"j(["DELETE FROM g"])j", R"j([{"values": []}])j",
                                R"j([{"query": "DELETE FROM g", "values": "x"}])j", R"j([{"query": 1}])j"}) {
    // In turn: a bare text, a list of texts, an item without a query, values that are not a list,
    // and a query that is not a text.
    EXPECT_FALSE(group(json::parse(malformed)).ok()) << malformed;
  }
  // Passes the check of the shape, as `values` is a list, and fails when the nested list has to be
  // bound.
  EXPECT_FALSE(group(json::parse(R"j([{"query": "DELETE FROM g WHERE id = $1", "values": [[1]]}])j")).ok());
  EXPECT_EQ(ids(), "a=1,b=2,d=4");
  EXPECT_EQ(Do(&SqlService::ExecuteGroup, "execute_group", {{"db", "sqlite:other.db"}, {"statements", json::array()}}).body,
            "database sqlite:other.db not loaded");

  // Another page's open transaction refuses the group, as it refuses any call.
  Ok(ExecuteFrom("p1", "BEGIN"));
  const json one = json::parse(R"j([{"query": "INSERT INTO g (id, n) VALUES ('y', 9)"}])j");
  EXPECT_EQ(group(one, "p2").body, "database is locked: another page's transaction is open");
  // The same group that page p2 was refused runs for the transaction's owner, and goes away with
  // its rollback.
  Ok(group(one, "p1"));
  Ok(ExecuteFrom("p1", "ROLLBACK"));
  EXPECT_EQ(ids(), "a=1,b=2,d=4");
}

// Empty statements before a transaction verb (";COMMIT") once hid it from the
// check of the first word: whatever the text, neither call may begin, end or
// name a transaction or a savepoint, and the group stays all or nothing.
TEST_F(SqlServiceTest, RowsAndGroupsRefuseTransactionControlWhateverItsDisguise) {
  Load(kDb);
  Ok(Execute("CREATE TABLE t (id TEXT PRIMARY KEY)"));
  auto ids = [this] { return Ok(Select("SELECT ifnull(group_concat(id), '') AS v FROM t"))[0]["v"]; };
  // Transaction verbs behind empty statements, comments and line breaks, and one in lower case, so
  // a check of the text's first word alone would miss them.
  const char* disguised[] = {";COMMIT", "; BEGIN", ";;END", " ;\n ROLLBACK", "/* */ ; SAVEPOINT s", "-- x\n;RELEASE s",
                             ";begin immediate", "; ROLLBACK TO s"};
  for (const char* query : disguised) {
    json statements = json::array();
    statements.push_back({{"query", "INSERT INTO t (id) VALUES ('a')"}});
    statements.push_back({{"query", query}});
    // Inserts the same id as the first statement. If a hidden COMMIT ran between them, this one
    // would fail too late and the first row would stay.
    statements.push_back({{"query", "INSERT INTO t (id) VALUES ('a')"}});
    const Reply group = Do(&SqlService::ExecuteGroup, "execute_group", {{"db", kDb}, {"statements", statements}});
    EXPECT_FALSE(group.ok()) << query;
    // Failure alone proves little, since the duplicate id would fail as well; this text shows that
    // the verb itself was refused.
    EXPECT_NE(group.body.find("does not run"), std::string::npos) << query << " -> " << group.body;
    EXPECT_EQ(ids(), "") << query << ": the group kept its first rows";
    const Reply rows = Do(&SqlService::ExecuteRows, "execute_rows", {{"db", kDb}, {"query", query}, {"rows", {json::array()}}});
    EXPECT_NE(rows.body.find("does not run"), std::string::npos) << query << " -> " << rows.body;
    EXPECT_TRUE(OtherConnectionTakesTheWriteLock()) << query << ": a transaction was left open";
  }
  // Inside a page's transaction, a disguised COMMIT does not end it.
  Ok(Execute("BEGIN"));
  Ok(Execute("INSERT INTO t (id) VALUES ('b')"));
  EXPECT_FALSE(Do(&SqlService::ExecuteRows, "execute_rows", {{"db", kDb}, {"query", ";COMMIT"}, {"rows", {json::array()}}}).ok());
  // Succeeds only while the transaction is still open, so it also shows that the COMMIT had no
  // effect.
  Ok(Execute("ROLLBACK"));
  EXPECT_EQ(ids(), "");
  // The page's own transaction calls still work.
  Ok(Execute("BEGIN"));
  Ok(Execute("INSERT INTO t (id) VALUES ('c')"));
  Ok(Execute("COMMIT"));
  // "b" was rolled back and "c" committed, so ordinary calls can still begin and end transactions.
  EXPECT_EQ(ids(), "c");
}

TEST_F(SqlServiceTest, CloseRunsQueuedCallsFirstThenForgetsTheDatabase) {
  Load(kDb);
  Ok(Execute("CREATE TABLE t (x)"));
  std::promise<Reply> insert;
  // Not waited for, so the insert may still be queued when Close is called.
  service_->Execute(MakeCall("execute", {{"db", kDb}, {"query", "INSERT INTO t VALUES (1)"}}),
                    [&](Reply r) { insert.set_value(std::move(r)); });
  EXPECT_EQ(Ok(Do(&SqlService::Close, "close", {{"db", kDb}})), true);
  // The close has already been answered at this point; the insert must have succeeded and not been
  // dropped.
  Ok(insert.get_future().get());
  EXPECT_EQ(Execute("SELECT 1").body, "database sqlite:test.db not loaded");
  // Closing by name is an error once the database is no longer loaded.
  EXPECT_FALSE(Do(&SqlService::Close, "close", {{"db", kDb}}).ok());
  Load(kDb);
  // The new connection reads the same file, so the row written just before the close is there.
  EXPECT_EQ(Ok(Select("SELECT count(*) AS n FROM t"))[0]["n"], 1);
  Load("sqlite:other.db");
  // Without `db`, both loaded databases are closed under a single answer.
  EXPECT_EQ(Ok(Do(&SqlService::Close, "close", json::object())), true);
  EXPECT_FALSE(Select("SELECT 1", json::array(), "sqlite:other.db").ok());
}

TEST_F(SqlServiceTest, PageGoneRollsBackItsTransactionBeforeTheNextPageIsServed) {
  // Loading under the name "old" already records the page, as each admitted call does.
  EXPECT_EQ(Ok(Do(&SqlService::Load, "load", {{"db", kDb}}, "old")), kDb);
  Ok(ExecuteFrom("old", "PRAGMA journal_mode = WAL;"));
  Ok(ExecuteFrom("old", "CREATE TABLE meetings (id TEXT PRIMARY KEY)"));
  Ok(ExecuteFrom("old", "CREATE TABLE queue (entity_id TEXT)"));
  Ok(ExecuteFrom("old", "INSERT INTO meetings VALUES ('committed')"));
  Ok(ExecuteFrom("old", "BEGIN TRANSACTION;"));
  Ok(ExecuteFrom("old", "INSERT INTO meetings VALUES ('half')"));
  // Confirms that the open transaction really holds the lock; without this the later check that
  // the lock is free would prove nothing.
  EXPECT_FALSE(OtherConnectionTakesTheWriteLock());

  // The old page's calls still in flight are queued before the release;
  // the new page's first calls come after it.
  std::promise<Reply> late;
  service_->Execute(MakeCall("execute", {{"db", kDb}, {"query", "INSERT INTO queue VALUES ('half')"}}, "old"),
                    [&](Reply r) { late.set_value(std::move(r)); });
  // Called without waiting for the insert above, so the rollback has to line up behind it.
  service_->PageGone();
  Ok(late.get_future().get());  // ran inside the transaction, rolled back with it

  EXPECT_EQ(Ok(Do(&SqlService::Load, "load", {{"db", kDb}}, "new")), kDb);
  // "half" is gone and the row committed before the transaction remains.
  EXPECT_EQ(Ok(SelectFrom("new", "SELECT group_concat(id) AS ids FROM meetings"))[0]["ids"], "committed");
  EXPECT_EQ(Ok(SelectFrom("new", "SELECT count(*) AS n FROM queue"))[0]["n"], 0);
  EXPECT_TRUE(OtherConnectionTakesTheWriteLock());
  Ok(ExecuteFrom("new", "BEGIN TRANSACTION;"));
  Ok(ExecuteFrom("new", "INSERT INTO meetings VALUES ('next')"));
  // The new page can run a full transaction on the same connection, so nothing of the old one
  // blocks it.
  Ok(ExecuteFrom("new", "COMMIT;"));

  // A call of the page that went away, arriving late, runs nothing: no
  // half flow lands outside its transaction, no transaction is left open.
  for (const char* query : {"INSERT INTO queue VALUES ('late')", "BEGIN TRANSACTION;", "COMMIT;"}) {
    const Reply refused = ExecuteFrom("old", query);
    EXPECT_FALSE(refused.ok()) << query;
    // The exact text matters: a COMMIT with no open transaction would fail in SQLite too, for a
    // different reason.
    EXPECT_EQ(refused.body, "the page that made this call is gone") << query;
  }
  EXPECT_FALSE(Do(&SqlService::Close, "close", {{"db", kDb}}, "old").ok());
  // The new page is still served, so the old page's Close left the connection loaded.
  EXPECT_EQ(Ok(SelectFrom("new", "SELECT group_concat(id) AS ids FROM meetings"))[0]["ids"], "committed,next");
  EXPECT_EQ(Ok(SelectFrom("new", "SELECT count(*) AS n FROM queue"))[0]["n"], 0);
  EXPECT_TRUE(OtherConnectionTakesTheWriteLock());
}

TEST_F(SqlServiceTest, ATransactionBelongsToThePageThatBeganIt) {
  Load(kDb);
  Ok(Execute("CREATE TABLE t (x)"));
  Ok(ExecuteFrom("a", "BEGIN TRANSACTION;"));
  Ok(ExecuteFrom("a", "INSERT INTO t VALUES (1)"));
  // Another page neither writes inside it, nor reads its uncommitted rows,
  // nor ends it.
  for (const char* query : {"INSERT INTO t VALUES (2)", "COMMIT;", "ROLLBACK;"}) {
    // Refused by the service before SQLite runs it: on the shared connection, a COMMIT from page b
    // would otherwise end page a's transaction.
    EXPECT_EQ(ExecuteFrom("b", query).body, "database is locked: another page's transaction is open") << query;
  }
  EXPECT_FALSE(SelectFrom("b", "SELECT count(*) AS n FROM t").ok());
  // Works because the ROLLBACK tried by page b did not end the transaction.
  Ok(ExecuteFrom("a", "COMMIT;"));
  Ok(ExecuteFrom("b", "INSERT INTO t VALUES (3)"));
  // No 2: the refused insert was dropped, not held back until the transaction ended.
  EXPECT_EQ(Ok(SelectFrom("b", "SELECT group_concat(x) AS xs FROM t"))[0]["xs"], "1,3");
  // A page that calls without naming itself is one page, never gone: its
  // transaction is still released when the page goes away.
  Ok(Execute("BEGIN TRANSACTION;"));
  Ok(Execute("INSERT INTO t VALUES (4)"));
  service_->PageGone();
  Ok(Execute("INSERT INTO t VALUES (5)"));
  // 4 went with the rollback, while 5 was accepted after PageGone, since an unnamed page is not
  // refused.
  EXPECT_EQ(Ok(Select("SELECT group_concat(x) AS xs FROM t"))[0]["xs"], "1,3,5");
}

TEST_F(SqlServiceTest, AnIdleTransactionIsRolledBackAndItsNextCallRefused) {
  EXPECT_EQ(kIdleTransactionLimit, std::chrono::seconds(10));
  // Set before the load, so the new connection starts with the short limit.
  service_->SetIdleTransactionLimit(std::chrono::milliseconds(300));
  Load(kDb);
  Ok(Execute("CREATE TABLE t (x)"));
  Ok(ExecuteFrom("a", "BEGIN TRANSACTION;"));
  // Calls keep the transaction alive.
  for (int i = 0; i < 4; ++i) {
    // Each pause is well below the 300 ms limit, and the insert after it starts the wait again.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Ok(ExecuteFrom("a", "INSERT INTO t VALUES ($1)", {i}));
  }
  // Capture starts before the limit can run out, so the line written at the rollback is not
  // missed.
  testing::internal::CaptureStderr();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Watches the lock from outside the service, because a call through it would itself touch the
  // transaction being timed. The deadline ends the loop if the rollback never comes.
  while (!OtherConnectionTakesTheWriteLock() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The worker writes its log line just after the rollback frees the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(OtherConnectionTakesTheWriteLock());
  EXPECT_NE(log.find("sql: sqlite:test.db: transaction rolled back after 0.3 s without a call"), std::string::npos)
      << log;

  // Every call of the flow up to its end is refused, so nothing of it lands
  // outside a transaction; other pages are served meanwhile.
  const std::string idle = "transaction rolled back: no call for 0.3 s";
  EXPECT_EQ(ExecuteFrom("a", "INSERT INTO t VALUES (9)").body, idle);
  // The four inserts are gone, and page b is served although page a is still being refused.
  EXPECT_EQ(Ok(SelectFrom("b", "SELECT count(*) AS n FROM t"))[0]["n"], 0);
  EXPECT_EQ(ExecuteFrom("a", "COMMIT;").body, idle);  // ends the flow
  // The refused COMMIT has ended the flow, so this insert stands alone and is kept.
  Ok(ExecuteFrom("a", "INSERT INTO t VALUES (10)"));
  // The flow's own ROLLBACK after the refusal ends it without a second error.
  Ok(ExecuteFrom("a", "BEGIN TRANSACTION;"));
  // More than twice the limit, which leaves room for a slow machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(ExecuteFrom("a", "SAVEPOINT s1;").body, idle);
  // Going back to a savepoint does not end a transaction, so it does not end the refusal either.
  EXPECT_EQ(ExecuteFrom("a", "ROLLBACK TO s1;").body, idle);
  Ok(ExecuteFrom("a", "ROLLBACK;"));
  Ok(ExecuteFrom("a", "BEGIN TRANSACTION;"));
  Ok(ExecuteFrom("a", "INSERT INTO t VALUES (11)"));
  Ok(ExecuteFrom("a", "COMMIT;"));
  // The 9 was refused and the values from the loop were rolled back; what remains is the insert
  // after each ended flow.
  EXPECT_EQ(Ok(SelectFrom("a", "SELECT group_concat(x) AS xs FROM t"))[0]["xs"], "10,11");
}

TEST_F(SqlServiceTest, EachPageWhoseIdleTransactionWasRolledBackStaysRefusedUntilItsFlowEnds) {
  service_->SetIdleTransactionLimit(std::chrono::milliseconds(200));
  Load(kDb);
  Ok(Execute("CREATE TABLE t (x)"));
  const std::string idle = "transaction rolled back: no call for 0.2 s";
  // Page a leaves its transaction idle and never ends its flow; then page b
  // does the same: a's later calls are still refused.
  Ok(ExecuteFrom("a", "BEGIN TRANSACTION;"));
  // Three times the limit of 200 ms, so page a's transaction is gone and page b can begin one
  // below.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  Ok(ExecuteFrom("b", "BEGIN TRANSACTION;"));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(ExecuteFrom("a", "INSERT INTO t VALUES (1)").body, idle);
  // Both pages are refused, so the second rollback did not replace the record of the first.
  EXPECT_EQ(ExecuteFrom("b", "INSERT INTO t VALUES (2)").body, idle);
  Ok(ExecuteFrom("a", "ROLLBACK;"));
  Ok(ExecuteFrom("a", "INSERT INTO t VALUES (3)"));
  // Page a's ROLLBACK ended its own flow and no other; page b has not ended its own yet.
  EXPECT_EQ(ExecuteFrom("b", "INSERT INTO t VALUES (4)").body, idle);
  // Of the four inserts, the one made after page a ended its flow is the one kept.
  EXPECT_EQ(Ok(SelectFrom("a", "SELECT group_concat(x) AS xs FROM t"))[0]["xs"], "3");
}

// Prints how many single-row inserts per second go through the execute
// handler inside one transaction. Run with --gtest_also_run_disabled_tests.
TEST_F(SqlServiceTest, DISABLED_BenchmarkInsertsInOneTransaction) {
  Load(kDb);
  Ok(Execute("PRAGMA journal_mode = WAL;"));
  Ok(Execute("CREATE TABLE bench (id TEXT PRIMARY KEY, n INTEGER, label TEXT, at TEXT)"));
  constexpr int kRows = 10000;
  const auto start = std::chrono::steady_clock::now();
  // One transaction for all rows, so the figure is not dominated by a commit for each insert.
  Ok(Execute("BEGIN TRANSACTION;"));
  std::vector<std::promise<Reply>> answers(kRows);
  // Queued without waiting for answers, so the time covers the handler and not a round trip per
  // row.
  for (int i = 0; i < kRows; ++i) {
    service_->Execute(MakeCall("execute", {{"db", kDb},
                                           {"query", "INSERT INTO bench (id, n, label, at) VALUES ($1, $2, $3, $4)"},
                                           {"values", {"row-" + std::to_string(i), i, "Observation", "2026-01-01T00:00:00.000Z"}}}),
                      [&, i](Reply r) { answers[i].set_value(std::move(r)); });
  }
  // Each callback refers to `answers`, so all must have run before the vector goes away. The wait
  // also lets the time include every insert.
  for (auto& a : answers) ASSERT_TRUE(a.get_future().get().ok());
  Ok(Execute("COMMIT;"));
  // Taken after the COMMIT, so the cost of writing the transaction out is counted.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("sql execute: %d inserts in %.3f s = %.0f rows/s\n", kRows, seconds, kRows / seconds);
}

}  // namespace
}  // namespace corvalinde::sql
