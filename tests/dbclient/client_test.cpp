// The client against each real driver: one set of test bodies, run on a
// SQLite file and on the PostgreSQL server.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "data/client/connection.h"
#include "data/client/error.h"
#include "data/client/recordset.h"
#include "platform/datetime.h"
#include "platform/system.h"
#include "testdb.h"

namespace {

using dbclient::BookmarkOrder;
using dbclient::Connection;
using dbclient::DataType;
using dbclient::DateTime;
using dbclient::Parameter;
using dbclient::Parameters;
using dbclient::Recordset;
using dbclient::Value;
using testdb::Kind;

// Each helper fills a Parameter as {type, size, flag, value}; the flag is true in all of them.
// text's size defaults to 0, which still carries the whole value, as the "longer than its size"
// date case checks.
Parameter text(std::string v, int size = 0) { return {DataType::adVarChar, size, true, std::move(v)}; }
Parameter date(Value v) { return {DataType::adDate, 0, true, std::move(v)}; }
Parameter real(double v) { return {DataType::adDouble, 0, true, v}; }
Parameter integer(std::int64_t v) { return {DataType::adInteger, 0, true, v}; }
// std::monostate is the value that reads back as null. The type is passed so the null is sent with
// that column type.
Parameter null(DataType t) { return {t, 0, true, std::monostate{}}; }

// Arguments left out default to midnight, so at(2005, 2, 1) is the start of that day. The
// DateTime's days field is what decodeDateTime takes back apart.
DateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return DateTime{platform::encodeDateTime({y, m, d, h, mi, s, ms})};
}

// Used to search statement texts and driver messages without regard to case. The unsigned char
// cast keeps std::tolower defined for non-ASCII bytes.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A value that is not text turns into "<not text>", so a comparison fails visibly instead of
// throwing.
std::string str(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "<not text>";
}

// The exact message expected from every operation refused on a closed connection or on a result of
// one.
constexpr const char* kClosed = "Operation is not allowed when the object is closed";

