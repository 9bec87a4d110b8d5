/*
 * Builds demo store databases with demodb::build and reads them back through the SQLite3 ODBC
 * driver. The checks cover column names and types, row counts, key widths, text sizes in code page
 * 950, timestamp text, date ranges with bound parameters, null money columns, type codes, seed
 * determinism and failure handling. Odbc wraps one connection and returns every queried value as
 * text, so result sets compare as plain vectors. DemoDb builds one shared database for its
 * read-only tests in SetUpTestSuite. DemoDbBuild and DemoDbSchema tests each build their own
 * database inside a TempDir that is deleted on destruction.
 */
#include "tools/demodb.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp950.h"
#include "platform/datetime.h"

namespace fs = std::filesystem;

namespace {

// ---- a minimal ODBC session over the real SQLite3 driver -----------------------

std::string diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  // Collects every diagnostic record on the handle as "STATE message; " pairs, to give thrown
  // errors a readable reason.
  std::string out;
  SQLCHAR state[6], text[512];
  SQLINTEGER native;
  SQLSMALLINT len;
  // Records are numbered from 1, and the loop ends at the first call that is not SQL_SUCCESS,
  // which after the last record is SQL_NO_DATA. state holds five characters plus a terminator.
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len) ==
                          SQL_SUCCESS;
       ++i)
    out += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text) + "; ";
  return out;
}

// Turns any failed ODBC call into std::runtime_error. The duplicate-key test depends on this to
// see an insert fail through EXPECT_THROW.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what) {
  if (!SQL_SUCCEEDED(rc)) throw std::runtime_error(std::string(what) + ": " + diagnostics(type, h));
}

using Row = std::vector<std::optional<std::string>>;

// size is the column size the driver reports. For VARCHAR columns that is the declared length
// compared in expectStoreColumns.
struct Column {
  std::string name;
  SQLSMALLINT type;
  SQLULEN size;
};

