// What only the SQL Server path meets, through FreeTDS and the TDS test
// server: the protocol versions of old and recent servers, Big5 texts in a
// Chinese_Taiwan collation, the server's login errors, datetime's 1/300 s at
// the day's bounds, and a statement timeout ending a wait for a lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "data/client/connection.h"
#include "data/client/error.h"
#include "data/client/recordset.h"
#include "platform/datetime.h"
#include "test_formats.h"
#include "testdb.h"

namespace {

using dbclient::Connection;
using dbclient::DataType;
using dbclient::DateTime;
using dbclient::Parameter;
using dbclient::Value;
using namespace std::chrono_literals;

Parameter text(std::string v) { return {DataType::adVarChar, 0, true, std::move(v)}; }
Parameter date(Value v) { return {DataType::adDate, 0, true, std::move(v)}; }

DateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return DateTime{platform::encodeDateTime({y, m, d, h, mi, s, ms})};
}

std::string str(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "<not text>";
}

class Tds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testdb::tdsAvailable()) GTEST_SKIP() << testdb::tdsSkipReason();
    testutil::useTestFormats();
    cs = testdb::freshDatabase(testdb::Kind::Tds, "tds");
  }
  std::string cs;
};

// A server that speaks only an older version answers the client's 7.4 login
// with its own; everything the program does works on each.
class TdsVersion : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!testdb::tdsAvailable()) GTEST_SKIP() << testdb::tdsSkipReason();
    testutil::useTestFormats();
    testdb::freshDatabase(testdb::Kind::Tds, "version");
    cs = testdb::tdsConnectionString(GetParam());
    if (cs.empty()) GTEST_SKIP() << "no TDS " << GetParam() << " server (STOREMAINT_TDS_PORT_7_x)";
  }
  std::string cs;
};

TEST_P(TdsVersion, QueriesParametersAndTransactionsWork) {
  Connection c;
  c.open(cs, false);
  c.execute("create table Changes (ChgNo varchar(9) primary key, ChgDate datetime, Notes varchar(60), "
            "ChgPrice money, Duty smallint)");
  c.execute("insert into Changes values (?, ?, ?, 1000, 50)", {text("100000001"), date("2005/2/1"), text("首筆")});
  c.beginTransaction();
  c.execute("insert into Changes values ('100000002', '20050215 10:30:00', '第二筆', null, null)");
  c.rollback();
  c.beginTransaction();
  EXPECT_EQ(c.execute("delete from Changes where ChgNo = '100000001'"), 1);
  c.rollback();

  auto r = c.openRecordset("select * from Changes where ((? <= ChgNo) and (ChgNo <= ?)) and "
                           "((? <= ChgDate) and (ChgDate <= ?)) Order by ChgNo",
                           {text("1"), text("2"), date("2005/2/1"), date("2005/2/28")});
  ASSERT_EQ(r->recordCount(), 1);
  EXPECT_EQ(str(r->value(0, 0)), "100000001");
  EXPECT_EQ(r->value(0, 1), Value(at(2005, 2, 1)));
  EXPECT_EQ(str(r->value(0, 2)), "首筆");
  EXPECT_EQ(r->value(0, 3), Value(1000.0));
  EXPECT_EQ(r->value(0, 4), Value(std::int64_t{50}));

  // The row delete finds the key through the catalog and runs in a transaction.
  r->moveFirst();
  r->deleteCurrent();
  EXPECT_EQ(c.openRecordset("select count(*) from Changes")->value(0, 0), Value(std::int64_t{0}));
}

// The row delete of a table without a key compares every column, the
// datetime column too: it finds rows at times that are not whole seconds
// (.003 and .997 are ticks of 1/300 s, .001 is stored as .000) whether the
// driver sends the time as datetime (7.1, 7.2) or as datetime2 (7.3, 7.4).
TEST_P(TdsVersion, RowDeleteFindsDatetimesBetweenSeconds) {
  Connection c;
  c.open(cs, false);
  c.execute("create table ChgItem (ChgNo varchar(9), Seq int, ChgTime datetime)");
  c.execute("insert into ChgItem values ('1', 1, '20050201 10:00:00.003'), ('1', 2, '20050201 10:00:00.997'), "
            "('1', 3, '20050201 10:00:00.001'), ('1', 4, '20050201 10:00:01')");
  auto r = c.openRecordset("select * from ChgItem order by Seq");
  ASSERT_EQ(r->recordCount(), 4);
  EXPECT_EQ(r->value(2, 2), Value(at(2005, 2, 1, 10, 0, 0, 0))) << ".001 is stored as .000";
  for (int left = 4; left > 1; --left) {
    SCOPED_TRACE(left);
    r->moveFirst();
    r->deleteCurrent();
    EXPECT_EQ(c.openRecordset("select count(*) from ChgItem")->value(0, 0), Value(std::int64_t{left - 1}));
  }
  EXPECT_EQ(c.openRecordset("select Seq from ChgItem")->value(0, 0), Value(std::int64_t{4}));
}