class ClientTest : public ::testing::TestWithParam<Kind> {
 protected:
  // The regional formats are set before each test. The short date form "yyyy/M/d" is the one date
  // texts such as "2005/2/1" must match, and "2005-02-01" must not.
  void SetUp() override {
    if (!testdb::available(kind())) GTEST_SKIP() << testdb::skipReason(kind());
    platform::RegionalFormats f;
    f.shortDate = "yyyy/M/d";
    f.longTime = "H:mm:ss";
    platform::setRegionalFormats(f);
    // Each test gets a database named after itself, so no table or row carries over from another
    // test.
    connectionString = testdb::freshDatabase(kind(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    conn.open(connectionString, false);
  }

  Kind kind() const { return GetParam(); }

  // A table like the store's document headers, keyed by ChgNo.
  void createChanges() {
    // The timestamp and float types differ by kind, so the same test bodies run on every driver.
    conn.execute(std::string("create table Changes (ChgNo varchar(9) primary key, ChgDate ") +
                 testdb::timestampType(kind()) + ", ChgPrice " + testdb::floatType(kind()) +
                 ", States smallint, Notes varchar(60))");
  }
  // ChgNo is sent as text of size 9 to match varchar(9), and Notes as size 60. when and notes may
  // be std::monostate to insert nulls.
  void addChange(const std::string& no, Value when, double price, std::int64_t states, Value notes) {
    conn.execute("insert into Changes (ChgNo, ChgDate, ChgPrice, States, Notes) values (?, ?, ?, ?, ?)",
                 {text(no, 9), date(std::move(when)), real(price), integer(states),
                  {DataType::adVarChar, 60, true, std::move(notes)}});
  }

  // openRecordset returns null for a statement without a result set, as the execute test shows.
  // This helper throws instead, so the tests never dereference a null result.
  std::unique_ptr<Recordset> query(const std::string& sql, const Parameters& params = {}) {
    auto r = conn.openRecordset(sql, params);
    if (!r) throw std::runtime_error("no result set from: " + sql);
    return r;
  }

  // count(*) may come back as an integer or as text, depending on the driver, so both are
  // accepted; text "2" gives 2. Any other type throws.
  long long scalar(const std::string& sql, const Parameters& params = {}) {
    auto r = query(sql, params);
    const Value v = r->value(0);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* s = std::get_if<std::string>(&v)) return std::stoll(*s);
    throw std::runtime_error("not a number: " + sql);
  }

  // Reads column c of every row by index through value(i, c), from 0 up to recordCount().
  std::vector<std::string> column(Recordset& r, int c) {
    std::vector<std::string> out;
    for (long long i = 0; i < r.recordCount(); ++i) out.push_back(str(r.value(i, c)));
    return out;
  }

  // Kept so tests can close conn and reopen the same database.
  std::string connectionString;
  Connection conn;
};

TEST_P(ClientTest, ResultHoldsEveryRowInStatementOrderWithCursorMoves) {
  createChanges();
  // The rows are inserted out of order, so the result order can come only from the statement's
  // order by.
  for (const char* no : {"000000003", "000000001", "000000004", "000000002"}) addChange(no, at(2005, 2, 1), 1, 0, "n");
  auto r = query("select ChgNo from Changes order by ChgNo desc");
  ASSERT_EQ(r->recordCount(), 4);
  EXPECT_EQ(column(*r, 0), (std::vector<std::string>{"000000004", "000000003", "000000002", "000000001"}));

  struct Step {
    const char* action;
    long long position;
    bool bof, eof;
  };
  // The cursor runs from -1 (bof) to recordCount() (eof) and stops there. Starting at row 0,
  // previous gives -1, and a second previous stays at -1. last gives 3, next gives 4 with eof, and
  // a second next stays at 4. moveTo clamps: 99 gives 4 with eof, and -5 gives -1 with bof.
  const Step steps[] = {
      {"open", 0, false, false},      {"previous", -1, true, false}, {"previous", -1, true, false},
      {"next", 0, false, false},      {"last", 3, false, false},     {"next", 4, false, true},
      {"next", 4, false, true},       {"previous", 3, false, false}, {"to 99", 4, false, true},
      {"to -5", -1, true, false},     {"to 2", 2, false, false},     {"first", 0, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    const std::string a = s.action;
    // The "to " prefix is checked with rfind at position 0, and the rest of the text is parsed as
    // a row index.
    if (a == "previous") r->movePrevious();
    else if (a == "next") r->moveNext();
    else if (a == "last") r->moveLast();
    else if (a == "first") r->moveFirst();
    else if (a.rfind("to ", 0) == 0) r->moveTo(std::stoll(a.substr(3)));
    EXPECT_EQ(r->position(), s.position);
    EXPECT_EQ(r->bof(), s.bof);
    EXPECT_EQ(r->eof(), s.eof);
  }
  // value(0) with one argument reads column 0 of the current row. Row 2 of the descending order is
  // "000000002".
  r->moveTo(2);
  EXPECT_EQ(str(r->value(0)), "000000002");
}

TEST_P(ClientTest, EmptyResultIsAtBothEndsAndHasNoCurrentRow) {
  createChanges();
  auto r = query("select * from Changes");
  EXPECT_EQ(r->recordCount(), 0);
  // An empty result is at bof and eof at once. Moves keep it there without throwing.
  EXPECT_TRUE(r->bof());
  EXPECT_TRUE(r->eof());
  r->moveNext();
  r->moveLast();
  EXPECT_TRUE(r->bof() && r->eof());
  // With no current row, bookmark, value and deleteCurrent all throw. The column list still comes
  // from the statement, giving the table's 5 columns.
  EXPECT_THROW(r->bookmark(), dbclient::Error);
  EXPECT_THROW(r->value(0), dbclient::Error);
  EXPECT_THROW(r->deleteCurrent(), dbclient::Error);
  EXPECT_EQ(r->columns().size(), 5u);
}

TEST_P(ClientTest, DateTextsAreParsedAndFindTheDocumentOnTheBound) {
  createChanges();
  // One document exactly at midnight of each bound, one inside, one after.
  conn.execute("insert into Changes (ChgNo, ChgDate) values ('A', " +
               testdb::timestampLiteral(kind(), "2005-02-01 00:00:00.000") + ")");
  // B falls inside the first day, C at midnight of the second, and D one second later. A date text
  // therefore stands for midnight: the range 2005/2/1 to 2005/2/2 holds A, B and C but not D.
  addChange("B", at(2005, 2, 1, 13, 30), 0, 0, std::monostate{});
  addChange("C", at(2005, 2, 2), 0, 0, std::monostate{});
  addChange("D", at(2005, 2, 2, 0, 0, 1), 0, 0, std::monostate{});

  struct Case {
    const char* name;
    const char* sql;
    Parameters params;
    std::vector<std::string> found;
  };
  // Equality with "2005/2/1" finds only A at midnight. The spaces around " 2005/2/2 " must be
  // accepted. A text of size 0 must still carry "D" whole.
  const Case cases[] = {
      {"equal to a date text", "select ChgNo from Changes where ChgDate = ? order by ChgNo", {date("2005/2/1")}, {"A"}},
      {"range of date texts", "select ChgNo from Changes where ChgDate >= ? and ChgDate <= ? order by ChgNo",
       {date("2005/2/1"), date(" 2005/2/2 ")}, {"A", "B", "C"}},
      {"date-time value", "select ChgNo from Changes where ChgDate = ? order by ChgNo", {date(at(2005, 2, 1, 13, 30))},
       {"B"}},
      {"text parameter longer than its size", "select ChgNo from Changes where ChgNo = ?", {text("D", 0)}, {"D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = query(c.sql, c.params);
    EXPECT_EQ(column(*r, 0), c.found);
  }
}

TEST_P(ClientTest, DateTextThatDoesNotParseRaisesNamingItAndSendsNothing) {
  createChanges();
  int sent = 0;
  conn.addStatementListener([&](const std::string&) { ++sent; });
  // The bad texts are month 13, February 30, a word, and dashes that do not match the set short
  // date form.
  for (const char* bad : {"2005/13/1", "2005/2/30", "tomorrow", "2005-02-01"}) {
    SCOPED_TRACE(bad);
    try {
      query("select ChgNo from Changes where ChgDate >= ?", {date(bad)});
      ADD_FAILURE() << "no error";
    } catch (const dbclient::Error& e) {
      // The error must quote the bad text in single quotes, as in '2005/2/30'.
      EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos) << e.what();
    }
  }
  // The listener counts every statement text the connection sends, and it stays at zero: a date
  // that does not parse stops the statement before it goes out.
  EXPECT_EQ(sent, 0);
}

TEST_P(ClientTest, NullsAndValuesRoundTripThroughParameters) {
  createChanges();
  // Row N has a null date and notes. Row V has 125 ms and an empty note, which must not turn into
  // null. Row Z gets typed nulls for price and states.
  addChange("N", std::monostate{}, 12.25, -3, std::monostate{});
  addChange("V", at(2004, 12, 31, 23, 59, 58, 125), 0.1, 32000, "");
  conn.execute("insert into Changes (ChgNo, ChgPrice, States) values (?, ?, ?)",
               {text("Z"), null(DataType::adDouble), null(DataType::adSmallInt)});

  auto r = query("select ChgNo, ChgDate, ChgPrice, States, Notes from Changes order by ChgNo");
  ASSERT_EQ(r->recordCount(), 3);
  EXPECT_TRUE(r->isNull(0, 1));
  EXPECT_EQ(r->value(0, 2), Value(12.25));
  EXPECT_EQ(r->value(0, 3), Value(std::int64_t{-3}));
  EXPECT_TRUE(r->isNull(0, 4));
  // The stored date and time is taken apart field by field, so a shift in any part shows.
  const auto parts = platform::decodeDateTime(std::get<DateTime>(r->value(1, 1)).days);
  // SQL Server's datetime keeps 1/300 s: .125 is stored as .127.
  EXPECT_EQ((std::vector<int>{parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second, parts.msec}),
            (std::vector<int>{2004, 12, 31, 23, 59, 58, kind() == Kind::Tds ? 127 : 125}));
  // 0.1 is compared exactly: a double must come back bit for bit.
  EXPECT_EQ(r->value(1, 2), Value(0.1));
  EXPECT_EQ(r->value(1, 3), Value(std::int64_t{32000}));
  EXPECT_FALSE(r->isNull(1, 4));
  EXPECT_TRUE(r->isNull(2, 2));
  EXPECT_TRUE(r->isNull(2, 3));
}

// One text goes in as a parameter and the other inside the SQL text. Both are then found through
// parameters, so the encoding must agree both ways.
TEST_P(ClientTest, ChineseTextRoundTrips) {
  createChanges();
  const std::string notes = "進貨退出－傳票號碼：第一號";
  addChange("1", std::monostate{}, 0, 0, notes);
  conn.execute("insert into Changes (ChgNo, Notes) values ('2', '銷售')");
  auto r = query("select ChgNo, Notes from Changes where Notes = ? or Notes = ? order by ChgNo",
                 {text(notes), text("銷售")});
  ASSERT_EQ(r->recordCount(), 2);
  EXPECT_EQ(str(r->value(0, 1)), notes);
  EXPECT_EQ(str(r->value(1, 1)), "銷售");
}

TEST_P(ClientTest, ColumnNamesAreFoundWithoutRegardToCase) {
  createChanges();
  auto r = query("select ChgNo, Notes from Changes");
  EXPECT_EQ(r->findColumn("CHGNO"), 0);
  EXPECT_EQ(r->findColumn("notes"), 1);
  // -1 for a name that is not among the selected columns, even though the table has it.
  EXPECT_EQ(r->findColumn("ChgDate"), -1);
}

// ddl is the column type declared, literal is the SQL text inserted into it, type is the client
// type the column must report, and value is what the row must read back as.
struct TypeCase {
  const char* ddl;
  std::string literal;
  DataType type;
  Value value;
};

TEST_P(ClientTest, ColumnTypesMapToClientTypes) {
  // Every kind shares these cases; the per-kind cases below add the types each server has.
  std::vector<TypeCase> cases = {
      {"smallint", "-7", DataType::adSmallInt, std::int64_t{-7}},
      {"integer", "70000", DataType::adInteger, std::int64_t{70000}},
      {"bigint", "5000000000", DataType::adBigInt, std::int64_t{5000000000}},
      {"varchar(9)", "'中文'", DataType::adVarChar, std::string("中文")},
      {testdb::timestampType(kind()), testdb::timestampLiteral(kind(), "2005-02-01 10:11:12.000"), DataType::adDBTimeStamp, at(2005, 2, 1, 10, 11, 12)},
  };
  if (kind() != Kind::Tds) cases.push_back({"date", "'2005-02-01'", DataType::adDBDate, at(2005, 2, 1)});
  if (kind() == Kind::Tds) {
    // The types of the store's tables on SQL Server.
    cases.push_back({"float", "2.5", DataType::adDouble, 2.5});
    cases.push_back({"real", "1.5", DataType::adSingle, 1.5});
    cases.push_back({"decimal(10,2)", "3.25", DataType::adNumeric, 3.25});
    cases.push_back({"money", "12.3456", DataType::adNumeric, 12.3456});
    cases.push_back({"smallmoney", "-2.5", DataType::adNumeric, -2.5});
    cases.push_back({"tinyint", "200", DataType::adTinyInt, std::int64_t{200}});
    cases.push_back({"bit", "1", DataType::adBoolean, true});
    // SQL Server and PostgreSQL pad char(3) to "ab ", while SQLite gives "ab" back unpadded.
    cases.push_back({"char(3)", "'ab'", DataType::adChar, std::string("ab ")});
    cases.push_back({"nvarchar(5)", "N'中文'", DataType::adVarWChar, std::string("中文")});
    // The seconds are gone when read back: 10:11:29 stored as smalldatetime reads as 10:11.
    cases.push_back({"smalldatetime", testdb::timestampLiteral(kind(), "2005-02-01 10:11:29"), DataType::adDBTimeStamp, at(2005, 2, 1, 10, 11)});
  } else if (kind() == Kind::SQLite) {
    cases.push_back({"float", "2.5", DataType::adDouble, 2.5});
    cases.push_back({"numeric(10,2)", "3.25", DataType::adDouble, 3.25});  // the driver reports SQL_DOUBLE
    cases.push_back({"tinyint", "200", DataType::adTinyInt, std::int64_t{200}});
    cases.push_back({"char(3)", "'ab'", DataType::adVarChar, std::string("ab")});
    cases.push_back({"text", "'long'", DataType::adLongVarChar, std::string("long")});
    cases.push_back({"bit", "1", DataType::adBoolean, true});
    cases.push_back({"blob", "x'00ff'", DataType::adBinary, std::string("\0\xff", 2)});
  } else {
    cases.push_back({"real", "1.5", DataType::adSingle, 1.5});
    cases.push_back({"double precision", "2.5", DataType::adDouble, 2.5});
    cases.push_back({"numeric(10,2)", "3.25", DataType::adNumeric, 3.25});
    cases.push_back({"char(3)", "'ab'", DataType::adChar, std::string("ab ")});
    cases.push_back({"text", "'long'", DataType::adLongVarChar, std::string("long")});
    cases.push_back({"boolean", "true", DataType::adBoolean, true});
    // A time-only value reads back dated 1899-12-30.
    cases.push_back({"time", "'10:11:12'", DataType::adDBTime, at(1899, 12, 30, 10, 11, 12)});
    cases.push_back({"bytea", "'\\x00ff'::bytea", DataType::adLongVarBinary, std::string("\0\xff", 2)});
    // The uuid is expected back in upper case.
    cases.push_back({"uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", DataType::adGUID,
                     std::string("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11")});
  }
  // One column per case, named c0, c1 and so on, plus one insert of all literals. The first two
  // cases give "create table Types (c0 smallint, c1 integer".
  std::string ddl = "create table Types (", values = "insert into Types values (";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ddl += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].ddl;
    values += (i ? ", " : "") + cases[i].literal;
  }
  conn.execute(ddl + ")");
  conn.execute(values + ")");
  // The second row sets only c0, to null, so every column of it is null.
  conn.execute("insert into Types (c0) values (null)");
  // The case expression sorts the row whose c0 is null last, so row 0 holds the literals and row 1
  // the nulls.
  auto r = query("select * from Types order by case when c0 is null then 1 else 0 end");
  ASSERT_EQ(r->columns().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].ddl);
    EXPECT_EQ(r->columns()[i].type, cases[i].type);
    EXPECT_EQ(r->value(0, static_cast<int>(i)), cases[i].value);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(r->isNull(1, static_cast<int>(i))) << cases[i].ddl;
}

