// The connection of the record-set layer against a real network server:
// waiting for an asynchronous connect while the event loop runs, a refused
// connect tried once more by the next open, and closing by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

#include "data/ADODB.h"
#include "data/DataSource.h"
#include "fixture.h"
#include "platform/system.h"
#include "testdb.h"

using namespace data;

namespace {

class PostgresConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
    std::string cs = testdb::freshDatabase(testdb::Kind::Postgres, "layer");
    dbclient::Connection setup;
    setup.open(cs, false);
    setup.execute("create table T (K varchar(9))");
    setup.execute("insert into T values ('001')");
    setup.close();
    gate = testdb::gate();
    gate->open();
    conn.SetConnectionString(testdb::gatedPostgres());
    conn.ConnectOptions = coAsyncConnect;
    conn.KeepConnection = false;
    q.SetConnection(&conn);
    q.SQL().Assign({"select * from T"});
  }
  void TearDown() override {
    platform::setEventPump(nullptr);
    if (gate) gate->open();
  }

  testdb::GateProxy* gate = nullptr;
  TADOConnection conn;
  TADOQuery q{"qry"};
};

TEST_F(PostgresConnection, FirstOpenWaitsForTheConnectWhileEventsRun) {
  gate->close();
  conn.SetConnected(true);  // returns at once, still connecting
  int pumps = 0;
  // The server answers only after the wait has let events run a few times.
  platform::setEventPump([&] {
    if (++pumps == 5) gate->open();
  });
  q.Open();
  EXPECT_GE(pumps, 5);
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.RecordCount(), 1);
  // Result column names come back in lower case: binding ignores case.
  EXPECT_EQ(q.FieldByName("K").AsString(), "001");
}

TEST_F(PostgresConnection, RefusedConnectIsTriedOnceMoreByTheNextOpenThenReported) {
  gate->drop();
  const int before = gate->accepted();
  conn.SetConnected(true);
  EXPECT_FALSE(conn.Connected());  // the refusal shows at the next reading
  std::string error = testutil::errorOf([&] { q.Open(); });
  EXPECT_EQ(gate->accepted() - before, 2);
  EXPECT_NE(error, "(no error)");
  EXPECT_EQ(error.find("qry:"), std::string::npos) << "the client's message, without a name: " << error;
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(conn.Connected());

  // Once the server answers again, the next open connects and succeeds.
  gate->open();
  q.Open();
  EXPECT_TRUE(q.Active());
}

// 斷線資料庫 clicked while an open waits for the connection: the disconnect
// clears the connection string, and the waiting open, which connects again,
// is refused with a clear message instead of trying a server of its own.
TEST_F(PostgresConnection, DisconnectWhileAnOpenWaitsLeavesItAClearRefusal) {
  gate->close();
  conn.SetConnected(true);
  bool disconnected = false;
  platform::setEventPump([&] {
    if (disconnected) return;
    disconnected = true;
    gate->open();  // lets the connect in progress end, as the disconnect waits for it
    conn.SetConnected(false);
    conn.SetConnectionString("");
  });
  EXPECT_EQ(testutil::errorOf([&] { q.Open(); }), "The connection string is empty");
  EXPECT_TRUE(disconnected);
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(conn.Connected());
}

// Every asynchronous connect is told once when it ends: a refusal while
// nothing waits is handed over as it is (nobody else will report it), one
// that a waiting open meets is marked as awaited, and the open raises it
// without trying again.
struct ConnectReport {
  bool failed;
  bool awaited;
  friend bool operator==(const ConnectReport&, const ConnectReport&) = default;
};

void PrintTo(const ConnectReport& r, std::ostream* os) {
  *os << (r.failed ? "refused" : "open") << (r.awaited ? ", awaited" : "");
}