// A rare character of a name, in the user-defined area of Big5 (0xFA40,
// read as U+E000 as Windows reads it), comes back as it is stored: the row
// delete, which compares every column, finds the row by it.
TEST_P(TdsVersion, RowDeleteFindsARowWithAUserDefinedCharacter) {
  Connection c;
  c.open(cs, false);
  c.execute("create table ChgItem (ChgNo varchar(9), Seq int, ItemName varchar(10))");
  c.execute("insert into ChgItem values ('1', 1, N'陳\xee\x80\x80同'), ('1', 2, N'陳\xef\xa1\x88同')");
  auto r = c.openRecordset("select * from ChgItem order by Seq");
  ASSERT_EQ(r->recordCount(), 2);
  EXPECT_EQ(str(r->value(0, 2)), "陳\xee\x80\x80同");  // 0xFA40
  EXPECT_EQ(str(r->value(1, 2)), "陳\xef\xa1\x88同");  // 0xC8FE
  for (int left = 2; left > 0; --left) {
    SCOPED_TRACE(left);
    r->moveFirst();
    r->deleteCurrent();
    EXPECT_EQ(c.openRecordset("select count(*) from ChgItem")->value(0, 0), Value(std::int64_t{left - 1}));
  }
}

// SQL Server rolls the whole transaction back itself on a deadlock, a
// conversion error, a trigger's rollback and under XACT_ABORT, and refuses
// the rollback sent next: that is still a rollback. The connection stays, the
// transaction's rows are gone, and the next transaction works.
TEST_P(TdsVersion, TransactionsTheServerEndsItselfAreRolledBack) {
  testdb::execInTdsSchema(
      {"create table ended (k int primary key, note varchar(20))",
       "create sequence ended_victim",
       "create function ended_check() returns trigger language plpgsql as $$ begin "
       "if new.note = 'victim' and nextval('ended_victim') > 0 then "
       "raise exception 'deadlock detected' using errcode = '40P01'; end if; "
       "if new.note = 'refused' then raise exception 'ROLLBACK TRANSACTION'; end if; "
       "return new; end $$",
       "create trigger ended_check before insert on ended for each row execute function ended_check()"});
  struct Case {
    const char* name;
    const char* setting;
    const char* failing;
  } cases[] = {
      {"deadlock victim", nullptr, "insert into ended values (2, 'victim')"},
      {"conversion error", nullptr, "insert into ended values ('two', 'x')"},
      {"trigger's rollback", nullptr, "insert into ended values (2, 'refused')"},
      {"XACT_ABORT", "SET XACT_ABORT ON", "insert into ended values (1, 'again')"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Connection c;
    c.open(cs, false);
    if (k.setting) c.execute(k.setting);
    c.beginTransaction();
    c.execute("insert into ended values (1, 'first')");
    EXPECT_THROW(c.execute(k.failing), dbclient::Error);
    EXPECT_NO_THROW(c.rollback());
    EXPECT_EQ(c.state(), dbclient::ConnectionState::Open);
    EXPECT_EQ(c.openRecordset("select count(*) from ended")->value(0, 0), Value(std::int64_t{0}));
    c.beginTransaction();
    c.execute("insert into ended values (3, 'next')");
    c.commit();
    EXPECT_EQ(c.openRecordset("select count(*) from ended")->value(0, 0), Value(std::int64_t{1}));
    c.execute("delete from ended");
  }

  // The row delete's own transaction, ended by the server on a deadlock: the
  // row stays, the connection too, and the delete goes through when tried again.
  testdb::execInTdsSchema(
      {"create sequence ended_row_victim",
       "create function ended_once() returns trigger language plpgsql as $$ begin "
       "if nextval('ended_row_victim') = 1 then raise exception 'deadlock detected' using errcode = '40P01'; end if; "
       "return old; end $$",
       "create trigger ended_once before delete on ended for each row execute function ended_once()"});
  Connection c;
  c.open(cs, false);
  c.execute("insert into ended values (4, 'row')");
  auto r = c.openRecordset("select * from ended");
  try {
    r->deleteCurrent();
    ADD_FAILURE() << "no deadlock";
  } catch (const dbclient::Error& e) {
    EXPECT_TRUE(dbclient::isDeadlock(e)) << e.what();
  }
  EXPECT_EQ(c.state(), dbclient::ConnectionState::Open);
  EXPECT_FALSE(c.inTransaction());
  r->deleteCurrent();
  EXPECT_EQ(c.openRecordset("select count(*) from ended")->value(0, 0), Value(std::int64_t{0}));
}

INSTANTIATE_TEST_SUITE_P(Servers, TdsVersion, ::testing::Values("7.1", "7.2", "7.3", "7.4"),
                         [](const auto& info) { return std::string("tds") + (info.param[2]); });

// Texts of varchar columns travel as Big5 bytes of the server's collation:
// whatever reaches the database is the text the user typed, and what
// PostgreSQL holds comes back the same, through literals and parameters.
TEST_F(Tds, Big5TextsRoundTripOnce) {
  Connection c;
  c.open(cs, false);
  c.execute("create table T (k int, v varchar(20), w nvarchar(10))");
  const std::string texts[] = {"進(退)貨單", "傳票號碼", "銷售作業資料", "－　（全形）"};
  int k = 0;
  for (const std::string& t : texts) {
    c.execute("insert into T values (" + std::to_string(++k) + ", ?, ?)", {text(t), text(t)});
    c.execute("insert into T values (" + std::to_string(100 + k) + ", '" + t + "', N'" + t + "')");
  }
  testdb::execInTdsSchema({"insert into T values (200, '首筆折讓', '稅額')"});
  k = 0;
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    ++k;
    // Checked by PostgreSQL itself: the stored text is the typed one.
    EXPECT_NO_THROW(testdb::execInTdsSchema(
        {"do $$ begin if (select count(*) from T where k in (" + std::to_string(k) + ", " + std::to_string(100 + k) +
         ") and v = '" + t + "') <> 2 then raise exception 'stored otherwise'; end if; end $$"}));
    auto r = c.openRecordset("select v, w from T where v = ? order by k", {text(t)});
    ASSERT_EQ(r->recordCount(), 2);
    EXPECT_EQ(str(r->value(0, 0)), t);
    EXPECT_EQ(str(r->value(1, 0)), t);
    EXPECT_EQ(str(r->value(1, 1)), t);
    // Big5 counts two bytes a character: the column holds what its size says.
    EXPECT_EQ(r->columns()[0].type, DataType::adVarChar);
  }
  auto r = c.openRecordset("select v, w from T where k = 200");
  EXPECT_EQ(str(r->value(0, 0)), "首筆折讓");
  EXPECT_EQ(str(r->value(0, 1)), "稅額");
}