TEST_P(ClientTest, ManyRowsWithNullsSurviveStorageBoundaries) {
  conn.execute("create table Many (k integer primary key, v integer, t varchar(12))");
  if (kind() == Kind::Tds) {
    // On SQL Server the keys come in through testdb::execInTdsSchema. The update then fills v and
    // t using SQL Server's + to join text.
    testdb::execInTdsSchema({"insert into Many (k) select generate_series(1, 10000)"});
    conn.execute("update Many set v = case when k % 7 = 0 then null else k * 2 end, "
                 "t = case when k % 5 = 0 then null else 'r' + cast(k as varchar(11)) end");
  } else {
    conn.execute(
        "insert into Many (k, v, t) with recursive c(x) as (select 1 union all select x + 1 from c where x < 10000) "
        "select x, case when x % 7 = 0 then null else x * 2 end, case when x % 5 = 0 then null else 'r' || x end "
        "from c");
  }
  auto r = query("select k, v, t from Many order by k");
  ASSERT_EQ(r->recordCount(), 10000);
  // The sampled rows sit on both sides of 256, 4096 and 8192, where storage blocks may end. Rows
  // are 0-based, so x = row + 1 is the key. Row 255 gives x 256: 256 % 7 is 4, so v is 512, and
  // 256 % 5 is 1, so t is "r256".
  for (long long row : {0LL, 255LL, 256LL, 4095LL, 4096LL, 4097LL, 8191LL, 8192LL, 9999LL}) {
    SCOPED_TRACE(row);
    const long long x = row + 1;
    EXPECT_EQ(r->value(row, 0), Value(std::int64_t{x}));
    EXPECT_EQ(r->isNull(row, 1), x % 7 == 0);
    if (x % 7 != 0) {
      EXPECT_EQ(r->value(row, 1), Value(std::int64_t{x * 2}));
    }
    EXPECT_EQ(r->isNull(row, 2), x % 5 == 0);
    if (x % 5 != 0) {
      EXPECT_EQ(str(r->value(row, 2)), "r" + std::to_string(x));
    }
  }
}

