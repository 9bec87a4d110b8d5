// Every call that waits for the server is bounded: a slow statement, a server
// process that stops answering and a network path gone silent all end within
// the command timeout (and its short grace), with a clear message, and the
// next connect works.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "data/client/connection.h"
#include "data/client/error.h"
#include "data/client/recordset.h"
#include "data/client/watchdog.h"
#include "testdb.h"

namespace {

using dbclient::Connection;
using dbclient::ConnectionState;
using namespace std::chrono_literals;

constexpr int kTimeout = 1;
// The timeout, the grace left to the driver's own timeout, the watchdog's
// period, and room for a loaded machine.
constexpr auto kLimit = 6s;

// Runs op and returns the message it fails with; fails the test when op
// succeeds or takes too long.
std::string failsInTime(const std::function<void()>& op) {
  const auto started = std::chrono::steady_clock::now();
  std::string message;
  try {
    op();
    ADD_FAILURE() << "the call succeeded";
  } catch (const dbclient::Error& e) {
    message = e.what();
  }
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, kLimit) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  return message;
}

std::int64_t intValue(Connection& c, const std::string& sql) {
  auto r = c.openRecordset(sql);
  return std::get<std::int64_t>(r->value(0));
}

// Resumes a stopped server process however the test ends.
struct Stopped {
  explicit Stopped(pid_t p) : pid(p) {
    if (::kill(pid, SIGSTOP) != 0) pid = 0;
  }
  // Stopping another user's process needs root (as the tests run in CI).
  bool stopped() const { return pid > 0; }
  ~Stopped() { resume(); }
  void resume() {
    if (pid > 0) ::kill(pid, SIGCONT);
    pid = 0;
  }
  pid_t pid;
};

class PostgresTimeout : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
    cs = testdb::freshDatabase(testdb::Kind::Postgres, "timeout");
    testdb::gate()->open();
    c.setCommandTimeout(kTimeout);
    c.open(cs, false);
    c.execute("create table W (k integer)");
  }
  void TearDown() override {
    if (testdb::gate()) testdb::gate()->open();
  }

  // The connection works again once connected afresh.
  void expectUsableAgain() {
    if (c.state() != ConnectionState::Open) c.open(cs, false);
    EXPECT_EQ(intValue(c, "select 7"), 7);
  }

  std::string cs;
  Connection c;
};

// The operations that wait for the server, each made to wait.
struct Operation {
  const char* name;
  // Sets up what the call needs; returns the call.
  std::function<std::function<void()>(Connection&)> prepare;
};

std::unique_ptr<dbclient::Recordset> gKept;

dbclient::Parameters seconds(long long s) {
  dbclient::Parameter p;
  p.type = dbclient::DataType::adInteger;
  p.value = std::int64_t{s};
  return {p};
}

const Operation kSlowOperations[] = {
    {"execute", [](Connection& c) { return [&c] { c.execute("select pg_sleep(10)"); }; }},
    {"open", [](Connection& c) { return [&c] { c.openRecordset("select pg_sleep(10)"); }; }},
    {"requery",
     [](Connection& c) {
       gKept = c.openRecordset("select pg_sleep(?)", seconds(0));
       gKept->requery(seconds(0));  // the prepared statement runs again
       return std::function<void()>([] { gKept->requery(seconds(10)); });
     }},
};

TEST_F(PostgresTimeout, SlowStatementEndsAtTheTimeout) {
  for (const Operation& op : kSlowOperations) {
    SCOPED_TRACE(op.name);
    const auto call = op.prepare(c);
    const std::string message = failsInTime(call);
    EXPECT_FALSE(message.empty());
    expectUsableAgain();
    gKept.reset();
  }
}