// The refused login reads as the server wrote it, without the password.
TEST_F(Tds, RefusedLoginsCarryTheServersMessage) {
  const std::string secret = "s3cret;pw";
  // The server's own login, as the test command gives it.
  const char* own = std::getenv("STOREMAINT_TDS_LOGIN");
  const std::string login = own ? own : "", nobody = "nobody", nodb = "no_such_db";
  const std::string refusedOwn = "[SQL Server]Login failed for user '" + login + "'";
  struct Case {
    const char* name;
    std::string cs;
    const char* wanted;
  } cases[] = {
      {"wrong password", testdb::tdsConnectionString("7.4", nullptr, &secret), refusedOwn.c_str()},
      {"unknown login", testdb::tdsConnectionString("7.4", &nobody, &secret), "[SQL Server]Login failed for user 'nobody'"},
      {"unknown database", testdb::tdsConnectionString("7.4", &login, nullptr, &nodb),
       "[SQL Server]Cannot open database \"no_such_db\" requested by the login. The login failed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Connection c;
    std::string message;
    try {
      c.open(k.cs, false);
      ADD_FAILURE() << "connected";
    } catch (const dbclient::Error& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(k.wanted), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    EXPECT_EQ(c.lastConnectError(), message);
  }
}

// datetime keeps 1/300 s: the last moment of a day, 23:59:59.997, stays in
// that day, and a range ending there holds the whole day and nothing of the
// next one; a range beginning at midnight holds a document dated midnight.
TEST_F(Tds, DateBoundsAtMidnightAndTheDaysLastTick) {
  Connection c;
  c.open(cs, false);
  c.execute("create table Transation (TrNo varchar(8), TrDate datetime)");
  c.execute("insert into Transation values ('1', '20050201 00:00:00'), ('2', '20050201 23:59:59.997'), "
            "('3', '20050202 00:00:00'), ('4', '20050131 23:59:59.997')");
  struct Case {
    DateTime from, to;
    std::int64_t count;
  } cases[] = {
      {at(2005, 2, 1), at(2005, 2, 1, 23, 59, 59, 997), 2},
      {at(2005, 2, 1), at(2005, 2, 1), 1},
      {at(2005, 2, 1, 23, 59, 59, 997), at(2005, 2, 2), 2},
      {at(2005, 1, 31, 23, 59, 59, 997), at(2005, 1, 31, 23, 59, 59, 997), 1},
  };
  for (const Case& k : cases) {
    auto r = c.openRecordset(
        "select count(*) from Transation where (CAST(? AS DATETIME) <= TrDate) and (TrDate <= CAST(? AS DATETIME))",
        {date(k.from), date(k.to)});
    EXPECT_EQ(r->value(0, 0), Value(k.count)) << platform::decodeDateTime(k.from.days).day;
  }
  // FreeTDS sends the parameter as datetime2, which SQL Server compares
  // exactly: .997 is past the tick .99666... the column holds.
  EXPECT_EQ(c.openRecordset("select count(*) from Transation where TrDate = ?", {date(at(2005, 2, 1, 23, 59, 59, 997))})
                ->value(0, 0),
            Value(std::int64_t{0}));
  auto r = c.openRecordset("select TrDate from Transation order by TrNo");
  EXPECT_EQ(r->value(0, 0), Value(at(2005, 2, 1)));
  EXPECT_EQ(r->value(1, 0), Value(at(2005, 2, 1, 23, 59, 59, 997)));
  EXPECT_EQ(r->value(3, 0), Value(at(2005, 1, 31, 23, 59, 59, 997)));
}

// A statement that waits for a row another connection holds ends at the
// command timeout (the driver cancels it with an attention); the holder's
// transaction is untouched, and the connection works again afterwards.
TEST_F(Tds, TimeoutEndsAWaitForAnotherConnectionsLock) {
  Connection holder, waiter;
  holder.open(cs, false);
  holder.execute("create table Changes (ChgNo varchar(9) primary key, Notes varchar(60))");
  holder.execute("insert into Changes values ('100000001', 'a'), ('100000002', 'b')");
  holder.beginTransaction();
  holder.execute("update Changes set Notes = 'held' where ChgNo = '100000001'");

  waiter.setCommandTimeout(1);
  waiter.open(cs, false);
  const auto started = std::chrono::steady_clock::now();
  std::string message;
  try {
    waiter.execute("delete from Changes where ChgNo = '100000001'");
    ADD_FAILURE() << "the delete did not wait";
  } catch (const dbclient::Error& e) {
    message = e.what();
    // A statement out of time, not a lost connection.
    EXPECT_EQ(e.cause(), dbclient::Cause::Timeout) << message;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  EXPECT_NE(message.find("Timeout expired"), std::string::npos) << message;

  // The holder goes on as if nothing happened.
  holder.execute("update Changes set Notes = 'held too' where ChgNo = '100000002'");
  holder.commit();
  if (waiter.state() != dbclient::ConnectionState::Open) waiter.open(cs, false);
  EXPECT_EQ(waiter.execute("delete from Changes where ChgNo = '100000001'"), 1);
  auto r = waiter.openRecordset("select Notes from Changes");
  ASSERT_TRUE(r) << "the select after the timeout gave no result set";
  ASSERT_EQ(r->recordCount(), 1);
  EXPECT_EQ(str(r->value(0, 0)), "held too");
}


// The program's connection string to the test server at another place, as
// the connect command writes it from Database.ini (Encryption last when set).
std::string elsewhere(const std::string& dataSource, const std::string& encryption = "") {
  const std::string cs = testdb::tdsConnectionString("7.4");
  return cs.substr(0, cs.find(";Data Source=")) + ";Data Source=" + dataSource +
         (encryption.empty() ? "" : ";Encryption=" + encryption);
}

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The login's TLS handshake inside PRELOGIN packets, against servers that
// answer as SQL Server does: with a certificate (the default test server:
// the login alone is encrypted), forcing encryption, speaking only TLS 1.0
// with a 1024-bit SHA-1 certificate, and without encryption at all.
TEST(TdsEncryption, EachSettingMeetsEachServerAsSqlServerClientsDo) {
  if (!testdb::tdsAvailable()) GTEST_SKIP() << testdb::tdsSkipReason();
  testdb::freshDatabase(testdb::Kind::Tds, "encryption");
  const struct {
    const char* name;
    const char* portVariable;
    const char* encryption;
    dbclient::Cause refusal;  // Unknown: connects
  } cases[] = {
      {"default server, FreeTDS's default (request)", "STOREMAINT_TDS_PORT", "", dbclient::Cause::Unknown},
      {"default server, request", "STOREMAINT_TDS_PORT", "request", dbclient::Cause::Unknown},
      {"default server, require", "STOREMAINT_TDS_PORT", "REQUIRE", dbclient::Cause::Unknown},
      {"forced encryption, off", "STOREMAINT_TDS_PORT_ENCRYPTION_REQUIRED", "off", dbclient::Cause::Unknown},
      {"forced encryption, require", "STOREMAINT_TDS_PORT_ENCRYPTION_REQUIRED", "require", dbclient::Cause::Unknown},
      {"TLS 1.0 only", "STOREMAINT_TDS_PORT_TLS_1_0", "", dbclient::Cause::Unknown},
      {"TLS 1.0 only, require", "STOREMAINT_TDS_PORT_TLS_1_0", "require", dbclient::Cause::Unknown},
      {"no encryption, request", "STOREMAINT_TDS_PORT_ENCRYPTION_NONE", "request", dbclient::Cause::Unknown},
      {"no encryption, require", "STOREMAINT_TDS_PORT_ENCRYPTION_NONE", "require",
       dbclient::Cause::EncryptionFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string port = envOr(c.portVariable);
    if (port.empty()) {
      ADD_FAILURE() << c.portVariable << " is not set (scripts/test.sh starts that server)";
      continue;
    }
    Connection conn;
    conn.setLoginTimeout(5);
    try {
      conn.open(elsewhere("127.0.0.1," + port, c.encryption), false);
      EXPECT_EQ(c.refusal, dbclient::Cause::Unknown) << "connected";
      auto r = conn.openRecordset("select '加密登入' as t");
      EXPECT_EQ(str(r->value(0, 0)), "加密登入");
    } catch (const dbclient::Error& e) {
      EXPECT_EQ(e.cause(), c.refusal) << e.what();
      EXPECT_NE(c.refusal, dbclient::Cause::Unknown) << e.what();
    }
  }
}

// "host\instance": the port comes from the host's SQL Server Browser (the
// test server's, on an address of its own), and the whole connect, lookup
// included, stays within the login timeout when nothing answers.
TEST(TdsInstance, NamedInstanceConnectsAndAnUnansweredLookupEndsAtTheLoginTimeout) {
  if (!testdb::tdsAvailable()) GTEST_SKIP() << testdb::tdsSkipReason();
  const std::string instance = envOr("STOREMAINT_TDS_INSTANCE");  // ADDRESS\NAME
  if (instance.empty()) GTEST_SKIP() << "STOREMAINT_TDS_INSTANCE is not set (scripts/test.sh starts that server)";
  testdb::freshDatabase(testdb::Kind::Tds, "instance");
  {
    Connection c;
    c.open(elsewhere(instance), false);
    EXPECT_EQ(c.openRecordset("select 1 as n")->recordCount(), 1);
  }
  const std::string host = instance.substr(0, instance.find('\\'));
  const struct {
    const char* name;
    std::string dataSource;
  } silent[] = {
      // The browser there does not answer for a name it does not have.
      {"unknown instance", host + "\\NOSUCHONE"},
      // Nothing listens on UDP 1434 of this address.
      {"no browser", "127.77.255.254\\SQLEXPRESS"},
  };
  for (const auto& s : silent) {
    SCOPED_TRACE(s.name);
    Connection c;
    c.setLoginTimeout(2);
    const auto started = std::chrono::steady_clock::now();
    c.open(elsewhere(s.dataSource), true);
    while (c.state() == dbclient::ConnectionState::Connecting) std::this_thread::sleep_for(10ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms);
    ASSERT_TRUE(c.lastConnectFailure());
    EXPECT_EQ(c.lastConnectFailure()->cause(), dbclient::Cause::InstanceNotFound) << c.lastConnectError();
  }
}

}  // namespace