TEST_P(ClientTest, LongValuesAreReadWhole) {
  conn.execute("create table Texts (k integer, short varchar(3), body text)");
  std::string body;
  for (int i = 0; i < 3000; ++i) body += "傳票" + std::to_string(i);  // about 24000 bytes
  conn.execute("insert into Texts values (1, 'abc', ?)", {text(body)});
  if (kind() == Kind::SQLite) {
    // SQLite keeps a text longer than its declared size.
    conn.execute("insert into Texts values (2, 'abcdefgh中文', 'x')");
  }
  auto r = query("select k, short, body from Texts order by k");
  // The whole body must come back, not a prefix cut at a fetch buffer size.
  EXPECT_EQ(str(r->value(0, 2)), body);
  EXPECT_EQ(str(r->value(0, 1)), "abc");
  if (kind() == Kind::SQLite) {
    EXPECT_EQ(str(r->value(1, 1)), "abcdefgh中文");
  }
}

TEST_P(ClientTest, BookmarksDesignateRowsOfTheirOwnResultOnly) {
  createChanges();
  for (const char* no : {"1", "2", "3"}) addChange(no, at(2005, 2, 1), 1, 0, "n");
  auto r = query("select ChgNo from Changes order by ChgNo");
  // bookmarkAt takes a row by index without moving the cursor; bookmark() takes the current row.
  const auto first = r->bookmarkAt(0);
  const auto third = r->bookmarkAt(2);
  r->moveTo(1);
  const auto current = r->bookmark();

  struct Case {
    const char* name;
    dbclient::Bookmark a, b;
    BookmarkOrder order;
  };
  // other runs the same statement but is a separate result. Its bookmarks are NotComparable with
  // r's even for the same row.
  auto other = query("select ChgNo from Changes order by ChgNo");
  const Case cases[] = {
      {"earlier row", first, third, BookmarkOrder::Less},
      {"later row", third, current, BookmarkOrder::Greater},
      {"same row", current, r->bookmarkAt(1), BookmarkOrder::Equal},
      {"row of another result", first, other->bookmarkAt(0), BookmarkOrder::NotComparable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r->compareBookmarks(c.a, c.b), c.order);
  }
  EXPECT_NE(r->resultId(), other->resultId());

  r->moveToBookmark(third);
  EXPECT_EQ(str(r->value(0)), "3");
  // A bookmark of another result throws and leaves the cursor at 2.
  EXPECT_THROW(r->moveToBookmark(other->bookmarkAt(0)), dbclient::Error);
  EXPECT_EQ(r->position(), 2);

  const auto before = r->resultId();
  // requery gives the result a new resultId. Bookmarks taken before no longer compare, and moving
  // to one fails with "Record not found".
  r->requery({});
  EXPECT_NE(r->resultId(), before);
  EXPECT_EQ(r->compareBookmarks(first, r->bookmarkAt(0)), BookmarkOrder::NotComparable);
  try {
    r->moveToBookmark(first);
    ADD_FAILURE() << "a bookmark of the previous result moved";
  } catch (const dbclient::Error& e) {
    EXPECT_STREQ(e.what(), "Record not found");
  }
}