// Owns one environment and one connection handle for its whole lifetime. Copying is deleted
// because two copies would free the same handles.
class Odbc {
 public:
  explicit Odbc(const std::string& dbPath) {
    // The environment must carry the ODBC 3 version attribute before a connection handle is
    // allocated from it. Of these setup calls, only the connect is checked.
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    const std::string cs = "Driver=SQLite3;Database=" + dbPath;
    check(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(cs.c_str())),
                           SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc_, "connect");
  }
  // Teardown runs children before parents: disconnect first, then free the connection, then free
  // the environment.
  ~Odbc() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  Odbc(const Odbc&) = delete;
  Odbc& operator=(const Odbc&) = delete;

  void exec(const std::string& sql) {
    // Stmt frees the statement handle when the method leaves, including when check throws.
    Stmt st(dbc_);
    check(SQLExecDirect(st.h, sql_(sql), SQL_NTS), SQL_HANDLE_STMT, st.h, sql.c_str());
  }

  // Executes the query only to read its result metadata; no rows are fetched.
  std::vector<Column> describe(const std::string& sql) {
    Stmt st(dbc_);
    check(SQLExecDirect(st.h, sql_(sql), SQL_NTS), SQL_HANDLE_STMT, st.h, sql.c_str());
    SQLSMALLINT n = 0;
    SQLNumResultCols(st.h, &n);
    std::vector<Column> cols;
    for (SQLSMALLINT i = 1; i <= n; ++i) {
      // Names longer than the 128-byte buffer would come back cut short. Every column name in
      // storeTables is far shorter.
      SQLCHAR name[128];
      SQLSMALLINT nameLen, type, digits, nullable;
      SQLULEN size;
      check(SQLDescribeCol(st.h, i, name, sizeof name, &nameLen, &type, &size, &digits, &nullable),
            SQL_HANDLE_STMT, st.h, "describe");
      cols.push_back({reinterpret_cast<char*>(name), type, size});
    }
    return cols;
  }

  // Runs a statement with timestamp parameters bound as SQL_TYPE_TIMESTAMP and
  // returns every row, each value as text (NULL as nullopt).
  std::vector<Row> query(const std::string& sql, std::vector<SQL_TIMESTAMP_STRUCT> stamps = {}) {
    Stmt st(dbc_);
    check(SQLPrepare(st.h, sql_(sql), SQL_NTS), SQL_HANDLE_STMT, st.h, sql.c_str());
    // Each indicator is 0, so no parameter is sent as NULL. stamps is a by-value copy that is
    // never resized, so the bound addresses stay valid through SQLExecute.
    std::vector<SQLLEN> ind(stamps.size(), 0);
    for (std::size_t i = 0; i < stamps.size(); ++i)
      check(SQLBindParameter(st.h, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                             SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &stamps[i], 0, &ind[i]),
            SQL_HANDLE_STMT, st.h, "bind");
    check(SQLExecute(st.h), SQL_HANDLE_STMT, st.h, sql.c_str());
    SQLSMALLINT n = 0;
    SQLNumResultCols(st.h, &n);
    std::vector<Row> rows;
    // Rows are read until SQLFetch returns anything other than SQL_SUCCESS. Each column is fetched
    // as character data.
    while (SQLFetch(st.h) == SQL_SUCCESS) {
      Row row;
      for (SQLSMALLINT c = 1; c <= n; ++c) {
        // check accepts SQL_SUCCESS_WITH_INFO, so a value longer than 1023 bytes would be cut
        // without throwing. The text columns here are at most 60 bytes wide.
        char buf[1024];
        SQLLEN len = 0;
        check(SQLGetData(st.h, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buf, sizeof buf, &len),
              SQL_HANDLE_STMT, st.h, "get data");
        // The driver's SQL_NULL_DATA indicator becomes nullopt, which keeps NULL apart from an
        // empty string in row comparisons.
        row.push_back(len == SQL_NULL_DATA ? std::nullopt : std::optional<std::string>(buf));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Reads the first column of the first row as a number. at() throws when the query returns no
  // rows.
  long long count(const std::string& sql) { return std::stoll(*query(sql).at(0).at(0)); }

 private:
  // Statement handle scoped to a single call.
  struct Stmt {
    explicit Stmt(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h); }
    ~Stmt() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
    SQLHSTMT h = SQL_NULL_HSTMT;
  };
  // ODBC takes non-const SQLCHAR pointers even for input text, hence the const_cast; the string is
  // passed only as input.
  static SQLCHAR* sql_(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
  }
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// The time fields stay zero from the brace initialization, so the timestamp is midnight of the
// decoded day.
SQL_TIMESTAMP_STRUCT midnightOf(double day) {
  const platform::DateParts p = platform::decodeDateTime(day);
  SQL_TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(p.year);
  ts.month = static_cast<SQLUSMALLINT>(p.month);
  ts.day = static_cast<SQLUSMALLINT>(p.day);
  return ts;
}

// Expects text that begins "yyyy-mm-dd", as returned for timestamp columns. It reads fixed
// positions 0–3, 5–6 and 8–9 and drops the time, which gives midnight.
SQL_TIMESTAMP_STRUCT fromText(const std::string& ymd) {
  SQL_TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(std::stoi(ymd.substr(0, 4)));
  ts.month = static_cast<SQLUSMALLINT>(std::stoi(ymd.substr(5, 2)));
  ts.day = static_cast<SQLUSMALLINT>(std::stoi(ymd.substr(8, 2)));
  return ts;
}

// Writes a day in the same "yyyy-mm-dd" form as the first ten characters of a stored timestamp, so
// the two can be compared directly.
std::string dateText(double day) {
  const platform::DateParts p = platform::decodeDateTime(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

// Creates a unique directory or throws if it cannot. On destruction it removes the directory with
// everything in it and ignores errors.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "demodb_test_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// ---- the column types the record-set layer binds -------------------------------

constexpr SQLSMALLINT V = SQL_VARCHAR, S = SQL_SMALLINT, I = SQL_INTEGER, D = SQL_DOUBLE,
                      T = SQL_TYPE_TIMESTAMP;

// The expected layout of one table: column names in driver order with their reported types.
struct TableCase {
  const char* table;
  std::vector<Column> columns;  // size is checked for text columns only
};

// The column order, the types and the VARCHAR lengths are all checked. The lengths also set the
// byte limit in TextsFitTheirBig5Sizes.
const std::vector<TableCase>& storeTables() {
  static const std::vector<TableCase> tables = {
      {"Changes",
       {{"ChgNo", V, 9}, {"StNo", V, 4}, {"SupplierNo", V, 4}, {"ChgDate", T, 0},
        {"ChgPrice", D, 0}, {"ChgDiscamt", D, 0}, {"PersonNo", V, 5}, {"InvoiceNo", V, 10},
        {"States", S, 0}, {"Types", S, 0}, {"Flags", S, 0}, {"CheckNum", V, 10},
        {"MTDate", T, 0}, {"OrderDate", T, 0}, {"PaidMoney", I, 0}, {"Notes", V, 60},
        {"Duty", S, 0}}},
      {"ChgItem",
       {{"ChgNo", V, 9}, {"ItemNo", V, 8}, {"ChgQty", D, 0}, {"FreeQty", D, 0},
        {"UniPrice", D, 0}, {"TtlPrice", D, 0}, {"ValidDays", T, 0}}},
      {"Transation",
       {{"TrNo", V, 8}, {"StNo", V, 4}, {"TrDate", T, 0}, {"TrTime", T, 0}, {"TrPosNo", V, 2},
        {"PosClerk", V, 5}, {"ClerkNo", V, 5}, {"Invoice", V, 8}, {"VipNo", V, 8},
        {"Type", V, 1}, {"BusNo", V, 8}, {"Discount", D, 0}, {"DisRate", S, 0},
        {"TrAmount", D, 0}, {"TrAmtT", D, 0}, {"TrAmtN", D, 0}, {"TrTax", D, 0},
        {"TrCash", I, 0}, {"TrCreditCard", I, 0}, {"TrCreditCardNo", V, 16}, {"TrGift", I, 0},
        {"TrDebit", I, 0}, {"TrRepay", I, 0}}},
      {"SaleItem",
       {{"TrNo", V, 8}, {"ItemNo", V, 13}, {"ClsNo", V, 3}, {"SIType", V, 1}, {"SIPrice", D, 0},
        {"SIQty", D, 0}, {"SIDiscount", D, 0}, {"SIDisRate", D, 0}, {"SIAmount", D, 0},
        {"ImTax", V, 1}, {"SupplierNo", V, 4}, {"AvgCost", D, 0}, {"ShelfNo", V, 3}}},
      {"ChgType", {{"ChgType", S, 0}, {"TypeStr", V, 10}}},
      {"ChgFlag", {{"ChgFlag", S, 0}, {"FlagStr", V, 10}}},
      {"ChgState", {{"ChgState", S, 0}, {"StateStr", V, 10}}},
  };
  return tables;
}

// A failed ASSERT returns only from this helper, and the calling test goes on.
void expectStoreColumns(Odbc& db) {
  for (const auto& t : storeTables()) {
    SCOPED_TRACE(t.table);
    const auto got = db.describe(std::string("select * from ") + t.table);
    ASSERT_EQ(got.size(), t.columns.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(t.columns[i].name);
      EXPECT_EQ(got[i].name, t.columns[i].name);
      EXPECT_EQ(got[i].type, t.columns[i].type);
      // Only VARCHAR sizes are compared.
      if (t.columns[i].type == V) {
        EXPECT_EQ(got[i].size, t.columns[i].size);
      }
    }
  }
}

// ---- one small database shared by the read-only tests --------------------------

const demodb::DemoSizes kSizes{200, 6, 300, 4, 60};

class DemoDb : public ::testing::Test {
 protected:
  // One database built with seed 42 serves every test in the suite. today_ is read once here, and
  // the date tests measure the daysBack period from it.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    path_ = dir_->file("demo.db");
    today_ = platform::today();
    demodb::build(path_, kSizes, 42);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Static pointer so that the directory outlives each test and is deleted, together with the
  // database, in TearDownTestSuite.
  static TempDir* dir_;
  static std::string path_;
  static double today_;
};
TempDir* DemoDb::dir_ = nullptr;
std::string DemoDb::path_;
double DemoDb::today_ = 0;

TEST_F(DemoDb, DriverReportsTheBoundColumnTypes) {
  Odbc db(path_);
  expectStoreColumns(db);
}

TEST_F(DemoDb, DocumentAndItemCounts) {
  Odbc db(path_);
  EXPECT_EQ(db.count("select count(*) from Changes"), kSizes.purchaseDocs);
  EXPECT_EQ(db.count("select count(*) from Transation"), kSizes.salesDocs);
  // A distinct count equal to the row count shows that ChgNo is unique.
  EXPECT_EQ(db.count("select count(distinct ChgNo) from Changes"), kSizes.purchaseDocs);

  const struct {
    const char* name;
    const char* perDoc;
    int min, max;
  } items[] = {
      {"ChgItem", "select count(i.ChgNo) from Changes c left join ChgItem i on i.ChgNo = c.ChgNo "
                  "group by c.ChgNo", 0, kSizes.maxPurchaseItems},
      {"SaleItem", "select count(i.TrNo) from Transation t left join SaleItem i on i.TrNo = t.TrNo "
                   "group by t.TrNo", 1, kSizes.maxSalesItems},
  };
  for (const auto& c : items) {
    SCOPED_TRACE(c.name);
    std::set<int> seen;
    for (const auto& row : db.query(c.perDoc)) {
      const int n = std::stoi(*row.at(0));
      EXPECT_GE(n, c.min);
      EXPECT_LE(n, c.max);
      seen.insert(n);
    }
    // Documents differ in size: both the smallest and the largest occur.
    EXPECT_TRUE(seen.count(c.max));
    EXPECT_GT(seen.size(), 2u);
  }
  // No item row without its document.
  EXPECT_EQ(db.count("select count(*) from ChgItem where ChgNo not in (select ChgNo from Changes)"), 0);
  EXPECT_EQ(db.count("select count(*) from SaleItem where TrNo not in (select TrNo from Transation)"), 0);
  for (const char* t : {"ChgType", "ChgFlag", "ChgState"}) {
    SCOPED_TRACE(t);
    // Each lookup table of codes holds at least two entries.
    EXPECT_GE(db.count(std::string("select count(*) from ") + t), 2);
  }
}

TEST_F(DemoDb, DocumentNumbersHaveTheKeyWidth) {
  Odbc db(path_);
  // Purchase numbers are nine characters starting at 100000001. With 200 purchases the highest is
  // 100000000 + 200 = 100000200.
  const auto chg = db.query("select min(ChgNo), max(ChgNo), min(length(ChgNo)), max(length(ChgNo)) from Changes");
  EXPECT_EQ(*chg[0][0], "100000001");
  EXPECT_EQ(*chg[0][1], std::to_string(100000000 + kSizes.purchaseDocs));
  EXPECT_EQ(*chg[0][2], "9");
  EXPECT_EQ(*chg[0][3], "9");
  // Sales numbers are eight characters starting at 10000001. Only their start and width are
  // checked.
  const auto tr = db.query("select min(TrNo), max(TrNo), min(length(TrNo)), max(length(TrNo)) from Transation");
  EXPECT_EQ(*tr[0][0], "10000001");
  EXPECT_EQ(*tr[0][2], "8");
  EXPECT_EQ(*tr[0][3], "8");
}

TEST_F(DemoDb, TextsFitTheirBig5Sizes) {
  Odbc db(path_);
  bool sawChinese = false;
  for (const auto& t : storeTables()) {
    for (const auto& c : t.columns) {
      if (c.type != V) continue;
      SCOPED_TRACE(std::string(t.table) + "." + c.name);
      for (const auto& row : db.query("select " + c.name + " from " + t.table)) {
        if (!row[0]) continue;
        ASSERT_TRUE(platform::cp950::isValidUtf8(*row[0]));
        // byteLength counts the value in code page 950, which is the unit of the declared VARCHAR
        // sizes.
        ASSERT_LE(platform::cp950::byteLength(*row[0]), c.size) << *row[0];
        // Nothing outside code page 950: it would turn into "?" on the store system.
        ASSERT_EQ(platform::cp950::toCp950(*row[0]).find('?'), std::string::npos) << *row[0];
        // Any byte of 0x80 or above in UTF-8 text means a non-ASCII character. Seeing at least one
        // shows the size checks ran on Chinese text and not only on ASCII.
        for (unsigned char ch : *row[0]) sawChinese = sawChinese || ch >= 0x80;
      }
    }
  }
  EXPECT_TRUE(sawChinese);
}

TEST_F(DemoDb, DateTimesAreStoredAsTheDriversTimestampText) {
  Odbc db(path_);
  // The text form that matches the 23-character bound timestamp. Date-only columns must also end
  // at exactly midnight.
  const std::regex stampForm(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");
  const std::regex midnight(R"(.* 00:00:00\.000)");
  const struct {
    const char* table;
    const char* column;
    bool dateOnly;
  } cases[] = {{"Changes", "ChgDate", true},   {"Changes", "MTDate", false},
               {"Changes", "OrderDate", true}, {"ChgItem", "ValidDays", true},
               {"Transation", "TrDate", true}, {"Transation", "TrTime", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column);
    // SQLite's typeof() gives the storage class of each value. The dates must be stored as text,
    // not as numbers.
    for (const auto& row : db.query(std::string("select typeof(") + c.column + "), " + c.column +
                                    " from " + c.table)) {
      // NULL dates are skipped, since they have neither a storage class of text nor a form to
      // match.
      if (!row[1]) continue;
      ASSERT_EQ(*row[0], "text");
      ASSERT_TRUE(std::regex_match(*row[1], stampForm)) << *row[1];
      if (c.dateOnly) {
        ASSERT_TRUE(std::regex_match(*row[1], midnight)) << *row[1];
      }
    }
  }
  // Document dates lie in the period, the oldest and the newest at its ends.
  const std::string first = dateText(today_ - kSizes.daysBack), last = dateText(today_);
  for (const char* sql : {"select min(ChgDate), max(ChgDate) from Changes",
                          "select min(TrDate), max(TrDate) from Transation"}) {
    SCOPED_TRACE(sql);
    const auto r = db.query(sql);
    EXPECT_EQ(r[0][0]->substr(0, 10), first);
    EXPECT_EQ(r[0][1]->substr(0, 10), last);
  }
  // The time of a transaction falls on its date.
  EXPECT_EQ(db.count("select count(*) from Transation where substr(TrTime, 1, 10) <> substr(TrDate, 1, 10)"), 0);
}

TEST_F(DemoDb, BoundTimestampFindsDocumentsDatedExactlyOnTheBound) {
  Odbc db(path_);
  const struct {
    const char* name;
    const char* pick;
    const char* range;
    const char* sameDay;
  } cases[] = {
      {"Changes", "select ChgNo, ChgDate from Changes where ChgNo = '100000100'",
       "select ChgNo from Changes where ChgDate >= ? and ChgDate <= ? order by ChgNo",
       "select ChgNo from Changes where substr(ChgDate, 1, 10) = '%s' order by ChgNo"},
      {"Transation", "select TrNo, TrDate from Transation where TrNo = '10000150'",
       "select TrNo from Transation where TrDate >= ? and TrDate <= ? order by TrNo",
       "select TrNo from Transation where substr(TrDate, 1, 10) = '%s' order by TrNo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picked = db.query(c.pick);
    ASSERT_EQ(picked.size(), 1u);
    const std::string key = *picked[0][0];
    // The picked document's date, turned back into a midnight timestamp.
    const SQL_TIMESTAMP_STRUCT day = fromText(*picked[0][1]);

    // A range that begins and ends on the document's date holds it, and holds
    // exactly the documents of that date.
    const auto hits = db.query(c.range, {day, day});
    char sql[256];
    // The sameDay template has a single %s, which is filled with the date part of the picked
    // document's date.
    std::snprintf(sql, sizeof sql, c.sameDay, picked[0][1]->substr(0, 10).c_str());
    // Both queries are sorted by number, so the row vectors compare in order.
    EXPECT_EQ(hits, db.query(sql));
    EXPECT_NE(std::find(hits.begin(), hits.end(), Row{key}), hits.end());

    // A range that starts the day after leaves it out.
    SQL_TIMESTAMP_STRUCT next = fromText(dateText(
        platform::encodeDateTime({day.year, day.month, day.day}) + 1));
    const auto later = db.query(c.range, {next, next});
    EXPECT_EQ(std::find(later.begin(), later.end(), Row{key}), later.end());
  }
}

TEST_F(DemoDb, TodaysRangeFindsDocuments) {
  Odbc db(path_);
  // Midnight of today_ with between finds today's documents, which the range test above guarantees
  // to exist.
  const SQL_TIMESTAMP_STRUCT t = midnightOf(today_);
  EXPECT_FALSE(db.query("select ChgNo from Changes where ChgDate between ? and ?", {t, t}).empty());
  EXPECT_FALSE(db.query("select TrNo from Transation where TrDate between ? and ?", {t, t}).empty());
}

TEST_F(DemoDb, SomeMoneyColumnsAreNull) {
  Odbc db(path_);
  for (const char* sql : {"select count(*) from Changes where Duty is null",
                          "select count(*) from Changes where ChgPrice is null",
                          "select count(*) from Changes where ChgDiscamt is null",
                          "select count(*) from Transation where Discount is null",
                          "select count(*) from SaleItem where SIDiscount is null"}) {
    SCOPED_TRACE(sql);
    const long long n = db.count(sql);
    EXPECT_GT(n, 0);
    // Counts the rows of the table the query names, so each null count must be between 1 and the
    // table's full count minus one. SaleItem is tested first, then Transation, and Changes is the
    // fallback.
    EXPECT_LT(n, db.count(std::string("select count(*) from ") +
                          (std::string(sql).find("SaleItem") != std::string::npos ? "SaleItem"
                           : std::string(sql).find("Transation") != std::string::npos ? "Transation"
                                                                                       : "Changes")));
  }
}

// ---- builds of their own -------------------------------------------------------

std::set<std::optional<std::string>> distinctCodes(Odbc& db, const std::string& sql) {
  // Because the set holds optionals, NULL counts as one code of its own.
  std::set<std::optional<std::string>> out;
  for (const auto& row : db.query(sql)) out.insert(row.at(0));
  return out;
}

TEST(DemoDbBuild, EveryTypeCodeEvenInTheSmallestDatabase) {
  TempDir dir;
  const std::string path = dir.file("tiny.db");
  // Seven transactions of one item each give exactly seven SaleItem rows. Seven SIType codes
  // including NULL must all appear, so each item carries a different code. The five Type codes
  // including NULL must appear among the seven transactions.
  demodb::DemoSizes sizes{1, 1, 7, 1, 3};  // 7 transactions of one item each
  demodb::build(path, sizes, 3);
  Odbc db(path);
  using Codes = std::set<std::optional<std::string>>;
  const Codes types = distinctCodes(db, "select Type from Transation");
  for (const auto& code : Codes{"1", "2", "4", "9", std::nullopt}) {
    SCOPED_TRACE(code.value_or("NULL"));
    EXPECT_TRUE(types.count(code));
  }
  const Codes siTypes = distinctCodes(db, "select SIType from SaleItem");
  for (const auto& code : Codes{"1", "2", "3", "5", "4", "9", std::nullopt}) {
    SCOPED_TRACE(code.value_or("NULL"));
    EXPECT_TRUE(siTypes.count(code));
  }
  EXPECT_EQ(db.count("select count(*) from SaleItem"), 7);
}

TEST(DemoDbBuild, CodesOccurInALargerDatabaseToo) {
  TempDir dir;
  const std::string path = dir.file("mid.db");
  demodb::build(path, {50, 3, 3000, 3, 30}, 9);
  Odbc db(path);
  // Past the first rows the codes come from the generator's mix.
  const auto types = distinctCodes(db, "select Type from Transation where TrNo > '10000100'");
  // Exactly five distinct Type codes and seven SIType codes, NULL included: the same sets the tiny
  // database is required to hold.
  EXPECT_EQ(types.size(), 5u);
  const auto siTypes = distinctCodes(db, "select SIType from SaleItem where TrNo > '10000100'");
  EXPECT_EQ(siTypes.size(), 7u);
  EXPECT_GT(db.count("select count(*) from Transation where Type = '1'"),
            db.count("select count(*) from Transation where Type = '2'"));
}

TEST(DemoDbBuild, ExistingFileIsReplacedOnlyWhenAsked) {
  TempDir dir;
  const std::string path = dir.file("demo.db");
  { std::ofstream(path) << "keep me"; }
  const demodb::DemoSizes small{5, 2, 5, 2, 5};

  // Without the fourth argument, an existing file makes build throw and is left as it was. Passing
  // true below allows it to be replaced.
  EXPECT_THROW(demodb::build(path, small, 1), std::runtime_error);
  std::string content;
  std::getline(std::ifstream(path), content);
  EXPECT_EQ(content, "keep me");

  demodb::build(path, small, 1, true);
  Odbc db(path);
  EXPECT_EQ(db.count("select count(*) from Changes"), 5);

  // Nothing is left beside the database.
  std::vector<std::string> files;
  // After the build, the directory holds the database file alone and no side files.
  for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"demo.db"});
}

TEST(DemoDbBuild, BadRequestsFailWithoutLeavingFiles) {
  TempDir dir;
  const struct {
    const char* name;
    std::string path;
    demodb::DemoSizes sizes;
  } cases[] = {
      {"negative_purchases", dir.file("a.db"), {-1, 2, 5, 2, 5}},
      {"negative_items", dir.file("b.db"), {5, -2, 5, 2, 5}},
      {"negative_days", dir.file("c.db"), {5, 2, 5, 2, -1}},
      {"too_many_sales_for_TrNo", dir.file("d.db"), {5, 2, 90'000'000, 2, 5}},
      {"empty_path", "", {5, 2, 5, 2, 5}},
      {"folder", dir.path().string(), {5, 2, 5, 2, 5}},
      {"missing_folder", dir.file("no/such/dir.db"), {5, 2, 5, 2, 5}},
  };
  // Every case passes true for replacement, so each failure comes from the sizes or the path.
  // Numbering from 10000001, 8 digits allow at most 89,999,999 sales; 90,000,000 would reach
  // 100000000, which has 9 digits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(demodb::build(c.path, c.sizes, 1, true), std::runtime_error);
  }
  // No failed build leaves anything behind, not even a partial file.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DemoDbBuild, EmptyDatabaseHasTheSchema) {
  TempDir dir;
  const std::string path = dir.file("empty.db");
  // All sizes zero still create every table with the full column layout.
  demodb::build(path, {0, 0, 0, 0, 0}, 1);
  Odbc db(path);
  expectStoreColumns(db);
  EXPECT_EQ(db.count("select count(*) from Changes"), 0);
  EXPECT_EQ(db.count("select count(*) from SaleItem"), 0);
}

TEST(DemoDbBuild, SameSeedSameContent) {
  TempDir dir;
  const demodb::DemoSizes sizes{30, 4, 40, 3, 20};
  demodb::build(dir.file("a.db"), sizes, 5);
  demodb::build(dir.file("b.db"), sizes, 5);
  demodb::build(dir.file("c.db"), sizes, 6);
  Odbc a(dir.file("a.db")), b(dir.file("b.db")), c(dir.file("c.db"));
  // Item tables are ordered by rowid because their keys repeat. The same seed must reproduce every
  // row, and seed 6 must change at least one row in each table.
  for (const char* sql : {"select * from Changes order by ChgNo", "select * from ChgItem order by rowid",
                          "select * from Transation order by TrNo", "select * from SaleItem order by rowid"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(a.query(sql), b.query(sql));
    EXPECT_NE(a.query(sql), c.query(sql));
  }
}

// The schema statements build the same tables when run through ODBC.
TEST(DemoDbSchema, StatementsRunThroughOdbc) {
  TempDir dir;
  const std::string path = dir.file("schema.db");
  {
    Odbc db(path);
    // The statements run one at a time through exec. The scope ends this connection before a fresh
    // one reopens the file and checks the layout.
    for (const auto& sql : demodb::schemaStatements()) db.exec(sql);
  }
  Odbc db(path);
  expectStoreColumns(db);
  // Item tables take repeated keys; documents do not.
  db.exec("insert into ChgItem (ChgNo, ItemNo) values ('100000001', '1'), ('100000001', '1')");
  db.exec("insert into Changes (ChgNo) values ('100000001')");
  EXPECT_THROW(db.exec("insert into Changes (ChgNo) values ('100000001')"), std::runtime_error);
  EXPECT_EQ(db.count("select count(*) from ChgItem"), 2);
}

}  // namespace
