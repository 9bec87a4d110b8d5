#pragma once
// Plain ODBC doing the benchmarks' work the fastest simple way: a connection,
// a whole result block-fetched into column arrays, the transaction numbers,
// and the detail statement executed once per transaction.
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct PlainConnection {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  // Connects with an ODBC connection string; throws std::runtime_error when
  // that fails.
  explicit PlainConnection(std::string connectionString);
  ~PlainConnection();
  PlainConnection(const PlainConnection&) = delete;
  PlainConnection& operator=(const PlainConnection&) = delete;
  // Runs one statement; throws std::runtime_error when it fails.
  void exec(std::string sql);
};

// A result held the simple way: per column, fixed values packed at their
// width (date-times as 8-byte day numbers), texts in one byte run with end
// offsets, a null bit per row.
struct PlainColumn {
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLLEN width = 0;      // bound bytes per row
  int storedWidth = 0;   // bytes per value kept (0: text)
  std::vector<unsigned char> buffer;
  std::vector<SQLLEN> indicators;
  std::vector<unsigned char> fixed;
  std::string text;
  std::vector<std::uint32_t> ends;
  std::vector<bool> nulls;
};

struct PlainResult {
  std::vector<PlainColumn> columns;
  long long rows = 0;
  long long rawBytes = 0;  // the values at their true widths, texts' bytes
};

constexpr SQLULEN kPlainBlock = 256;

// Describes and binds every column of the statement's result for a block
// fetch of `block` rows.
void bindPlain(SQLHSTMT st, std::vector<PlainColumn>& columns, SQLULEN block, SQLULEN* fetched);

// Block-fetches the whole result into `r`; the bound buffers are let go
// afterwards (they are not part of the result).
void fetchPlain(SQLHSTMT st, PlainResult& r, SQLULEN block = kPlainBlock);

// The transaction numbers in order.
std::vector<std::string> transactionKeys(SQLHDBC dbc);

struct PlainWalk {
  long long rows = 0;  // item rows fetched
  double sum = 0;      // of every value read, so that the reads stay
};

// Prepares `detailSql` (one parameter: the transaction number) and executes
// it once per key and once more for the last (the step that hits the end),
// block-fetching the rows and reading every value once, as a program showing
// them would.
PlainWalk walkDetails(SQLHDBC dbc, std::string detailSql, const std::vector<std::string>& keys);

}  // namespace bench
