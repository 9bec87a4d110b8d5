/*
 * Reads whole results through plain ODBC calls into per-column arrays, and walks a detail
 * statement key by key. bindPlain describes a statement's columns and binds column-wise buffers
 * for block fetches. fetchPlain repacks each fetched block into packed values and text runs, then
 * drops the buffers. walkDetails reuses one prepared statement and one binding for every key, such
 * as those transactionKeys returns.
 */
#include "support/plainodbc.h"

#include <algorithm>
#include <cstring>

#include "platform/datetime.h"
#include "support/scratch.h"

namespace bench {

namespace {

double dayNumber(const SQL_TIMESTAMP_STRUCT& t) {
  // The ODBC fraction is in nanoseconds, so dividing by 1000000 passes whole milliseconds:
  // 123456789 gives 123.
  return platform::encodeDateTime({t.year, t.month, t.day, t.hour, t.minute, t.second,
                                   static_cast<int>(t.fraction / 1000000u)});
}

}  // namespace

PlainConnection::PlainConnection(std::string connectionString) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // ODBC needs the version attribute on the environment before a connection handle is allocated
  // from it.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  try {
    checkOdbc(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connectionString.data()), SQL_NTS, nullptr,
                               0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "connect");
  } catch (...) {
    // A throwing constructor runs no destructor, so the handles are freed here.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw;
  }
}

PlainConnection::~PlainConnection() {
  // The connection is closed and freed before its parent environment.
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

void PlainConnection::exec(std::string sql) {
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  const SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  try {
    checkOdbc(rc, SQL_HANDLE_STMT, st, sql.c_str());
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    throw;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
}

void bindPlain(SQLHSTMT st, std::vector<PlainColumn>& columns, SQLULEN block, SQLULEN* fetched) {
  SQLSMALLINT count = 0;
  SQLNumResultCols(st, &count);
  columns.assign(static_cast<std::size_t>(count), PlainColumn{});
  for (SQLUSMALLINT c = 1; c <= count; ++c) {
    SQLCHAR name[128];
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(st, c, name, sizeof name, &nameLen, &type, &size, &digits, &nullable);
    PlainColumn& col = columns[c - 1];
    switch (type) {
      case SQL_SMALLINT: col.cType = SQL_C_SSHORT; col.width = 2; col.storedWidth = 2; break;
      case SQL_INTEGER: col.cType = SQL_C_SLONG; col.width = 4; col.storedWidth = 4; break;
      case SQL_BIGINT: col.cType = SQL_C_SBIGINT; col.width = 8; col.storedWidth = 8; break;
      case SQL_REAL: col.cType = SQL_C_FLOAT; col.width = 4; col.storedWidth = 4; break;
      case SQL_FLOAT: case SQL_DOUBLE: case SQL_DECIMAL: case SQL_NUMERIC:
        col.cType = SQL_C_DOUBLE; col.width = 8; col.storedWidth = 8; break;
      case SQL_TYPE_TIMESTAMP: case SQL_TYPE_DATE:
        // Dates and timestamps are bound as the ODBC structure but kept as 8-byte day numbers.
        col.cType = SQL_C_TYPE_TIMESTAMP; col.width = sizeof(SQL_TIMESTAMP_STRUCT); col.storedWidth = 8; break;
      default:
        // Up to four bytes per character of UTF-8, and the terminator.
        col.cType = SQL_C_CHAR; col.width = static_cast<SQLLEN>(std::max<SQLULEN>(size, 1) * 4 + 1); break;
    }
    // Each column's buffer holds `block` values back to back: an INTEGER at block 256 takes 1024
    // bytes, and a varchar(9), bound at 37 bytes, takes 9472.
    col.buffer.resize(static_cast<std::size_t>(col.width) * block);
    col.indicators.resize(block);
    checkOdbc(SQLBindCol(st, c, col.cType, col.buffer.data(), col.width, col.indicators.data()), SQL_HANDLE_STMT,
              st, "bind");
  }
  SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0);
  // The driver writes each fetch's row count into `fetched`, so that pointer must stay valid until
  // fetching ends.
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, fetched, 0);
}