TEST_P(ClientTest, RequeryRunsTheStatementWithNewValues) {
  createChanges();
  for (const char* no : {"1", "2", "3", "4", "5"}) addChange(no, at(2005, 2, 1), 1, 0, "n");
  const std::string sql = "select ChgNo from Changes where ChgNo >= ? and ChgNo <= ? order by ChgNo";
  auto r = query(sql, {text("1"), text("2")});
  r->moveLast();
  conn.execute("delete from Changes where ChgNo = '4'");
  // The new values replace the old ones, giving the range 3 to 5. Row 4 was deleted in between, so
  // the rows are 3 and 5, and the cursor is back at 0 despite the earlier moveLast.
  r->requery({text("3"), text("5")});
  EXPECT_EQ(column(*r, 0), (std::vector<std::string>{"3", "5"}));
  EXPECT_EQ(r->position(), 0);
  EXPECT_TRUE(r->isOpen());
}

// A result run again and again keeps its statement: every run must still see
// its own values (also after a null, a longer text, a result larger than the
// fetch buffers held so far) and tell the listeners, and a statement of a
// closed connection must not be used on the next one.
TEST_P(ClientTest, RequeryAgainAndAgainFollowsEveryNewValue) {
  createChanges();
  for (int i = 0; i < 300; ++i) {
    char no[8];
    // %03d gives keys "000" to "299" that sort as numbers do. The price equals i.
    std::snprintf(no, sizeof no, "%03d", i);
    addChange(no, at(2005, 2, 1), i, 0, "n");
  }
  const std::string sql = "select ChgNo, ChgPrice from Changes where ChgNo >= ? and ChgNo <= ? order by ChgNo";
  int statements = 0;
  // Adding the bool counts only statements whose text is exactly sql.
  conn.addStatementListener([&](const std::string& s) { statements += s == sql; });
  auto r = query(sql, {text("000"), text("002")});
  struct Run {
    Value lo, hi;
    long long rows;
    const char* first;
    const char* last;
  };
  // A null lower bound matches no row. The long upper bound still lets exactly "100" through: it
  // is at most that text, while "101" is above it. "000" to "299" returns all 300 rows, more than
  // any run before, and "9" matches none.
  const Run runs[] = {
      {std::string("005"), std::string("005"), 1, "005", "005"},
      {std::string("010"), std::string("012"), 3, "010", "012"},
      {std::monostate{}, std::string("012"), 0, nullptr, nullptr},
      {std::string("100"), std::string("100 and a text longer than before"), 1, "100", "100"},
      {std::string("000"), std::string("299"), 300, "000", "299"},
      {std::string("200"), std::string("201"), 2, "200", "201"},
      {std::string("9"), std::string("9"), 0, nullptr, nullptr},
  };
  // Starts at 1 for the first query. Each requery must add one, also after the reconnect, which
  // shows the statement ran again.
  int expected = 1;
  for (int round = 0; round < 2; ++round) {
    for (const Run& run : runs) {
      SCOPED_TRACE(str(run.lo) + " .. " + str(run.hi));
      r->requery({{DataType::adVarChar, 9, true, run.lo}, {DataType::adVarChar, 9, true, run.hi}});
      EXPECT_EQ(statements, ++expected);
      ASSERT_EQ(r->recordCount(), run.rows);
      if (run.first) {
        EXPECT_EQ(str(r->value(0, 0)), run.first);
        EXPECT_EQ(str(r->value(run.rows - 1, 0)), run.last);
        // The price of each row equals its number, so "012" must read back as 12.0.
        EXPECT_EQ(std::get<double>(r->value(run.rows - 1, 1)), std::stod(run.last));
      }
    }
    // The connection goes and comes back: the next run starts on the new one.
    conn.close();
    // Reopens the same database. The second round repeats every run on the new connection.
    conn.open(connectionString, false);
  }
  EXPECT_TRUE(r->isOpen());
}

TEST_P(ClientTest, FailedRequeryKeepsTheRowsAndTellsWhetherTheyAreUsable) {
  createChanges();
  addChange("1", at(2005, 2, 1), 1, 0, "n");
  auto r = query("select ChgNo from Changes where ChgDate >= ?", {date("2005/1/1")});
  // Month 99 fails to parse. The result stays open and keeps its previous rows.
  EXPECT_THROW(r->requery({date("2005/99/1")}), dbclient::Error);
  EXPECT_TRUE(r->isOpen());
  EXPECT_EQ(column(*r, 0), (std::vector<std::string>{"1"}));

  conn.close();
  try {
    // Once the connection is closed, requery fails with kClosed and the result closes, yet its
    // rows stay readable and it no longer supports updates.
    r->requery({date("2005/1/1")});
    ADD_FAILURE() << "requery on a closed connection";
  } catch (const dbclient::Error& e) {
    EXPECT_STREQ(e.what(), kClosed);
  }
  EXPECT_FALSE(r->isOpen());
  EXPECT_EQ(column(*r, 0), (std::vector<std::string>{"1"}));
  EXPECT_FALSE(r->supportsUpdates());
}

