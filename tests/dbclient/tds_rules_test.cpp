// SQL Server's rules where the program's statements meet them, through
// FreeTDS and the TDS test server: the Chinese_Taiwan_Stroke_CI_AS collation,
// varchar sizes in Big5 bytes with the user-defined characters of names, a
// batch that goes on after a statement's error, date literals read by the
// session's language, row counts of triggers and of NOCOUNT servers, and a
// session that ends on the server's side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

Parameter text(std::string v) { return {DataType::adVarChar, 0, true, std::move(v)}; }

std::int64_t count(Connection& c, const std::string& sql, const dbclient::Parameters& params = {}) {
  return std::get<std::int64_t>(c.openRecordset(sql, params)->value(0, 0));
}

long nativeError(const dbclient::Error& e) {
  for (const auto& d : e.records())
    if (d.native != 0) return d.native;
  return 0;
}

class TdsRules : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testdb::tdsAvailable()) GTEST_SKIP() << testdb::tdsSkipReason();
    testutil::useTestFormats();
    cs = testdb::freshDatabase(testdb::Kind::Tds, "rules");
    c.open(cs, false);
  }
  std::string cs;
  Connection c;
};

// Keys compare without regard to case and trailing spaces: the delete of a
// document typed 'X ' removes the items of 'x', and a key that differs only
// so is a duplicate.
TEST_F(TdsRules, CollationIgnoresCaseAndTrailingSpaces) {
  c.execute("create table ChgItem (ChgNo varchar(9), ItemNo varchar(8))");
  c.execute("insert into ChgItem values ('x', '1'), ('x', '2'), ('xy', '3'), ('ＸＹ', '4')");
  struct Case {
    const char* where;
    std::int64_t found;
  } cases[] = {
      {"ChgNo = 'X '", 2}, {"ChgNo = 'x'", 2},     {"ChgNo = 'X  '", 2}, {"ChgNo = ' x'", 0},
      {"ChgNo = 'XY'", 2}, {"ChgNo like 'X%'", 3}, {"ChgNo > 'X'", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    EXPECT_EQ(count(c, std::string("select count(*) from ChgItem where ") + k.where), k.found);
  }
  EXPECT_EQ(c.execute("delete from ChgItem where ChgNo = ?", {text("X ")}), 2);
  EXPECT_EQ(c.execute("delete from ChgItem where ChgNo ='XY '"), 2);

  c.execute("create table Changes (ChgNo varchar(9) primary key)");
  c.execute("insert into Changes values ('a1')");
  try {
    c.execute("insert into Changes values ('A1 ')");
    ADD_FAILURE() << "a second key 'A1 '";
  } catch (const dbclient::Error& e) {
    EXPECT_EQ(nativeError(e), 2627) << e.what();
  }
}

// A varchar(n) holds n bytes of Big5: two a Chinese character, one an ASCII
// one; more is refused (8152), from a literal and from a parameter alike.
// A character of the user-defined area (0xFA40, a rare character of a name
// on a store's server) takes two bytes there too.
TEST_F(TdsRules, VarcharHoldsItsSizeInBig5Bytes) {
  c.execute("create table Supplier (No varchar(4), Name varchar(6))");
  const std::string rare = "\xee\x80\x80";  // U+E000, the store's character at 0xFA40
  struct Case {
    const char* name;
    std::string value;
    bool fits;
    bool asParameter = true;
  } cases[] = {
      {"three Chinese", "陳大同", true},
      {"four Chinese", "陳大同明", false},
      {"ASCII to the size", "abcdef", true},
      {"ASCII past it", "abcdefg", false},
      {"mixed to the size", "ab陳大", true},
      {"mixed past it", "abc陳大", false},
      {"rare character", "陳" + rare + "同", true},
      {"rare character past it", "陳" + rare + "同a", false},
  };
  int no = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (bool literal : {true, false}) {
      if (!literal && !k.asParameter) continue;
      SCOPED_TRACE(literal ? "literal" : "parameter");
      const std::string key = std::to_string(++no);
      try {
        if (literal) {
          c.execute("insert into Supplier values ('" + key + "', '" + k.value + "')");
        } else {
          c.execute("insert into Supplier values ('" + key + "', ?)", {text(k.value)});
        }
        EXPECT_TRUE(k.fits) << "stored";
      } catch (const dbclient::Error& e) {
        EXPECT_FALSE(k.fits) << e.what();
        EXPECT_EQ(nativeError(e), 8152) << e.what();
      }
    }
  }
  EXPECT_EQ(count(c, "select count(*) from Supplier"), 8);
  // The server holds the characters themselves (checked by PostgreSQL), the
  // rare one as the private-use character of its code.
  EXPECT_NO_THROW(testdb::execInTdsSchema(
      {"do $$ begin if (select count(*) from Supplier where Name = '陳' || chr(57344) || '同') <> 2 then "
       "raise exception 'stored otherwise'; end if; end $$"}));
}

