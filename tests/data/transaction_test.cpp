// Transactions of the connection (BeginTrans, CommitTrans, RollbackTrans)
// against each real driver: what the server keeps, what another session
// sees meanwhile, and the errors of a transaction at the wrong time.
#include <gtest/gtest.h>

#include "data/ADODB.h"
#include "data/errors.h"
#include "fixture.h"
#include "testdb.h"

using namespace data;

namespace {

class Transactions : public ::testing::TestWithParam<testdb::Kind> {
 protected:
  void SetUp() override {
    if (!testdb::available(GetParam())) GTEST_SKIP() << testdb::skipReason(GetParam());
    connectionString = testdb::freshDatabase(GetParam(), "transactions");
    dbclient::Connection setup;
    setup.open(connectionString, false);
    setup.execute("create table T (K varchar(9))");
    setup.close();
    conn.SetConnectionString(connectionString);
    conn.KeepConnection = false;
    stmt.SetConnection(&conn);
  }

  void exec(const std::string& sql) {
    stmt.SQL().Assign({sql});
    stmt.ExecSQL();
  }

  // The rows of T as another session sees them: only what is committed.
  long long committedRows() const {
    dbclient::Connection other;
    other.open(connectionString, false);
    auto r = other.openRecordset("select count(*) from T");
    const dbclient::Value v = r->value(0);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    return static_cast<long long>(std::get<double>(v));
  }

  std::string connectionString;
  TADOConnection conn;
  TADOQuery stmt{"stmt"};
};

TEST_P(Transactions, CommitKeepsWhatTheTransactionDid) {
  conn.BeginTrans();
  EXPECT_TRUE(conn.InTransaction());
  exec("insert into T values ('1')");
  exec("insert into T values ('2')");
  // Nothing is open, yet the connection stays for the transaction.
  EXPECT_TRUE(conn.Connected());
  EXPECT_EQ(committedRows(), 0) << "another session sees nothing before the commit";
  conn.CommitTrans();
  EXPECT_FALSE(conn.InTransaction());
  EXPECT_EQ(committedRows(), 2);
  EXPECT_FALSE(conn.Connected()) << "with the transaction over, the connection closes by itself";
  // Back in autocommit: a statement after the commit takes effect on its own.
  exec("insert into T values ('3')");
  EXPECT_EQ(committedRows(), 3);
}

TEST_P(Transactions, RollbackUndoesWhatTheTransactionDid) {
  exec("insert into T values ('kept')");
  conn.BeginTrans();
  exec("insert into T values ('1')");
  exec("delete from T where K = 'kept'");
  conn.RollbackTrans();
  EXPECT_FALSE(conn.InTransaction());
  EXPECT_EQ(committedRows(), 1);
  EXPECT_FALSE(conn.Connected());
  // A second transaction on the same connection object works as the first.
  conn.BeginTrans();
  exec("insert into T values ('2')");
  conn.CommitTrans();
  EXPECT_EQ(committedRows(), 2);
}

TEST_P(Transactions, DisconnectRollsAnOpenTransactionBack) {
  conn.BeginTrans();
  exec("insert into T values ('1')");
  conn.SetConnected(false);
  EXPECT_FALSE(conn.InTransaction());
  EXPECT_EQ(committedRows(), 0);
}

TEST_P(Transactions, TransactionCallsAtTheWrongTimeRaise) {
  EXPECT_THROW(conn.CommitTrans(), EOleException) << "commit without a transaction";
  EXPECT_THROW(conn.RollbackTrans(), EOleException) << "rollback without a transaction";
  conn.BeginTrans();
  exec("insert into T values ('1')");
  EXPECT_THROW(conn.BeginTrans(), EOleException) << "one transaction at a time";
  EXPECT_TRUE(conn.InTransaction()) << "the first one is still open";
  conn.CommitTrans();
  EXPECT_EQ(committedRows(), 1);
}

// A rollback the server refuses (its session was ended under it, so the
// connection is still believed open) leaves no transaction behind: the next
// BeginTrans works, its statements take effect on a fresh session, and what
// the refused transaction did is gone.
TEST_P(Transactions, RefusedRollbackLeavesNoTransactionOpen) {
  if (GetParam() != testdb::Kind::Postgres) GTEST_SKIP() << "needs a server whose session can be ended";
  conn.BeginTrans();
  exec("insert into T values ('lost')");
  TADOQuery backend{"backend"};
  backend.SetConnection(&conn);
  backend.SQL().Assign({"select pg_backend_pid() as pid"});
  backend.Open();
  const std::string pid = backend.FieldByName("pid").AsString();
  backend.Close();
  {
    dbclient::Connection admin;
    admin.open(connectionString, false);
    admin.execute("select pg_terminate_backend(" + pid + ")");
  }
  EXPECT_THROW(conn.RollbackTrans(), EOleException);
  EXPECT_FALSE(conn.InTransaction());

  conn.BeginTrans();
  exec("insert into T values ('new')");
  EXPECT_EQ(committedRows(), 0) << "the new statement runs inside the new transaction";
  conn.CommitTrans();
  EXPECT_EQ(committedRows(), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Transactions, ::testing::Values(testdb::Kind::SQLite, testdb::Kind::Postgres, testdb::Kind::Tds),
                         [](const auto& info) { return std::string(testdb::name(info.param)); });

}  // namespace