const Operation kWaitingOperations[] = {
    {"execute", [](Connection& c) { return [&c] { c.execute("insert into W values (1)"); }; }},
    {"open", [](Connection& c) { return [&c] { c.openRecordset("select k from W"); }; }},
    {"requery",
     [](Connection& c) {
       gKept = c.openRecordset("select k from W where k > ?", seconds(0));
       gKept->requery(seconds(1));
       return std::function<void()>([] { gKept->requery(seconds(2)); });
     }},
    {"commit",
     [](Connection& c) {
       c.beginTransaction();
       c.execute("insert into W values (1)");
       return std::function<void()>([&c] { c.commit(); });
     }},
};

TEST_F(PostgresTimeout, StoppedServerProcessIsGivenUp) {
  for (const Operation& op : kWaitingOperations) {
    SCOPED_TRACE(op.name);
    if (c.state() != ConnectionState::Open) c.open(cs, false);
    const auto pid = static_cast<pid_t>(intValue(c, "select pg_backend_pid()"));
    const auto call = op.prepare(c);
    Stopped stopped(pid);
    if (!stopped.stopped()) GTEST_SKIP() << "cannot stop the server process (not root?)";
    const std::string message = failsInTime(call);
    EXPECT_NE(message.find("Query timeout expired"), std::string::npos) << message;
    // A commit already sent may still take effect when the server resumes.
    if (std::string(op.name) == "commit") EXPECT_NE(message.find("commit"), std::string::npos) << message;
    EXPECT_EQ(c.state(), ConnectionState::Closed);
    EXPECT_FALSE(c.inTransaction());
    stopped.resume();
    if (gKept) EXPECT_FALSE(gKept->isOpen());
    gKept.reset();
    expectUsableAgain();
  }
}