TEST_F(PostgresConnection, EveryAsynchronousConnectIsToldOnceWhenItEnds) {
  std::vector<ConnectReport> reports;
  std::string refusal;
  conn.OnConnectComplete = [&](TADOConnection&, const EOleException* error, bool awaited) {
    reports.push_back({error != nullptr, awaited});
    if (error) refusal = error->what();
  };
  platform::pumpEvents();

  // Refused while nothing waits: told when the event loop next runs.
  gate->drop();
  conn.SetConnected(true);
  for (int i = 0; i < 4000 && reports.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    platform::pumpEvents();
  }
  EXPECT_EQ(reports, (std::vector<ConnectReport>{{true, false}}));
  EXPECT_FALSE(refusal.empty());
  EXPECT_FALSE(conn.Connected());
  platform::pumpEvents();
  EXPECT_EQ(reports.size(), 1u) << "told twice";

  // Refused while an open waits: the open fails with that refusal and does
  // not try again.
  reports.clear();
  const int attempts = gate->accepted();
  conn.SetConnected(true);
  EXPECT_EQ(testutil::errorOf([&] { q.Open(); }), refusal);
  platform::pumpEvents();
  EXPECT_EQ(reports, (std::vector<ConnectReport>{{true, true}}));
  EXPECT_EQ(gate->accepted() - attempts, 1) << "connected twice";

  // Accepted while an open waits.
  reports.clear();
  gate->close();
  conn.SetConnected(true);
  platform::setEventPump([&] { gate->open(); });
  q.Open();
  platform::pumpEvents();
  EXPECT_EQ(reports, (std::vector<ConnectReport>{{false, true}}));
}

TEST_F(PostgresConnection, ClosingTheOnlyOpenRecordSetClosesTheConnectionAndReopeningConnectsAgain) {
  const int before = gate->accepted();
  q.Open();
  q.Close();
  EXPECT_FALSE(conn.Connected());
  q.Open();
  EXPECT_TRUE(conn.Connected());
  EXPECT_EQ(gate->accepted() - before, 2);
}

TEST_F(PostgresConnection, StatementPastTheCommandTimeoutFailsAndTheNextOpenConnectsAfresh) {
  conn.CommandTimeout = 1;
  q.Open();
  const int before = gate->accepted();
  gate->stall();  // the network path goes silent
  const auto started = std::chrono::steady_clock::now();
  const std::string error = testutil::errorOf([&] { q.Requery(); });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  EXPECT_NE(error.find("Query timeout expired"), std::string::npos) << error;
  EXPECT_FALSE(q.Active());  // its result is gone with the connection
  EXPECT_FALSE(conn.Connected());

  gate->open();
  q.Open();
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.FieldByName("K").AsString(), "001");
  EXPECT_EQ(gate->accepted() - before, 1);
}

// A master and its detail on a connection given up after a timeout (another
// statement's). The master back on the detail's key: the detail keeps its rows
// and nothing reaches for the server. The master on another key: the detail
// connects again, and when the events run during that wait close the detail,
// the requery ends with the closed-record-set error instead of going on
// without its rows.
TEST_F(PostgresConnection, GivenUpConnectionIsNotReachedAgainForTheDetailsOwnKey) {
  TADOQuery insert{"insert"};
  insert.SetConnection(&conn);
  insert.SQL().Assign({"insert into T values ('002')"});
  insert.ExecSQL();
  q.SQL().Assign({"select * from T order by K"});
  TDataSource ds;
  ds.SetDataSet(&q);
  TADOQuery detail{"detail"};
  detail.SetConnection(&conn);
  detail.SQL().Assign({"select * from T where K = :K"});
  detail.SetDataSource(&ds);
  TADOQuery other{"other"};
  other.SetConnection(&conn);
  other.SQL().Assign({"select * from T"});
  conn.CommandTimeout = 1;
  q.Open();
  detail.Open();
  other.Open();
  gate->stall();
  ASSERT_NE(testutil::errorOf([&] { other.Requery(); }).find("Query timeout expired"), std::string::npos);
  gate->open();
  ASSERT_TRUE(detail.Active());
  const int before = gate->accepted();

  q.DisableControls();
  q.Next();
  q.Prior();
  q.EnableControls();
  EXPECT_EQ(gate->accepted(), before) << "no new connection for the rows the detail holds";
  EXPECT_TRUE(detail.Active());
  EXPECT_EQ(detail.FieldByName("K").AsString(), "001");

  int pumps = 0;
  platform::setEventPump([&] {
    ++pumps;
    detail.Close();
  });
  EXPECT_EQ(testutil::errorOf([&] { q.Next(); }), "detail: Cannot perform this operation on a closed dataset");
  EXPECT_GE(pumps, 1);
  EXPECT_EQ(gate->accepted(), before + 1);
  EXPECT_FALSE(detail.Active());
  EXPECT_FALSE(detail.ControlsDisabled());
}

}  // namespace
