// The causes real failures carry, as the real drivers report them: what the
// error box builds its line on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "data/client/connection.h"
#include "data/client/error.h"
#include "data/client/odbc.h"
#include "data/client/recordset.h"
#include "testdb.h"

namespace {

using dbclient::Cause;
using dbclient::Connection;
using dbclient::ConnectionState;
using testdb::Kind;
using namespace std::chrono_literals;

// The error op fails with; a client error without records when it succeeds.
dbclient::Error failureOf(const std::function<void()>& op) {
  // Runs op and hands back the dbclient::Error it throws. Any other exception type is not caught
  // here, so it leaves the helper and fails the test with its own message.
  try {
    op();
  } catch (const dbclient::Error& e) {
    return e;
  }
  // Reached only when op returned normally. ADD_FAILURE marks the test failed but does not return,
  // so the caller still gets an Error value to go on with.
  ADD_FAILURE() << "the call succeeded";
  return dbclient::Error("no failure");
}

// Asks the server which backend process serves c, so another session can end exactly that backend.
// The value is read as std::int64_t, and std::get throws std::bad_variant_access if the driver
// hands back another type.
std::int64_t pid(Connection& c) {
  return std::get<std::int64_t>(c.openRecordset("select pg_backend_pid()")->value(0));
}

// One row of the parameterized table: a name that also becomes the test name, the database kind
// the case needs, a lambda that provokes the failure and returns its error, and the cause that
// error must carry.
struct RealFailure {
  const char* name;
  Kind needs;
  std::function<dbclient::Error()> fail;
  Cause cause;
};

// Each fail lambda builds its own connections, so the cases share no state. The lambdas run only
// when the test body calls them, after the availability check, so a kind that is not set up is
// never contacted.
const RealFailure kFailures[] = {
    {"SQLite file without the store's tables", Kind::SQLite,
     [] {
       Connection c;
       // The fresh database has none of the store's tables, so the first statement that names one
       // fails inside the driver.
       c.open(testdb::freshDatabase(Kind::SQLite, "empty"), false);
       return failureOf([&] { c.execute("delete from ChgItem where ChgNo = '1'"); });
     },
     Cause::TablesMissing},
    {"PostgreSQL database without the store's tables", Kind::Postgres,
     [] {
       Connection c;
       c.open(testdb::freshDatabase(Kind::Postgres, "empty"), false);
       return failureOf([&] { c.openRecordset("select * from Chg"); });
     },
     Cause::TablesMissing},
    {"SQL Server database without the store's tables", Kind::Tds,
     [] {
       Connection c;
       c.open(testdb::freshDatabase(Kind::Tds, "empty"), false);
       return failureOf([&] { c.openRecordset("select * from Chg"); });
     },
     Cause::TablesMissing},
    {"sqlite: file that does not exist", Kind::SQLite,
     [] { return failureOf([] { Connection().open("Data Source=sqlite:/nonexistent/store.db", false); }); },
     Cause::DatabaseFileMissing},
    {"data source that is not defined", Kind::SQLite,
     [] { return failureOf([] { Connection().open("Data Source=dsn:storemaint_nowhere", false); }); },
     Cause::DataSourceMissing},
    {"empty connection string", Kind::SQLite, [] { return failureOf([] { Connection().open(" ; ", false); }); },
     Cause::ConnectionStringRefused},
    {"connection string the driver manager refuses", Kind::SQLite,
     [] {
       // A data source name longer than the driver manager takes.
       const dbclient::odbc::Env env;
       // Works below Connection, on the ODBC handle wrappers. driverConnect reports the refusal by
       // returning false and filling e, and that filled e is what the case returns. The expected
       // cause, ConnectionStringRefused, is the same as for the blank string case above.
       dbclient::odbc::Dbc dbc(env, "");
       dbclient::Error e("");
       EXPECT_FALSE(dbc.driverConnect("DSN=" + std::string(40, 'a') + ";", &e));
       return e;
     },
     Cause::ConnectionStringRefused},
    {"PostgreSQL session ended by the server", Kind::Postgres,
     [] {
       // c is the session that gets ended; admin is a second session on the same database that
       // ends c's backend from the server side.
       Connection c, admin;
       const std::string cs = testdb::freshDatabase(Kind::Postgres, "ended");
       c.open(cs, false);
       admin.open(cs, false);
       // pid(c) runs a query on c first, so c's backend is live and its id is known before admin
       // terminates it.
       admin.execute("select pg_terminate_backend(" + std::to_string(pid(c)) + ")");
       // Gives the server time to end the backend before c is used again, so the next statement
       // meets the ended session rather than racing the termination.
       std::this_thread::sleep_for(200ms);
       dbclient::Error e = failureOf([&] { c.execute("select 1"); });
       // After the loss, the client must have closed c itself rather than leave it Open.
       EXPECT_EQ(c.state(), ConnectionState::Closed);
       return e;
     },
     Cause::ConnectionLost},
    {"PostgreSQL link cut inside a transaction", Kind::Postgres,
     [] {
       // The gate is shared between tests. Opening it first means this case does not start from a
       // cut a previous case left behind.
       testdb::gate()->open();
       Connection c;
       c.open(testdb::gatedPostgres(), false);
       c.beginTransaction();
       // A statement inside the transaction makes the transaction live on the server before the
       // gate is cut.
       c.execute("select 1");
       testdb::gate()->cut();
       std::this_thread::sleep_for(200ms);
       dbclient::Error e = failureOf([&] { c.execute("select 2"); });
       // Reopened before the checks so that later tests start with the gate open, whatever the
       // expectations below report.
       testdb::gate()->open();
       EXPECT_EQ(c.state(), ConnectionState::Closed);
       return e;
     },
     Cause::ConnectionLost},
    {"PostgreSQL statement past the command timeout", Kind::Postgres,
     [] {
       Connection c;
       // Set before open. The five-second sleep outlasts a timeout of 1, so the statement must be
       // ended by the timeout rather than finish.
       c.setCommandTimeout(1);
       c.open(testdb::freshDatabase(Kind::Postgres, "slow"), false);
       return failureOf([&] { c.execute("select pg_sleep(5)"); });
     },
     Cause::Timeout},
};

class RealFailures : public ::testing::TestWithParam<RealFailure> {};

TEST_P(RealFailures, CarryTheirCause) {
  const RealFailure& f = GetParam();
  // Skipping before f.fail() means no connection is attempted for a kind whose database is not
  // available.
  if (!testdb::available(f.needs)) GTEST_SKIP() << testdb::skipReason(f.needs);
  const dbclient::Error e = f.fail();
  EXPECT_EQ(e.cause(), f.cause) << e.what();
}

// Test names come from each case's name with every character that is not a letter or digit turned
// into '_'. For example, "empty connection string" becomes "empty_connection_string". gtest
// accepts only such names, and they must stay unique across kFailures.
INSTANTIATE_TEST_SUITE_P(Drivers, RealFailures, ::testing::ValuesIn(kFailures), [](const auto& info) {
  std::string s;
  // The cast to unsigned char keeps std::isalnum defined for the bytes of non-ASCII text.
  for (const char* p = info.param.name; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return s;
});

// The SQL Server look-alike gone in the middle of a deletion, at each step:
// FreeTDS says so only in words of its own ("Unknown error", "Could not
// change transaction status", or nothing), yet the failure reads as a lost
// connection and the connection is given up, the transaction with it.
TEST(ServerGone, DuringADeletionOverTdsIsALostConnection) {
  if (!testdb::tdsAvailable()) GTEST_SKIP() << testdb::tdsSkipReason();
  testdb::GateProxy& gate = *testdb::tdsGate();
  // before puts the connection into the state under test; failing is the single call made once the
  // gate is cut, and its error is the one checked.
  const struct {
    const char* name;
    std::function<void(Connection&)> before;  // what runs before the server goes
    std::function<void(Connection&)> failing;
  } steps[] = {
      {"begin", [](Connection&) {}, [](Connection& c) { c.beginTransaction(); }},
      {"item delete",
       [](Connection& c) { c.beginTransaction(); },
       [](Connection& c) { c.execute("delete from W where k = 1"); }},
      {"header delete",
       [](Connection& c) {
         c.beginTransaction();
         c.execute("delete from W where k = 1");
       },
       [](Connection& c) { c.execute("delete from W where k = 2"); }},
      {"commit",
       [](Connection& c) {
         c.beginTransaction();
         c.execute("delete from W where k = 1");
       },
       [](Connection& c) { c.commit(); }},
      {"rollback",
       [](Connection& c) {
         c.beginTransaction();
         c.execute("delete from W where k = 1");
       },
       [](Connection& c) { c.rollback(); }},
  };
  // Every step gets a fresh database and new connections, so the cut connection and deleted rows
  // of one step cannot affect the next.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    Connection setup;
    // setup uses the plain connection string, not the gated one, so it can still read W after the
    // gate is cut.
    setup.open(testdb::freshDatabase(Kind::Tds, "gone"), false);
    setup.execute("create table W (k int)");
    setup.execute("insert into W values (1), (2)");
    // Reopens the gate the previous step cut, so c can connect.
    gate.open();
    Connection c;
    c.open(testdb::gatedTds(), false);
    step.before(c);
    gate.cut();
    // Gives the cut time to take effect before the failing call is made.
    std::this_thread::sleep_for(200ms);
    const dbclient::Error e = failureOf([&] { step.failing(c); });
    EXPECT_EQ(e.cause(), Cause::ConnectionLost) << e.what();
    EXPECT_EQ(c.state(), ConnectionState::Closed);
    // The transaction must be given up along with the connection, so a later caller does not
    // believe one is still open.
    EXPECT_FALSE(c.inTransaction());
    // Both rows remain, even in the commit step: no deletion made over the cut connection may
    // reach the table.
    EXPECT_EQ(std::get<std::int64_t>(setup.openRecordset("select count(*) from W")->value(0)), 2);
  }
  gate.open();
}

// A deadlock made by a second session: the server's victim is told as one.
class Deadlock : public ::testing::TestWithParam<Kind> {};

TEST_P(Deadlock, TheVictimIsToldAsADeadlock) {
  if (!testdb::available(GetParam())) GTEST_SKIP() << testdb::skipReason(GetParam());
  const std::string cs = testdb::freshDatabase(GetParam(), "deadlock");
  Connection a, b;
  a.open(cs, false);
  b.open(cs, false);
  // These setup statements run on a before either transaction begins, so the table and its two
  // rows are committed and visible to b.
  a.execute("create table D (k integer primary key, v integer)");
  a.execute("insert into D values (1, 0)");
  a.execute("insert into D values (2, 0)");
  a.beginTransaction();
  b.beginTransaction();
  // a now holds row 1 and b holds row 2. Each crossing update below then waits for the other's
  // lock.
  a.execute("update D set v = 1 where k = 1");
  b.execute("update D set v = 2 where k = 2");
  // Each now waits for the other's row: the server ends one of them, whose
  // rollback (PostgreSQL keeps the locks until then) lets the other go on.
  const auto second = [](Connection& c, const char* sql) -> std::optional<dbclient::Error> {
    try {
      c.execute(sql);
      c.commit();
      return std::nullopt;
    } catch (const dbclient::Error& e) {
      c.rollback();
      return e;
    }
  };
  // a's update runs on its own thread because both updates block. std::launch::async forces that
  // thread. A deferred task would run only at get(), so b's update would wait alone on a's lock
  // and no deadlock would form.
  auto other = std::async(std::launch::async, [&] { return second(a, "update D set v = 1 where k = 2"); });
  const std::optional<dbclient::Error> mine = second(b, "update D set v = 2 where k = 1");
  // get() waits until a's side has either committed or rolled back.
  const std::optional<dbclient::Error> theirs = other.get();
  // Exactly one victim is expected. Two results means no deadlock was detected; two errors means
  // both sessions were ended.
  ASSERT_NE(mine.has_value(), theirs.has_value()) << "one victim: " << (mine ? mine->what() : "") << " / "
                                                  << (theirs ? theirs->what() : "");
  const dbclient::Error& victim = mine ? *mine : *theirs;
  // The victim's error must pass both the isDeadlock test and carry the RowsLocked cause.
  EXPECT_TRUE(dbclient::isDeadlock(victim)) << victim.what();
  EXPECT_EQ(victim.cause(), Cause::RowsLocked) << victim.what();
}

// Only the PostgreSQL and SQL Server kinds run this test, named after testdb::name of each.
INSTANTIATE_TEST_SUITE_P(Servers, Deadlock, ::testing::Values(Kind::Postgres, Kind::Tds),
                         [](const auto& info) { return std::string(testdb::name(info.param)); });

}  // namespace