TEST_F(PostgresTimeout, TimeoutInsideATransactionLeavesItsWorkUndone) {
  const auto pid = static_cast<pid_t>(intValue(c, "select pg_backend_pid()"));
  c.beginTransaction();
  c.execute("insert into W values (1)");
  {
    Stopped stopped(pid);
    if (!stopped.stopped()) GTEST_SKIP() << "cannot stop the server process (not root?)";
    failsInTime([&] { c.execute("insert into W values (2)"); });
  }
  // The server undid the transaction when the connection went; the caller's
  // rollback has nothing left to do.
  EXPECT_NO_THROW(c.rollback());
  c.open(cs, false);
  // Wait until the old server process has seen its connection go.
  for (int i = 0; i < 100 && intValue(c, "select count(*) from pg_stat_activity where pid = " +
                                              std::to_string(pid)) != 0;
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(intValue(c, "select count(*) from W"), 0);
}

TEST_F(PostgresTimeout, SilentNetworkPathIsGivenUp) {
  Connection g;
  g.setCommandTimeout(kTimeout);
  g.open(testdb::gatedPostgres(), false);
  EXPECT_EQ(intValue(g, "select 1"), 1);
  testdb::gate()->stall();
  const std::string message = failsInTime([&] { g.execute("insert into W values (3)"); });
  EXPECT_NE(message.find("Query timeout expired"), std::string::npos) << message;
  EXPECT_EQ(g.state(), ConnectionState::Closed);
  testdb::gate()->open();
  g.open(testdb::gatedPostgres(), false);
  EXPECT_EQ(intValue(g, "select 2"), 2);
}

// Every step of a transaction waits for the server like a statement does, and
// is bounded like one, on each network server: the network path goes silent
// right before the step (or, for the switch back to autocommit that follows a
// commit or a rollback inside the same call, right after the step's own
// exchange).
struct TransactionStep {
  const char* name;
  // Sets up, makes the path go silent and runs the step with what follows it.
  std::function<void(Connection&, testdb::GateProxy&)> run;
  // Rows of W after the step, as the server holds them.
  std::int64_t rowsAfter;
};

const TransactionStep kTransactionSteps[] = {
    {"begin",
     [](Connection& c, testdb::GateProxy& g) {
       g.stall();
       // The driver may switch to manual commit only with the first statement.
       c.beginTransaction();
       c.execute("insert into W values (1)");
     },
     0},
    {"commit",
     [](Connection& c, testdb::GateProxy& g) {
       c.beginTransaction();
       c.execute("insert into W values (1)");
       g.stall();
       c.commit();
     },
     -1},  // sent but never confirmed: either way
    {"rollback",
     [](Connection& c, testdb::GateProxy& g) {
       c.beginTransaction();
       c.execute("insert into W values (1)");
       g.stall();
       c.rollback();
     },
     0},
    {"autocommit back on after a commit",
     [](Connection& c, testdb::GateProxy& g) {
       c.beginTransaction();
       c.execute("insert into W values (1)");
       g.stallAfter(1);
       c.commit();
       // Committed: what follows finds the path silent.
       c.execute("insert into W values (2)");
     },
     1},
    {"autocommit back on after a rollback",
     [](Connection& c, testdb::GateProxy& g) {
       c.beginTransaction();
       c.execute("insert into W values (1)");
       g.stallAfter(1);
       c.rollback();
       c.execute("insert into W values (2)");
     },
     0},
    {"reopen of a list",
     [](Connection& c, testdb::GateProxy& g) {
       gKept = c.openRecordset("select k from W");
       g.stall();
       gKept->requery({});
     },
     0},
};

class SilentServer : public ::testing::TestWithParam<testdb::Kind> {
 protected:
  void SetUp() override {
    if (!testdb::available(GetParam())) GTEST_SKIP() << testdb::skipReason(GetParam());
    gate = GetParam() == testdb::Kind::Tds ? testdb::tdsGate() : testdb::gate();
    gated = GetParam() == testdb::Kind::Tds ? testdb::gatedTds() : testdb::gatedPostgres();
    if (!gate || gated.empty()) GTEST_SKIP() << "no proxy in front of the server";
    gate->open();
  }
  void TearDown() override {
    gKept.reset();
    if (gate) gate->open();
  }

  std::string gated;
  testdb::GateProxy* gate = nullptr;
};

TEST_P(SilentServer, EveryTransactionStepEndsWithinTheCommandTimeout) {
  for (const TransactionStep& step : kTransactionSteps) {
    SCOPED_TRACE(step.name);
    Connection setup;
    setup.open(testdb::freshDatabase(GetParam(), "silent"), false);
    setup.execute("create table W (k integer)");

    Connection c;
    c.setCommandTimeout(kTimeout);
    c.open(gated, false);
    failsInTime([&] { step.run(c, *gate); });
    // Given up, or (the driver's own timeout) ended with no transaction open.
    EXPECT_FALSE(c.inTransaction());
    gKept.reset();
    gate->open();

    // What the server holds once the dropped connection's session is gone.
    if (step.rowsAfter >= 0) {
      std::int64_t rows = -1;
      for (int i = 0; i < 100; ++i) {
        rows = intValue(setup, "select count(*) from W");
        if (rows == step.rowsAfter) break;
        std::this_thread::sleep_for(50ms);
      }
      EXPECT_EQ(rows, step.rowsAfter);
    }
    // Connected afresh, the path works again.
    c.close();
    c.open(gated, false);
    EXPECT_EQ(intValue(c, "select 7"), 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, SilentServer, ::testing::Values(testdb::Kind::Postgres, testdb::Kind::Tds),
                         [](const auto& info) { return std::string(testdb::name(info.param)); });

// The SQLite driver waits for another connection's write lock inside its own
// call, where no socket can be shut: its own wait is bounded by the command
// timeout instead, whether the file is named with "sqlite:" or reached
// through a data source of the SQLite driver. The lock is held past the
// timeout; the statement fails as busy within the timeout and a moment, and
// the connection goes on once the lock is gone.
TEST(CommandTimeout, SqliteWriteLockHeldPastTheTimeoutEndsTheWait) {
  const struct {
    const char* name;
    std::function<std::string()> database;
  } ways[] = {
      {"sqlite:", [] { return testdb::freshDatabase(testdb::Kind::SQLite, "locked"); }},
      {"dsn:", [] { return testdb::sqliteThroughDsn(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
#if defined(__SANITIZE_ADDRESS__)
    // The SQLite driver reads a data source through unixODBC's installer
    // library, which keeps what it parsed; the library is unloaded with the
    // driver, so the leak checker can neither tell nor be told where that
    // memory came from. The normal build runs this way.
    if (std::string(way.name) == "dsn:") continue;
#endif
    const std::string cs = way.database();
    Connection holder;
    holder.open(cs, false);
    holder.execute("create table L (k integer)");
    holder.beginTransaction();
    holder.execute("insert into L values (1)");  // holds the write lock from here

    Connection waiter;
    waiter.setCommandTimeout(kTimeout);
    waiter.open(cs, false);
    const auto started = std::chrono::steady_clock::now();
    try {
      waiter.execute("insert into L values (2)");
      ADD_FAILURE() << "wrote past another connection's write lock";
    } catch (const dbclient::Error& e) {
      EXPECT_EQ(e.cause(), dbclient::Cause::RowsLocked) << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(kTimeout * 400)) << "did not wait for the lock";
    EXPECT_LT(took, std::chrono::milliseconds(kTimeout * 1000 + 800))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(waiter.state(), ConnectionState::Open) << "a lock wait is no lost connection";

    holder.commit();
    waiter.execute("insert into L values (2)");
    EXPECT_EQ(intValue(waiter, "select count(*) from L"), 2);
  }
}

// The watchdog shuts down a socket only when the connect opened it: a call
// that waits past its deadline on any other socket (the display's, another
// connection's) keeps that socket whole.
TEST(Watchdog, ShutsDownOnlyTheConnectionsOwnSockets) {
  for (const bool ownSocket : {true, false}) {
    SCOPED_TRACE(ownSocket ? "the connection's socket" : "another socket");
    const std::vector<dbclient::SocketId> before = dbclient::openSockets();
    int waited[2], other[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, waited), 0);
    const std::vector<dbclient::SocketId> afterFirst = dbclient::openSockets();
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    const std::vector<dbclient::SocketId> afterSecond = dbclient::openSockets();
    dbclient::Watchdog watchdog;
    watchdog.start(100ms, ownSocket ? dbclient::socketsOpenedBetween(before, afterFirst)
                                    : dbclient::socketsOpenedBetween(afterFirst, afterSecond));
    pollfd p{waited[0], POLLIN, 0};
    const auto started = std::chrono::steady_clock::now();
    int ready;
    {
      dbclient::Armed armed(watchdog);
      ready = ::poll(&p, 1, 1500);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(watchdog.fired());
    char byte = 0;
    if (ownSocket) {
      EXPECT_EQ(ready, 1);
      EXPECT_LT(took, 1000ms);
      EXPECT_EQ(::recv(waited[0], &byte, 1, MSG_DONTWAIT), 0) << "not shut down";
    } else {
      EXPECT_EQ(ready, 0);
      EXPECT_GE(took, 1400ms);
      ASSERT_EQ(::send(waited[1], "x", 1, 0), 1);
      EXPECT_EQ(::recv(waited[0], &byte, 1, MSG_DONTWAIT), 1) << "shut down";
    }
    watchdog.stop();
    for (int fd : {waited[0], waited[1], other[0], other[1]}) ::close(fd);
  }
}

TEST(CommandTimeout, ZeroMeansNoBound) {
  // A statement longer than any watchdog period still ends normally.
  Connection c;
  c.setCommandTimeout(0);
  c.open(testdb::freshDatabase(testdb::Kind::SQLite, "nobound"), false);
  auto r = c.openRecordset(
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000) select count(*) from n");
  EXPECT_EQ(r->value(0), dbclient::Value(std::int64_t{300000}));
}

}  // namespace
