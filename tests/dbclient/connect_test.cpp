// Opening connections: asynchronous open, refusals, waiting, and that the
// password never shows.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "data/client/connection.h"
#include "data/client/error.h"
#include "data/client/recordset.h"
#include "testdb.h"

namespace {

using dbclient::Connection;
using dbclient::ConnectionState;
using namespace std::chrono_literals;

// Polls the state, as the record-set layer does while it lets events run.
ConnectionState settle(Connection& c, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (c.state() == ConnectionState::Connecting && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
  }
  return c.state();
}

// SQL Server through FreeTDS at a local port where nothing listens.
std::string closedPort(const std::string& password) {
  return "Provider=SQLOLEDB.1;Password=\"" + password +
         "\";Persist Security Info=True;User ID=SA;Initial Catalog=ZELPO;Data Source=127.0.0.1,1";
}

class PostgresGate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
    testdb::freshDatabase(testdb::Kind::Postgres, "gate");
    gate = testdb::gate();
    gate->close();
  }
  void TearDown() override {
    if (gate) gate->open();
  }
  testdb::GateProxy* gate = nullptr;
};

TEST_F(PostgresGate, AsyncOpenReadsConnectingUntilTheServerAnswers) {
  Connection c;
  c.open(testdb::gatedPostgres(), true);
  EXPECT_EQ(c.state(), ConnectionState::Connecting);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(c.state(), ConnectionState::Connecting);
  gate->open();
  EXPECT_EQ(settle(c), ConnectionState::Open);
  EXPECT_EQ(c.lastConnectError(), "");
  EXPECT_EQ(c.execute("create table Ready (k integer)"), 0);
}

TEST_F(PostgresGate, OperationsWaitForTheConnectInProgress) {
  Connection c;
  c.open(testdb::gatedPostgres(), true);
  auto opener = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(150ms);
    gate->open();
  });
  const auto started = std::chrono::steady_clock::now();
  auto r = c.openRecordset("select 42");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->value(0), dbclient::Value(std::int64_t{42}));
}

TEST_F(PostgresGate, CloseWaitsForTheConnectAndTellsTheListeners) {
  Connection c;
  int disconnects = 0;
  c.addDisconnectListener([&] { ++disconnects; });
  c.open(testdb::gatedPostgres(), true);
  auto opener = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(150ms);
    gate->open();
  });
  c.close();
  EXPECT_EQ(c.state(), ConnectionState::Closed);
  EXPECT_EQ(disconnects, 1);  // the connect had succeeded: this closed an open connection
}

TEST_F(PostgresGate, DestroyingWhileConnectingIsSafe) {
  auto dropper = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(150ms);
    gate->drop();
  });
  {
    Connection c;
    c.open(testdb::gatedPostgres(), true);
    EXPECT_EQ(c.state(), ConnectionState::Connecting);
  }
  dropper.get();
  gate->open();
  Connection again;
  again.open(testdb::gatedPostgres(), false);
  EXPECT_EQ(again.state(), ConnectionState::Open);
}

TEST(ConnectRefused, AsyncRefusalSurfacesAtTheNextOperation) {
  Connection c;
  c.open(closedPort("pelk"), true);
  EXPECT_EQ(settle(c), ConnectionState::Closed);
  const std::string error = c.lastConnectError();
  EXPECT_NE(error.find("Unable to connect"), std::string::npos) << error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      c.execute("delete from Changes");
      ADD_FAILURE() << "executed on a refused connection";
    } catch (const dbclient::Error& e) {
      EXPECT_EQ(e.what(), error);
    }
  }
}

TEST(ConnectRefused, SyncRefusalRaisesAtOpenAndConnectingAgainWorks) {
  Connection c;
  EXPECT_THROW(c.open(closedPort("pelk"), false), dbclient::Error);
  EXPECT_EQ(c.state(), ConnectionState::Closed);
  EXPECT_NE(c.lastConnectError(), "");
  c.open(testdb::freshDatabase(testdb::Kind::SQLite, "again"), false);
  EXPECT_EQ(c.state(), ConnectionState::Open);
  EXPECT_EQ(c.lastConnectError(), "");
}

TEST(ConnectRefused, MessagesKeepTheirWordsWhateverThePassword) {
  const auto refusal = [](const std::string& password) {
    std::string quoted;
    for (char ch : password) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    Connection c;
    try {
      c.open(closedPort(quoted), false);
      ADD_FAILURE() << "connected to a closed port";
    } catch (const dbclient::Error& e) {
      EXPECT_EQ(c.lastConnectError(), e.what());
      return std::string(e.what());
    }
    return std::string();
  };
  const std::string plain = refusal("pelk");
  ASSERT_FALSE(plain.empty());
  // "connect" and "data source" are words of FreeTDS's own refusal: they stay,
  // unmasked; the others check the password's way through the quoting.
  for (const std::string password : {"connect", "data source", "e", "Se;cr=et\"pw", "(pelk)"}) {
    SCOPED_TRACE(password);
    const std::string m = refusal(password);
    EXPECT_EQ(m, plain);
    if (plain.find(password) == std::string::npos) EXPECT_EQ(m.find(password), std::string::npos) << m;
  }
}

TEST(ConnectRefused, SilentServerFailsAfterTheLoginTimeout) {
  testdb::GateProxy silent;  // accepts, never answers
  Connection c;
  c.setLoginTimeout(1);
  const auto started = std::chrono::steady_clock::now();
  c.open("Password=pelk;User ID=SA;Data Source=127.0.0.1," + std::to_string(silent.port()), true);
  EXPECT_EQ(settle(c, 30s), ConnectionState::Closed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_GE(silent.accepted(), 1);
  EXPECT_NE(c.lastConnectError(), "");
}

}  // namespace