// A text with a rare character of the user-defined area (which glibc's
// CP950 in FreeTDS has not got) goes to the server and comes back as it is,
// and finds its row as a parameter. A character outside Big5 altogether goes
// as "?", as the conversion to the ANSI code page gives it: FreeTDS would
// refuse it and leave the connection unable to run any later statement.
TEST_F(TdsRules, TextsKeepTheUserDefinedAreaAndGiveQuestionMarksOutsideBig5) {
  c.execute("create table Supplier (No int, Name varchar(8), Wide nvarchar(8))");
  struct Case {
    const char* name;
    std::string value, stored;
  } cases[] = {
      {"user-defined area", "陳\xee\x80\x80同", "陳\xee\x80\x80同"},
      {"last user-defined area", "\xef\xa1\x88x", "\xef\xa1\x88x"},  // U+F848, 0xC8FE
      {"outside Big5", "陳\xf0\x9f\x98\x80同", "陳?同"},
      {"Big5 only", "陳大同", "陳大同"},
  };
  int no = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ++no;
    EXPECT_EQ(c.execute("insert into Supplier values (" + std::to_string(no) + ", ?, ?)",
                        {text(k.value), text(k.value)}),
              1);
    auto r = c.openRecordset("select Name, Wide from Supplier where No = " + std::to_string(no));
    ASSERT_EQ(r->recordCount(), 1);
    EXPECT_EQ(std::get<std::string>(r->value(0, 0)), k.stored);
    EXPECT_EQ(std::get<std::string>(r->value(0, 1)), k.stored);
    EXPECT_EQ(count(c, "select count(*) from Supplier where Name = ?", {text(k.stored)}), 1);
  }
  // A literal with the character's bytes reads the same as the parameter.
  c.execute("insert into Supplier values (9, N'\xee\x80\x80', null)");
  auto r = c.openRecordset("select Name from Supplier where No = 9");
  EXPECT_EQ(std::get<std::string>(r->value(0, 0)), "\xee\x80\x80");
}

// A batch goes on after a statement's error (a duplicate key, a refused
// foreign key, a NULL, a too-long text) whether its statements end with ';'
// or with a new line; the error still reaches the program. An error that
// ends the batch (an unknown table) stops it there.
TEST_F(TdsRules, BatchGoesOnAfterAStatementsError) {
  c.execute("create table Changes (ChgNo varchar(4) primary key, Notes varchar(4) not null)");
  c.execute("create table ChgItem (ChgNo varchar(4) references Changes (ChgNo), ItemNo int)");
  c.execute("insert into Changes values ('1', 'a')");
  struct Case {
    const char* name;
    const char* failing;
    long error;
  } cases[] = {
      {"duplicate key", "insert into Changes values ('1', 'b')", 2627},
      {"foreign key", "insert into ChgItem values ('9', 1)", 547},
      {"NULL", "insert into Changes values ('8', NULL)", 515},
      {"too long", "insert into Changes values ('7', 'abcde')", 8152},
  };
  int item = 0;
  for (const Case& k : cases) {
    for (const char* separator : {";", "\n", "\r\n  "}) {
      SCOPED_TRACE(std::string(k.name) + (separator[0] == ';' ? " after ;" : " after a new line"));
      const std::string before = std::to_string(++item), after = std::to_string(++item);
      try {
        c.execute("insert into ChgItem values ('1', " + before + ")" + separator + k.failing + separator +
                  "insert into ChgItem values ('1', " + after + ")");
        ADD_FAILURE() << "no error";
      } catch (const dbclient::Error& e) {
        EXPECT_EQ(nativeError(e), k.error) << e.what();
      }
      EXPECT_EQ(count(c, "select count(*) from ChgItem where ItemNo in (" + before + ", " + after + ")"), 2);
    }
  }
  EXPECT_EQ(count(c, "select count(*) from Changes"), 1);

  EXPECT_THROW(c.execute("insert into ChgItem values ('1', 100)\ndelete from NoSuchTable\n"
                         "insert into ChgItem values ('1', 101)"),
               dbclient::Error);
  EXPECT_EQ(count(c, "select count(*) from ChgItem where ItemNo in (100, 101)"), 1);
}