TEST_P(ClientTest, DeleteCurrentRemovesTheRowFromTableAndResult) {
  createChanges();
  for (const char* no : {"1", "2", "3", "4"}) addChange(no, at(2005, 2, 1), 1.1, 0, "n");
  auto r = query("select * from Changes order by ChgNo");
  ASSERT_TRUE(r->supportsUpdates());
  std::vector<dbclient::Bookmark> marks;
  for (long long i = 0; i < 4; ++i) marks.push_back(r->bookmarkAt(i));
  std::vector<std::string> sent;
  conn.addStatementListener([&](const std::string& s) { sent.push_back(s); });

  // Deletes the row with ChgNo "2". The cursor stays at 1, which now shows "3".
  r->moveTo(1);
  r->deleteCurrent();
  EXPECT_EQ(r->recordCount(), 3);
  EXPECT_EQ(r->position(), 1);
  EXPECT_EQ(str(r->value(0)), "3");
  EXPECT_EQ(column(*r, 0), (std::vector<std::string>{"1", "3", "4"}));
  EXPECT_EQ(scalar("select count(*) from Changes where ChgNo = '2'"), 0);
  EXPECT_EQ(scalar("select count(*) from Changes"), 3);
  // The key decides: the float column is not compared.
  ASSERT_FALSE(sent.empty());
  // The first statement after the listener was added is the delete. It must name ChgNo and must
  // not compare ChgPrice.
  EXPECT_NE(lower(sent.front()).find("chgno"), std::string::npos) << sent.front();
  EXPECT_EQ(lower(sent.front()).find("chgprice"), std::string::npos) << sent.front();

  // Bookmarks of the remaining rows still work at their new places: "4" is now at 2. The deleted
  // row's bookmark throws and compares NotComparable even with itself.
  r->moveToBookmark(marks[3]);
  EXPECT_EQ(r->position(), 2);
  r->moveToBookmark(marks[0]);
  EXPECT_EQ(r->position(), 0);
  EXPECT_THROW(r->moveToBookmark(marks[1]), dbclient::Error);
  EXPECT_EQ(r->compareBookmarks(marks[0], marks[3]), BookmarkOrder::Less);
  EXPECT_EQ(r->compareBookmarks(marks[1], marks[1]), BookmarkOrder::NotComparable);

  r->moveLast();
  // Deleting the last row leaves the cursor at eof, and no transaction is left open behind the
  // deletes.
  r->deleteCurrent();
  EXPECT_TRUE(r->eof());
  EXPECT_EQ(r->recordCount(), 2);
  EXPECT_FALSE(conn.inTransaction());
}

TEST_P(ClientTest, DeleteWithoutKeyMatchesEveryColumnAndUndoesAnythingButOneRow) {
  conn.execute(std::string("create table Items (ChgNo varchar(9), ItemNo varchar(8), Qty ") +
               testdb::floatType(kind()) + ", Note varchar(10))");
  // Two identical rows, then one that differs. Ordered by Qty, Note, the identical pair comes
  // first and the 2.5 row last.
  conn.execute("insert into Items values ('1', 'A', 1.5, null)");
  conn.execute("insert into Items values ('1', 'A', 1.5, null)");
  conn.execute("insert into Items values ('1', 'A', 2.5, 'x')");
  auto r = query("select ChgNo, ItemNo, Qty, Note from Items order by Qty, Note");
  ASSERT_TRUE(r->supportsUpdates());

  r->moveLast();  // the row with a note: one row matches
  r->deleteCurrent();
  EXPECT_EQ(scalar("select count(*) from Items"), 2);

  r->moveFirst();  // two rows alike: the delete would remove both
  try {
    r->deleteCurrent();
    ADD_FAILURE() << "a delete of two rows went through";
  } catch (const dbclient::Error& e) {
    EXPECT_NE(std::string(e.what()).find("Too many rows"), std::string::npos) << e.what();
  }
  // The delete that matched two rows is undone: the table still has 2 rows and the result keeps
  // both.
  EXPECT_EQ(scalar("select count(*) from Items"), 2);
  EXPECT_EQ(r->recordCount(), 2);
  EXPECT_FALSE(conn.inTransaction());
  // This insert must outlive the close and reopen. An insert left in an open transaction would be
  // rolled back by close, as the transaction test shows.
  conn.execute("insert into Items values ('9', 'Z', 0, null)");  // back in autocommit mode
  conn.close();
  conn.open(connectionString, false);
  EXPECT_EQ(scalar("select count(*) from Items where ChgNo = '9'"), 1);
}

TEST_P(ClientTest, RowChangedSinceItWasReadIsNotDeleted) {
  createChanges();
  addChange("1", at(2005, 2, 1), 1, 0, "n");
  addChange("2", at(2005, 2, 1), 1, 0, "n");
  auto r = query("select ChgNo, Notes from Changes order by ChgNo");
  // The current row is "1". Its key changes after the read, so the delete matches nothing and the
  // result keeps both rows.
  conn.execute("update Changes set ChgNo = '1b' where ChgNo = '1'");
  try {
    r->deleteCurrent();
    ADD_FAILURE() << "deleted a row that is not there";
  } catch (const dbclient::Error& e) {
    EXPECT_NE(std::string(e.what()).find("Row cannot be located"), std::string::npos) << e.what();
  }
  EXPECT_EQ(r->recordCount(), 2);
  EXPECT_EQ(scalar("select count(*) from Changes"), 2);
}

TEST_P(ClientTest, OnlyResultsOfOneTableOnAnOpenConnectionSupportUpdates) {
  createChanges();
  conn.execute("create table ChgItem (ChgNo varchar(9), ItemNo varchar(8))");
  addChange("1", at(2005, 2, 1), 1, 0, "n");
  conn.execute("insert into ChgItem values ('1', 'I1')");
  // A result over two tables cannot be updated: deleteCurrent throws and ChgItem keeps its row.
  auto joined = query("select c.ChgNo, i.ItemNo from Changes c, ChgItem i where c.ChgNo = i.ChgNo");
  EXPECT_FALSE(joined->supportsUpdates());
  EXPECT_THROW(joined->deleteCurrent(), dbclient::Error);
  EXPECT_EQ(scalar("select count(*) from ChgItem"), 1);

  // A one-table result is updatable only while its connection is open.
  auto items = query("select * from ChgItem where ChgNo = ?", {text("1", 10)});
  EXPECT_TRUE(items->supportsUpdates());
  conn.close();
  EXPECT_FALSE(items->supportsUpdates());
  try {
    items->deleteCurrent();
    ADD_FAILURE() << "deleted on a closed connection";
  } catch (const dbclient::Error& e) {
    EXPECT_STREQ(e.what(), kClosed);
  }
  // value(1) reads column 1, ItemNo, of the current row 0.
  EXPECT_EQ(str(items->value(1)), "I1");  // the rows stay readable
}

