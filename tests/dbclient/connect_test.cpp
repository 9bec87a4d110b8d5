// Opening connections: asynchronous open, refusals, waiting, and that the
// password never shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "data/client/connection.h"
#include "data/client/error.h"
#include "data/client/recordset.h"
#include "platform/system.h"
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

// The end of an asynchronous connect is handed to the user-interface thread
// (here: the queue that pumpEvents empties) without anyone asking, once.
TEST(ConnectRefused, AsyncRefusalIsAnnouncedOnTheUserInterfaceThread) {
  platform::pumpEvents();  // leftovers of earlier tests
  Connection c;
  int told = 0;
  ConnectionState stateWhenTold = ConnectionState::Connecting;
  c.open(closedPort("pelk"), true);
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id toldOn;
  c.setConnectEndedHandler([&] {
    ++told;
    toldOn = std::this_thread::get_id();
    stateWhenTold = c.state();
  });
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (told == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
    platform::pumpEvents();
  }
  ASSERT_EQ(told, 1);
  EXPECT_EQ(toldOn, self);
  EXPECT_EQ(stateWhenTold, ConnectionState::Closed);
  const std::optional<dbclient::Error> failure = c.lastConnectFailure();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->cause(), dbclient::Cause::ServerUnreachable) << failure->what();
  platform::pumpEvents();
  EXPECT_EQ(told, 1);
}

TEST(ConnectRefused, AnnouncementOfAConnectionThatIsGoneDoesNothing) {
  platform::pumpEvents();
  int told = 0;
  {
    Connection c;
    c.setConnectEndedHandler([&] { ++told; });
    c.open(closedPort("pelk"), true);
    EXPECT_EQ(settle(c), ConnectionState::Closed);
  }
  platform::pumpEvents();
  EXPECT_EQ(told, 0);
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
    if (plain.find(password) == std::string::npos) {
      EXPECT_EQ(m.find(password), std::string::npos) << m;
    }
  }
}

// A setting that can be seen to be wrong is refused by open itself, also for
// an asynchronous open, and nothing is created on the way.
TEST(ConnectRefused, MistakenTargetsAreRefusedAtOpenCreatingNothing) {
  char pattern[] = "/tmp/dbclient-refused.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  // A private odbc.ini with a data source whose driver is not installed.
  const std::string ini = (dir / "odbc.ini").string();
  std::ofstream(ini) << "[storemaint_nodriver]\nDriver=No Such Driver\nDatabase=x\n\n"
                     << "[storemaint_gonelib]\nDriver=/nonexistent/libgone.so\n\n";
  const char* oldIni = std::getenv("ODBCINI");
  const std::string savedIni = oldIni ? oldIni : "";
  ::setenv("ODBCINI", ini.c_str(), 1);

  const std::string missing = (dir / "no-such.db").string();
  const struct {
    const char* name;
    std::string connectionString;
    std::string message;
  } cases[] = {
      {"empty string", "", "The connection string is empty"},
      {"only separators", " ; ;", "The connection string is empty"},
      {"missing SQLite file", "Provider=MSDASQL.1;Data Source=sqlite:" + missing,
       "The database file " + missing + " does not exist"},
      {"SQLite folder instead of a file", "Data Source=sqlite:" + dir.string(),
       "The database file " + dir.string() + " does not exist"},
      {"undefined data source", "User ID=sa;Data Source=dsn:storemaint_no_such_dsn",
       "The ODBC data source storemaint_no_such_dsn is not defined"},
      {"data source of a driver that is not registered", "Data Source=dsn:storemaint_nodriver",
       "The ODBC driver No Such Driver is not installed"},
      {"data source of a driver library that is gone", "Data Source=dsn:storemaint_gonelib",
       "The ODBC driver /nonexistent/libgone.so is not installed"},
  };
  for (const auto& c : cases) {
    for (bool async : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (async ? " (async)" : " (sync)"));
      Connection conn;
      try {
        conn.open(c.connectionString, async);
        ADD_FAILURE() << "open accepted it";
      } catch (const dbclient::Error& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
      EXPECT_EQ(conn.state(), ConnectionState::Closed);
      EXPECT_EQ(conn.lastConnectError(), c.message);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a connect created the database file";

  if (oldIni) {
    ::setenv("ODBCINI", savedIni.c_str(), 1);
  } else {
    ::unsetenv("ODBCINI");
  }
  std::filesystem::remove_all(dir);
}

// The refusals of a PostgreSQL server carry no more than "unable to connect"
// in their codes; the password stays out of the message.
TEST(ConnectRefused, WrongPasswordIsRefusedWithoutShowingIt) {
  if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
  Connection c;
  try {
    c.open(testdb::postgresAs(testdb::kClerkLogin, "Wrong-PW-0815"), false);
    ADD_FAILURE() << "a wrong password was taken";
  } catch (const dbclient::Error& e) {
    EXPECT_EQ(std::string(e.what()).find("Wrong-PW-0815"), std::string::npos) << e.what();
    EXPECT_EQ(e.cause(), dbclient::Cause::ConnectRefused) << e.what();
  }
  c.open(testdb::postgresAs(testdb::kClerkLogin, testdb::kClerkPassword), false);
  EXPECT_EQ(c.state(), ConnectionState::Open);
}

// SQL Server's refusals name their cause in their numbers (through FreeTDS
// and the TDS test server, which answers as SQL Server does).
TEST(ConnectRefused, SqlServerRefusalsTellTheirCause) {
  if (!testdb::tdsAvailable()) GTEST_SKIP() << testdb::tdsSkipReason();
  testdb::freshDatabase(testdb::Kind::Tds, "causes");
  const std::string wrong = "Wrong-PW-0815", nowhere = "no_such_database";
  const struct {
    const char* name;
    std::string connectionString;
    dbclient::Cause cause;
  } cases[] = {
      {"wrong password", testdb::tdsConnectionString("7.4", nullptr, &wrong), dbclient::Cause::LoginRefused},
      {"database that does not exist", testdb::tdsConnectionString("7.4", nullptr, nullptr, &nowhere),
       dbclient::Cause::DatabaseMissing},
      {"server that is off", closedPort("pelk"), dbclient::Cause::ServerUnreachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn;
    try {
      conn.open(c.connectionString, false);
      ADD_FAILURE() << "connected";
    } catch (const dbclient::Error& e) {
      EXPECT_EQ(e.cause(), c.cause) << e.what();
      EXPECT_EQ(std::string(e.what()).find(wrong), std::string::npos) << e.what();
    }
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
  EXPECT_EQ(c.lastConnectFailure()->cause(), dbclient::Cause::LoginTimeout) << c.lastConnectError();
}

}  // namespace