void fetchPlain(SQLHSTMT st, PlainResult& r, SQLULEN block) {
  SQLULEN fetched = 0;
  bindPlain(st, r.columns, block, &fetched);
  for (;;) {
    const SQLRETURN rc = SQLFetch(st);
    if (rc == SQL_NO_DATA) break;
    checkOdbc(rc, SQL_HANDLE_STMT, st, "fetch");
    for (PlainColumn& col : r.columns) {
      // Only the first `fetched` slots of a block hold rows; the last block may be short.
      for (SQLULEN i = 0; i < fetched; ++i) {
        const SQLLEN ind = col.indicators[i];
        const unsigned char* p = col.buffer.data() + static_cast<std::size_t>(col.width) * i;
        col.nulls.push_back(ind == SQL_NULL_DATA);
        if (col.storedWidth == 0) {
          if (ind > 0) col.text.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(ind));
          // ends holds each row's cumulative end offset, so a null or empty text has the same
          // start and end.
          col.ends.push_back(static_cast<std::uint32_t>(col.text.size()));
          if (ind != SQL_NULL_DATA) r.rawBytes += std::max<SQLLEN>(ind, 0);
          continue;
        }
        if (col.cType == SQL_C_TYPE_TIMESTAMP) {
          SQL_TIMESTAMP_STRUCT t;
          std::memcpy(&t, p, sizeof t);
          // A null timestamp is stored as 0 and other nulls keep whatever bytes the buffer holds,
          // so every row still takes exactly storedWidth bytes in fixed.
          const double d = ind == SQL_NULL_DATA ? 0 : dayNumber(t);
          const auto* b = reinterpret_cast<const unsigned char*>(&d);
          col.fixed.insert(col.fixed.end(), b, b + 8);
        } else {
          col.fixed.insert(col.fixed.end(), p, p + col.storedWidth);
        }
        if (ind != SQL_NULL_DATA) r.rawBytes += col.storedWidth;
      }
    }
    r.rows += static_cast<long long>(fetched);
  }
  // Unbinding before releasing the buffers leaves the statement with no pointers into freed
  // memory.
  SQLFreeStmt(st, SQL_UNBIND);
  for (PlainColumn& col : r.columns) {
    col.buffer = {};
    col.indicators = {};
  }
}

std::vector<std::string> transactionKeys(SQLHDBC dbc) {
  std::vector<std::string> k;
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  std::string text = "select TrNo from Transation order by TrNo";
  checkOdbc(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_HANDLE_STMT, st, "keys");
  char buf[16];
  SQLLEN ind = 0;
  SQLBindCol(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
  while (SQL_SUCCEEDED(SQLFetch(st))) k.emplace_back(buf);
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return k;
}

PlainWalk walkDetails(SQLHDBC dbc, std::string detailSql, const std::vector<std::string>& keys) {
  PlainWalk w;
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  checkOdbc(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(detailSql.data()), SQL_NTS), SQL_HANDLE_STMT, st, "prepare");
  char key[10] = {};
  SQLLEN keyLen = 0;
  // The key buffer takes nine characters and a terminator; keyLen tells the driver how many are
  // used.
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 9, 0, key, sizeof key, &keyLen);
  bool bound = false;
  std::vector<PlainColumn> columns;
  SQLULEN fetched = 0;
  for (std::size_t i = 0; i <= keys.size(); ++i) {
    // With keys A, B, C the clamped index executes A, B, C, C.
    const std::string& k = keys[std::min(i, keys.size() - 1)];
    std::memcpy(key, k.data(), k.size());
    keyLen = static_cast<SQLLEN>(k.size());
    checkOdbc(SQLExecute(st), SQL_HANDLE_STMT, st, "execute");
    // Every execution has the same columns, and bindings survive SQLFreeStmt with SQL_CLOSE, so
    // one binding of blocks of 16 serves every key.
    if (!bound) {
      bindPlain(st, columns, 16, &fetched);
      bound = true;
    }
    while (SQLFetch(st) != SQL_NO_DATA) {
      w.rows += static_cast<long long>(fetched);
      for (const PlainColumn& col : columns) {
        // Adding each indicator and each value's first byte makes every fetched row's values be
        // read.
        for (SQLULEN j = 0; j < fetched; ++j) w.sum += static_cast<double>(col.indicators[j]) + col.buffer[col.width * j];
      }
    }
    // Closing the cursor lets the prepared statement run again with the next key.
    SQLFreeStmt(st, SQL_CLOSE);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return w;
}

}  // namespace bench