TEST_P(ClientTest, TransactionsCommitOrUndoTheirStatements) {
  createChanges();
  struct Case {
    const char* name;
    bool guard, commit;
  };
  const Case cases[] = {{"rollback", false, false}, {"commit", false, true},
                        {"guard left without commit", true, false}, {"guard committed", true, true}};
  // Each case uses its own ChgNo, 1 to 4, so each count sees only its own row.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string no = std::to_string(++n);
    if (c.guard) {
      // Leaving this scope without commit undoes the insert, as the third case's expected count of
      // 0 shows.
      dbclient::Transaction t(conn);
      EXPECT_TRUE(conn.inTransaction());
      addChange(no, at(2005, 2, 1), 1, 0, "n");
      if (c.commit) t.commit();
    } else {
      conn.beginTransaction();
      addChange(no, at(2005, 2, 1), 1, 0, "n");
      if (c.commit) conn.commit();
      else conn.rollback();
    }
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(scalar("select count(*) from Changes where ChgNo = ?", {text(no)}), c.commit ? 1 : 0);
  }
  // commit and rollback with no open transaction throw, and so does a second beginTransaction.
  EXPECT_THROW(conn.commit(), dbclient::Error);
  EXPECT_THROW(conn.rollback(), dbclient::Error);
  conn.beginTransaction();
  EXPECT_THROW(conn.beginTransaction(), dbclient::Error);
  addChange("open", at(2005, 2, 1), 1, 0, "n");
  conn.close();  // rolls the open transaction back
  conn.open(connectionString, false);
  EXPECT_FALSE(conn.inTransaction());
  EXPECT_EQ(scalar("select count(*) from Changes where ChgNo = 'open'"), 0);
}

TEST_P(ClientTest, ExecuteReportsAffectedRowsAndListenersSeeEveryText) {
  createChanges();
  std::vector<std::string> sent;
  // addStatementListener returns an id that removeStatementListener takes back.
  const int id = conn.addStatementListener([&](const std::string& s) { sent.push_back(s); });
  for (const char* no : {"1", "2", "3"}) addChange(no, at(2005, 2, 1), 1, 0, "n");
  EXPECT_EQ(conn.execute("delete from Changes where ChgNo < ?", {text("3")}), 2);
  EXPECT_EQ(conn.execute("delete from Changes where ChgNo = 'none'"), 0);
  EXPECT_EQ(conn.openRecordset("update Changes set States = 1"), nullptr);
  // Three inserts plus the two deletes and the update make 6. sent[3] shows the text is sent with
  // its ? markers, not with the values.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[3], "delete from Changes where ChgNo < ?");
  EXPECT_EQ(sent[5], "update Changes set States = 1");
  conn.removeStatementListener(id);
  // The listener was removed, so this delete is not recorded.
  conn.execute("delete from Changes");
  EXPECT_EQ(sent.size(), 6u);
}

TEST_P(ClientTest, DriverErrorsReachTheCallerAndTheConnectionGoesOn) {
  try {
    conn.execute("select * from NoSuchTable");
    ADD_FAILURE() << "no error";
  } catch (const dbclient::Error& e) {
    const std::string m = e.what();
    // The driver's message must name the missing table and end without a period or newline. The
    // connection still works afterwards.
    EXPECT_NE(lower(m).find("nosuchtable"), std::string::npos) << m;
    EXPECT_NE(m.back(), '.');
    EXPECT_NE(m.back(), '\n');
  } catch (...) {
    ADD_FAILURE() << "not a client error";
  }
  EXPECT_EQ(scalar("select 1"), 1);
}

TEST_P(ClientTest, ClosedConnectionRefusesOperationsAndTellsListenersOncePerClose) {
  int disconnects = 0;
  conn.addDisconnectListener([&] { ++disconnects; });
  conn.close();
  // The second close finds the connection already closed, so listeners hear one disconnect.
  // lastConnectError stays empty.
  conn.close();
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(conn.state(), dbclient::ConnectionState::Closed);
  EXPECT_EQ(conn.lastConnectError(), "");
  for (const auto& op : std::vector<std::function<void()>>{[&] { conn.execute("select 1"); },
                                                           [&] { conn.openRecordset("select 1"); },
                                                           [&] { conn.beginTransaction(); }}) {
    try {
      op();
      ADD_FAILURE() << "ran on a closed connection";
    } catch (const dbclient::Error& e) {
      EXPECT_STREQ(e.what(), kClosed);
    }
  }
  conn.open(connectionString, false);
  // Opening an open connection throws and leaves it Open.
  EXPECT_THROW(conn.open(connectionString, false), dbclient::Error);
  EXPECT_EQ(conn.state(), dbclient::ConnectionState::Open);
}