// Sessions start in a day-month-year language (British), as on a server
// whose default language is so: 'YYYY-MM-DD hh:mm' reads as year, day, month
// (or is no date), 'YYYYMMDD hh:mm:ss' is the same under every setting, and
// SET DATEFORMAT / SET LANGUAGE change the order.
TEST_F(TdsRules, DateLiteralsReadInTheSessionsOrder) {
  c.execute("create table Changes (ChgNo varchar(9), ChgDate datetime, Stamp timestamp)");
  struct Case {
    const char* setting;
    const char* literal;
    int month, day;  // 0: refused
  } cases[] = {
      {nullptr, "2005-02-01 10:00", 1, 2},
      {nullptr, "2005-02-15 10:00", 0, 0},
      {nullptr, "20050215 10:00:00", 2, 15},
      {nullptr, "2005-02-15T10:00:00", 2, 15},
      {"SET DATEFORMAT mdy", "2005-02-01 10:00", 2, 1},
      {"SET DATEFORMAT ydm", "2005-02-01 10:00", 1, 2},
      {"SET LANGUAGE us_english", "2005-02-15 10:00", 2, 15},
      {"SET LANGUAGE us_english", "20050215 10:00:00", 2, 15},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.setting ? k.setting : "British") + ", " + k.literal);
    Connection s;
    s.open(cs, false);
    if (k.setting) s.execute(k.setting);
    s.execute("delete from Changes");
    try {
      s.execute(std::string("insert into Changes (ChgNo, ChgDate) values ('1', '") + k.literal + "')");
      ASSERT_NE(k.month, 0) << "stored";
      const auto at = platform::decodeDateTime(std::get<DateTime>(s.openRecordset("select ChgDate from Changes")
                                                                     ->value(0, 0)).days);
      EXPECT_EQ(at.year, 2005);
      EXPECT_EQ(at.month, k.month);
      EXPECT_EQ(at.day, k.day);
      EXPECT_EQ(at.hour, 10);
    } catch (const dbclient::Error& e) {
      EXPECT_EQ(k.month, 0) << e.what();
      EXPECT_EQ(nativeError(e), 242) << e.what();
    }
  }
  // timestamp is a row version the server fills, not a date.
  auto r = c.openRecordset("select Stamp from Changes");
  EXPECT_NE(r->columns()[0].type, DataType::adDBTimeStamp);
}

// The row delete counts the rows of its own statement: a delete trigger
// without SET NOCOUNT ON tells its counts first, and a server whose user
// options turn NOCOUNT on tells none.
TEST_F(TdsRules, RowDeleteReadsItsOwnCount) {
  testdb::execInTdsSchema(
      {"create table Changes (ChgNo varchar(9) primary key)", "create table ChgItem (ChgNo varchar(9), ItemNo int)",
       "create table ChgLog (ChgNo varchar(9))",
       // Logs the item's document twice, as a store's audit trigger might: 2 rows.
       "create function chgitem_logged() returns trigger language plpgsql as $$ declare n int; begin "
       "insert into ChgLog select ChgNo from old_rows union all select ChgNo from old_rows; "
       "get diagnostics n = row_count; raise notice 'tds row count %', n; return null; end $$",
       "create trigger chgitem_logged after delete on ChgItem referencing old table as old_rows "
       "for each statement execute function chgitem_logged()"});
  const char* nocount = std::getenv("STOREMAINT_TDS_PORT_NOCOUNT");
  struct Case {
    const char* name;
    std::string cs;
  } cases[] = {
      {"trigger's counts first", cs},
      {"NOCOUNT by the server's user options",
       nocount ? cs.substr(0, cs.rfind(',') + 1) + nocount : std::string()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.cs.empty()) {
      ADD_FAILURE() << "STOREMAINT_TDS_PORT_NOCOUNT is not set (scripts/test.sh starts that server)";
      continue;
    }
    testdb::execInTdsSchema({"delete from ChgItem", "delete from ChgLog",
                             "insert into ChgItem values ('1', 1), ('1', 2), ('2', 1)"});
    Connection s;
    s.open(k.cs, false);
    EXPECT_EQ(s.execute("delete from ChgItem where ChgNo = ?", {text("2")}), 1);
    auto r = s.openRecordset("select * from ChgItem order by ItemNo");
    ASSERT_EQ(r->recordCount(), 2);
    r->moveFirst();
    EXPECT_NO_THROW(r->deleteCurrent());
    EXPECT_EQ(count(s, "select count(*) from ChgItem"), 1);
    EXPECT_EQ(count(s, "select count(*) from ChgLog"), 4);
  }
}

// When the PostgreSQL session behind a connection ends, the server closes
// the connection, as SQL Server does when its session is killed: the program
// meets a lost connection, not a session that answers every statement with
// an error.
TEST_F(TdsRules, ConnectionClosesWhenItsSessionEnds) {
  const auto spid = std::get<std::int64_t>(c.openRecordset("select @@SPID")->value(0, 0));
  testdb::execInTdsSchema({"select pg_terminate_backend(pid) from pg_stat_activity where pid % 32768 = " +
                           std::to_string(spid) + " and pid <> pg_backend_pid()"});
  try {
    c.openRecordset("select 1 as n");
    ADD_FAILURE() << "the connection answered";
  } catch (const dbclient::Error& e) {
    EXPECT_EQ(e.cause(), dbclient::Cause::ConnectionLost) << e.what();
  }
  EXPECT_NE(c.state(), dbclient::ConnectionState::Open);
}

}  // namespace