// A result of a million values or more gives its memory back when it is
// freed: replaced by a small one, replaced again by a large one, closed. Every
// result read must still be whole and right.
TEST(LargeResult, ReadsRightAcrossRequeriesBetweenLargeAndSmall) {
  Connection conn;
  conn.open(testdb::freshDatabase(Kind::SQLite, "large"), false);
  // Eight columns: a million values at 131072 rows.
  const std::string sql =
      "with recursive c(x) as (select 1 union all select x + 1 from c where x < ?) "
      "select x, x * 2, 'r' || x, case when x % 3 = 0 then null else x end, x + 0.5, 'a', 'b', x % 7 from c";
  // Samples rows 0, 4095, 4096, the middle and the last, skipping those past the end. For 3 rows,
  // that leaves rows 0, 1 and 2.
  const auto check = [](Recordset& r, long long rows) {
    ASSERT_EQ(r.recordCount(), rows);
    for (long long row : {0LL, 4095LL, 4096LL, rows / 2, rows - 1}) {
      if (row >= rows) continue;
      SCOPED_TRACE(row);
      const long long x = row + 1;
      EXPECT_EQ(r.value(row, 0), Value(std::int64_t{x}));
      EXPECT_EQ(r.value(row, 1), Value(std::int64_t{x * 2}));
      EXPECT_EQ(str(r.value(row, 2)), "r" + std::to_string(x));
      EXPECT_EQ(r.isNull(row, 3), x % 3 == 0);
      EXPECT_EQ(r.value(row, 4), Value(static_cast<double>(x) + 0.5));
      EXPECT_EQ(r.value(row, 7), Value(std::int64_t{x % 7}));
    }
  };
  auto r = conn.openRecordset(sql, {integer(131072)});
  ASSERT_TRUE(r);
  check(*r, 131072);
  // The sizes alternate large and small and end at 140000, larger than the first result, so
  // storage held from before must grow too.
  for (const long long rows : {3LL, 131072LL, 1LL, 140000LL}) {
    SCOPED_TRACE(rows);
    r->requery({integer(rows)});
    check(*r, rows);
    // A bookmark of the last row must lead back there after moving to the first.
    const auto mark = r->bookmarkAt(rows - 1);
    r->moveFirst();
    r->moveToBookmark(mark);
    EXPECT_EQ(r->position(), rows - 1);
  }
  // Frees the large result before the next one opens.
  r.reset();
  auto again = conn.openRecordset(sql, {integer(5)});
  ASSERT_TRUE(again);
  check(*again, 5);
}

#if !defined(__SANITIZE_ADDRESS__)
// These memory tests are built only without AddressSanitizer, whose allocator holds freed memory
// back. Resident bytes are read as the second field of /proc/self/statm, in pages, times the page
// size.
long long residentBytes() {
  std::ifstream in("/proc/self/statm");
  long long size = 0, resident = 0;
  in >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// A large list (over a million values) that is closed and stays closed gives
// its memory back to the system once the program is idle again (the event
// loop runs), so the process does not keep the peak of its largest list for
// good.
TEST(LargeResult, AListLeftClosedGivesItsMemoryBackOnceTheProgramIsIdle) {
  Connection conn;
  conn.open(testdb::freshDatabase(Kind::SQLite, "large"), false);
  // Runs the event loop once so the baseline is taken with the program idle.
  platform::pumpEvents();
  const long long before = residentBytes();
  auto r = conn.openRecordset(
      "with recursive c(x) as (select 1 union all select x + 1 from c where x < 300000) "
      "select x, 'a row of the list ' || x, x + 0.5, x % 7 from c");
  ASSERT_TRUE(r);
  const long long held = residentBytes();
  // 8LL << 20 is 8 MiB of growth while the list is held.
  ASSERT_GT(held - before, 8LL << 20) << "the list should take some megabytes";
  r.reset();
  platform::pumpEvents();
  const long long closed = residentBytes();
  // Once closed and idle, the growth must drop below a quarter of the peak growth. For example, a
  // 40 MiB peak must fall under 10 MiB.
  EXPECT_LT(closed - before, (held - before) / 4)
      << "before " << before << ", with the list " << held << ", closed " << closed;
}

long long minorFaults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // ru_minflt counts minor page faults: pages the system had to map in for the process without
  // reading from disk.
  return u.ru_minflt;
}

// A list of some thousand rows closed and opened again at once (a requery,
// the reopen after a deletion) finds the heap that its rows and the driver's
// copy of them took the time before: the open writes into pages the process
// has, instead of having the system fault every one of them in afresh, which
// on a virtual machine costs more than reading the rows. (PostgreSQL's driver
// holds a copy of every value, one allocation each, until the fetch ends.)
TEST(ListOpenedAgain, WritesIntoTheHeapItTookTheTimeBefore) {
  if (!testdb::available(Kind::Postgres)) GTEST_SKIP() << testdb::skipReason(Kind::Postgres);
  // 240,000 values: far from a large result.
  const std::string rows =
      "select x, 'a row of the list ' || x, x + 0.5, x % 7, 'S001', x * 2, 'notes ' || x, x % 3 "
      "from generate_series(1, 30000) x";
  Connection conn;
  conn.open(testdb::freshDatabase(Kind::Postgres, "reopened"), false);
  // Whatever the tests before left free goes back to the system: the first
  // open takes its pages afresh.
  malloc_trim(0);
  // Counting starts here, so only faults of the first open and close are measured.
  const long long before = minorFaults();
  auto r = conn.openRecordset(rows);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->recordCount(), 30000);
  r.reset();
  const long long first = minorFaults() - before;
  // 250 pages, at 4 KiB each, is about a megabyte.
  ASSERT_GT(first, 250) << "the list should take a megabyte at least";
  for (int again = 1; again <= 3; ++again) {
    SCOPED_TRACE(again);
    const long long start = minorFaults();
    r = conn.openRecordset(rows);
    ASSERT_TRUE(r);
    r.reset();
    // Each reopen must fault in fewer than an eighth of the first open's pages. If the first took
    // 2000, each later one must stay under 250.
    EXPECT_LT(minorFaults() - start, first / 8) << "the first open faulted " << first << " pages in";
  }
}
#endif

// Every ClientTest body runs once on each of the three kinds, named after testdb::name.
INSTANTIATE_TEST_SUITE_P(Drivers, ClientTest, ::testing::Values(Kind::SQLite, Kind::Postgres, Kind::Tds),
                         [](const auto& info) { return std::string(testdb::name(info.param)); });

}  // namespace
