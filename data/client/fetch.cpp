/*
 * Reads a whole ODBC result into column storage, one ColumnValues per result column. describe
 * inspects each column once and records in a FetchPlan how it will be read: its storage kind, the
 * C type asked of the driver, whether it is bound into a block buffer and at what width, and
 * whether its bytes need code page 950 conversion. fetchRows binds the buffers on first use,
 * starting at eight rows and growing eightfold while blocks come back full, and fetches until no
 * data is left. Columns without a bound buffer are read with SQLGetData one row at a time.
 * fetchAll runs both steps and unbinds on the way out; callers that keep a plan across runs must
 * call unbind themselves before the plan moves or is destroyed.
 */
#include "data/client/fetch.h"
#include "data/client/progress.h"

#include <algorithm>
#include <cstring>

#include "data/client/watchdog.h"
#include "platform/cp950.h"
#include "platform/datetime.h"

namespace dbclient {
namespace {

// Rows per block fetch. Larger blocks gain nothing measurable with the
// drivers at hand; this keeps the bound buffers small.
constexpr SQLULEN kBlockRows = 256;
// Texts declared longer than this (in characters) are read with SQLGetData.
constexpr SQLULEN kMaxBoundChars = 1024;
// UTF-8 needs at most four bytes for a character the driver counts as one.
constexpr SQLLEN kBytesPerChar = 4;

// Picks the in-memory storage for a client type. Every type not listed, including the character,
// binary and GUID types, falls to Text, so binary values travel as byte strings.
Storage storageOf(DataType t) {
  switch (t) {
    case DataType::adTinyInt:
    case DataType::adSmallInt: return Storage::Int16;
    case DataType::adInteger: return Storage::Int32;
    case DataType::adBigInt: return Storage::Int64;
    case DataType::adSingle: return Storage::Float;
    case DataType::adDouble:
    case DataType::adNumeric: return Storage::Double;
    case DataType::adBoolean: return Storage::Bool;
    case DataType::adDBDate:
    case DataType::adDBTime:
    case DataType::adDBTimeStamp: return Storage::DateTime;
    default: return Storage::Text;
  }
}

bool isBinary(DataType t) {
  return t == DataType::adBinary || t == DataType::adVarBinary || t == DataType::adLongVarBinary;
}

// The long types are never bound: describe leaves their width at 0, so they are read with
// SQLGetData.
bool isLongType(DataType t) {
  return t == DataType::adLongVarChar || t == DataType::adLongVarWChar || t == DataType::adLongVarBinary;
}

// Chooses the C type the driver converts into. DateTime storage also needs the SQL type, because
// one storage kind covers three struct layouts; anything that is neither a date nor a time becomes
// a timestamp. describe may still replace the result with SQL_C_BINARY for code page 950 text.
SQLSMALLINT cTypeOf(SQLSMALLINT sqlType, DataType t, Storage s) {
  switch (s) {
    case Storage::Int16: return SQL_C_SSHORT;
    case Storage::Int32: return SQL_C_SLONG;
    case Storage::Int64: return SQL_C_SBIGINT;
    case Storage::Float: return SQL_C_FLOAT;
    case Storage::Double: return SQL_C_DOUBLE;
    case Storage::Bool: return SQL_C_BIT;
    case Storage::DateTime:
      if (sqlType == SQL_TYPE_DATE) return SQL_C_TYPE_DATE;
      if (sqlType == SQL_TYPE_TIME) return SQL_C_TYPE_TIME;
      return SQL_C_TYPE_TIMESTAMP;
    case Storage::Text: return isBinary(t) ? SQL_C_BINARY : SQL_C_CHAR;
  }
  // Reached when s matches none of the cases above.
  return SQL_C_CHAR;
}

// Gives the bytes one value of a fixed-size C type takes in a bound buffer. Character and binary
// types give 0, because describe computes their width from the declared size instead.
SQLLEN fixedWidth(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_SSHORT: return sizeof(SQLSMALLINT);
    case SQL_C_SLONG: return sizeof(SQLINTEGER);
    case SQL_C_SBIGINT: return sizeof(SQLBIGINT);
    case SQL_C_FLOAT: return sizeof(SQLREAL);
    case SQL_C_DOUBLE: return sizeof(SQLDOUBLE);
    case SQL_C_BIT: return sizeof(SQLCHAR);
    case SQL_C_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIME: return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    default: return 0;
  }
}

// memcpy reads the bytes without assuming the slot at width * row is aligned for T, and without
// treating the byte buffer as a T object.
template <typename T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Appends one fixed-width value read in the given C type.
void appendFixed(ColumnValues& col, SQLSMALLINT cType, const unsigned char* p) {
  switch (cType) {
    case SQL_C_SSHORT: col.appendInt(load<SQLSMALLINT>(p)); return;
    case SQL_C_SLONG: col.appendInt(load<SQLINTEGER>(p)); return;
    case SQL_C_SBIGINT: col.appendInt(load<SQLBIGINT>(p)); return;
    case SQL_C_FLOAT: col.appendReal(load<SQLREAL>(p)); return;
    case SQL_C_DOUBLE: col.appendReal(load<SQLDOUBLE>(p)); return;
    // SQL_C_BIT arrives as one byte; any nonzero byte is stored as 1.
    case SQL_C_BIT: col.appendInt(*p != 0); return;
    case SQL_C_TYPE_DATE: {
      const auto d = load<SQL_DATE_STRUCT>(p);
      // Dates are stored as real numbers through platform::encodeDateTime, with no time of day.
      col.appendReal(platform::encodeDateTime({d.year, d.month, d.day}));
      return;
    }
    case SQL_C_TYPE_TIME: {
      const auto t = load<SQL_TIME_STRUCT>(p);
      // A time alone is encoded on the fixed date 1899-12-30.
      col.appendReal(platform::encodeDateTime({1899, 12, 30, t.hour, t.minute, t.second}));
      return;
    }
    case SQL_C_TYPE_TIMESTAMP: {
      const auto t = load<SQL_TIMESTAMP_STRUCT>(p);
      // ODBC gives fraction in nanoseconds, so dividing by 1,000,000 keeps whole milliseconds:
      // 123456789 becomes 123.
      col.appendReal(platform::encodeDateTime(
          {t.year, t.month, t.day, t.hour, t.minute, t.second, static_cast<int>(t.fraction / 1000000u)}));
      return;
    }
    // A C type not handled above is stored as null rather than read with the wrong layout.
    default: col.appendNull(); return;
  }
}

// Reads a whole text or binary value in pieces. Returns false for null.
bool getLong(const odbc::Stmt& stmt, SQLUSMALLINT column, SQLSMALLINT cType, std::string& out) {
  // out starts empty, so each call builds its value from the first piece.
  out.clear();
  char buf[8192];
  // SQL_C_CHAR pieces end with a terminator the driver writes into the buffer, so one byte less
  // holds data; binary pieces fill all 8192 bytes.
  const SQLLEN terminator = cType == SQL_C_CHAR ? 1 : 0;
  const SQLLEN capacity = static_cast<SQLLEN>(sizeof buf) - terminator;
  for (;;) {
    SQLLEN indicator = 0;
    // Each call continues where the last piece ended. SQL_NO_DATA comes after the last piece was
    // delivered, so out already holds the whole value.
    const SQLRETURN rc = stmt.check(SQLGetData(stmt.get(), column, cType, buf, sizeof buf, &indicator));
    if (rc == SQL_NO_DATA) return true;
    if (indicator == SQL_NULL_DATA) return false;
    // indicator is the number of bytes still to come. When it is known and fits, this is the last
    // piece. Example: a 10000-byte char value first reports 10000, which is too big, so 8191 bytes
    // are appended; it then reports 1809, which fits and ends the loop.
    if (indicator != SQL_NO_TOTAL && indicator <= capacity) {
      out.append(buf, static_cast<std::size_t>(indicator));
      return true;
    }
    // A piece: all the buffer holds. A character driver may stop short of a
    // character it cannot split, so measure what it wrote.
    out.append(buf, cType == SQL_C_CHAR ? strnlen(buf, static_cast<std::size_t>(capacity))
                                        : static_cast<std::size_t>(capacity));
  }
}

// Appends a text value as read: the server's code page 950 bytes converted
// where the plan says so.
void appendText(ColumnValues& col, const ColumnPlan& cp, std::string_view value) {
  // describe sets big5 together with SQL_C_BINARY, so the value here is raw bytes with no
  // terminator.
  if (cp.big5) col.appendText(platform::cp950::fromCp950(value));
  else col.appendText(value);
}

// Reads one fixed-size value with SQLGetData into a local buffer. 32 bytes aligned to 8 hold each
// number and struct type that fixedWidth lists.
void getFixed(const odbc::Stmt& stmt, SQLUSMALLINT column, SQLSMALLINT cType, ColumnValues& col) {
  alignas(8) unsigned char buf[32];
  SQLLEN indicator = 0;
  stmt.check(SQLGetData(stmt.get(), column, cType, buf, sizeof buf, &indicator));
  if (indicator == SQL_NULL_DATA) col.appendNull();
  else appendFixed(col, cType, buf);
}

// Reads a string descriptor field of a column. The buffer starts zeroed and strnlen bounds the
// length, so a name too long for 512 bytes comes back cut.
std::string colAttribute(const odbc::Stmt& stmt, SQLUSMALLINT column, SQLUSMALLINT field) {
  char buf[512] = {};
  SQLSMALLINT length = 0;
  // Drivers that do not know an attribute fail or leave it empty; both mean "unknown".
  if (!SQL_SUCCEEDED(SQLColAttribute(stmt.get(), column, field, buf, sizeof buf, &length, nullptr))) return {};
  return std::string(buf, strnlen(buf, sizeof buf));
}

}  // namespace

// SQL_FLOAT goes with SQL_DOUBLE because ODBC defines both as double precision. Decimals become
// adNumeric, which storageOf keeps as Double.
DataType dataTypeOf(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_SMALLINT: return DataType::adSmallInt;
    case SQL_TINYINT: return DataType::adTinyInt;
    case SQL_INTEGER: return DataType::adInteger;
    case SQL_BIGINT: return DataType::adBigInt;
    case SQL_REAL: return DataType::adSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE: return DataType::adDouble;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return DataType::adNumeric;
    case SQL_CHAR: return DataType::adChar;
    case SQL_VARCHAR: return DataType::adVarChar;
    case SQL_LONGVARCHAR: return DataType::adLongVarChar;
    case SQL_WCHAR: return DataType::adWChar;
    case SQL_WVARCHAR: return DataType::adVarWChar;
    case SQL_WLONGVARCHAR: return DataType::adLongVarWChar;
    case SQL_TYPE_DATE: return DataType::adDBDate;
    case SQL_TYPE_TIME: return DataType::adDBTime;
    case SQL_TYPE_TIMESTAMP: return DataType::adDBTimeStamp;
    case SQL_BIT: return DataType::adBoolean;
    case SQL_BINARY: return DataType::adBinary;
    case SQL_VARBINARY: return DataType::adVarBinary;
    case SQL_LONGVARBINARY: return DataType::adLongVarBinary;
    case SQL_GUID: return DataType::adGUID;
    default: return DataType::adVarChar;  // read as text
  }
}

// Rebuilds the plan for the current result: one Column, one ColumnOrigin and one ColumnPlan per
// result column, in column order. It then decides the block size, which columns are bound, and
// whether a value can be read a second time.
void describe(const odbc::Stmt& stmt, const DriverInfo& driver, FetchPlan& plan) {
  const SQLHSTMT h = stmt.get();
  SQLSMALLINT count = 0;
  stmt.check(SQLNumResultCols(h, &count));

  // The reset plan has empty vectors and blockRows 0, so fetchRows binds again on its next call.
  plan = FetchPlan{};
  plan.plans.resize(static_cast<std::size_t>(count));
  bool anyLong = false;
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
    // The name buffer starts at 256 bytes; a longer name is described a second time with room for
    // it.
    std::string name(256, '\0');
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
    SQLULEN size = 0;
    stmt.check(SQLDescribeCol(h, c, reinterpret_cast<SQLCHAR*>(name.data()), static_cast<SQLSMALLINT>(name.size()),
                              &nameLength, &sqlType, &size, &digits, &nullable));
    // nameLength is the full length without its terminator. A 300-character name reports 300,
    // which is at least 256, so it is read again into 301 bytes.
    if (nameLength >= static_cast<SQLSMALLINT>(name.size())) {
      name.assign(static_cast<std::size_t>(nameLength) + 1, '\0');
      stmt.check(SQLDescribeCol(h, c, reinterpret_cast<SQLCHAR*>(name.data()),
                                static_cast<SQLSMALLINT>(name.size()), &nameLength, &sqlType, &size, &digits,
                                &nullable));
    }
    // Keeps the text before the first terminator, since the string was sized larger than the name.
    name.resize(strnlen(name.c_str(), name.size()));

    Column column;
    column.name = std::move(name);
    column.type = dataTypeOf(sqlType);
    column.size = static_cast<long long>(size);
    // Unknown nullability counts as nullable; only SQL_NO_NULLS marks a column as never null.
    column.nullable = nullable != SQL_NO_NULLS;

    ColumnOrigin origin;
    origin.catalog = colAttribute(stmt, c, SQL_DESC_CATALOG_NAME);
    origin.schema = colAttribute(stmt, c, SQL_DESC_SCHEMA_NAME);
    origin.table = colAttribute(stmt, c, SQL_DESC_BASE_TABLE_NAME);
    origin.column = colAttribute(stmt, c, SQL_DESC_BASE_COLUMN_NAME);
    origin.sqlType = sqlType;

    ColumnPlan& cp = plan.plans[c - 1];
    cp.storage = storageOf(column.type);
    cp.cType = cTypeOf(sqlType, column.type, cp.storage);
    // SQL Server keeps a varchar as bytes of code page 950, and the driver's
    // own conversion lacks the user-defined areas where stores keep the rare
    // characters of names (it gives "?" for them): read the bytes as they are
    // and convert them with the program's table.
    if (stmt.dialect() == Dialect::SqlServer &&
        (sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_LONGVARCHAR)) {
      cp.big5 = true;
      cp.cType = SQL_C_BINARY;
    }
    // Fixed-size storage takes the width of its C type.
    if (cp.storage != Storage::Text) {
      cp.width = fixedWidth(cp.cType);
    } else if (!isLongType(column.type) && size > 0 && size <= kMaxBoundChars) {
      // A GUID gets room for at least 36 characters, the length of its text form.
      SQLULEN chars = column.type == DataType::adGUID ? std::max<SQLULEN>(size, 36) : size;
      // Character buffers get four bytes per character plus a terminator, so a varchar(50) becomes
      // 201 bytes. Binary and code page 950 columns get the declared size in bytes, with no
      // terminator; a varchar(50) read as code page 950 takes 50 bytes.
      cp.width = cp.cType == SQL_C_CHAR ? static_cast<SQLLEN>(chars) * kBytesPerChar + 1 : static_cast<SQLLEN>(chars);
    }
    // Any column left at width 0 will be read with SQLGetData.
    anyLong = anyLong || cp.width == 0;

    plan.columns.push_back(std::move(column));
    plan.origins.push_back(std::move(origin));
  }

  const SQLUINTEGER gd = driver.getDataExtensions;
  const bool getDataOnBound = (gd & SQL_GD_BOUND) != 0;
  // With long columns, fetch row by row: SQLGetData in a block needs SQL_GD_BLOCK,
  // and bound columns may precede unbound ones only with SQL_GD_ANY_COLUMN.
  plan.maxBlockRows = 1;
  // Blocks of kBlockRows need every column to be bound. A driver that allows SQLGetData on bound
  // columns but not in blocks keeps single rows, so an over-long value can still be reread. With
  // gd = SQL_GD_BOUND alone, maxBlockRows stays 1; with SQL_GD_BOUND | SQL_GD_BLOCK, or with
  // neither flag, it becomes 256.
  if (!anyLong && !(getDataOnBound && !(gd & SQL_GD_BLOCK))) plan.maxBlockRows = kBlockRows;
  // Columns are bound in order. Without SQL_GD_ANY_COLUMN, the first unbound column makes every
  // later column unbound too, because SQLGetData may then read only columns after the last bound
  // one.
  bool bindingAllowed = true;
  for (ColumnPlan& cp : plan.plans) {
    if (cp.width == 0) {
      if (!(gd & SQL_GD_ANY_COLUMN)) bindingAllowed = false;  // the rest comes through SQLGetData
      continue;
    }
    cp.bound = bindingAllowed;
  }
  // A reread needs SQLGetData on a bound column. In block mode it also needs SQL_GD_BLOCK, because
  // the reread first positions on the row with SQLSetPos.
  plan.canReread = getDataOnBound && (plan.maxBlockRows == 1 || (gd & SQL_GD_BLOCK));
}

namespace {

// Sizes the block buffers for the given number of rows and binds them.
void bindBlock(const odbc::Stmt& stmt, FetchPlan& plan, SQLULEN rows) {
  const SQLHSTMT h = stmt.get();
  // If the driver refuses the array size, the plan falls back to single rows for good. If it
  // accepts a different size, that size is read back and used for the buffers.
  if (rows > 1) {
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0))) {
      rows = 1;
      plan.maxBlockRows = 1;
    } else {
      SQLULEN actual = rows;
      if (SQL_SUCCEEDED(SQLGetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr)) && actual >= 1) rows = actual;
    }
  } else {
    // Sets the array size back to 1 so a larger size from an earlier bind does not remain; the
    // result is not checked.
    SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
  }
  // One status slot per row; the driver fills them on each fetch.
  plan.status.resize(rows, SQL_ROW_SUCCESS);
  // Both pointers address the plan's own fields, which is why the plan must stay at one address
  // while bound.
  stmt.check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &plan.fetched, 0));
  stmt.check(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, plan.status.data(), 0));
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(plan.plans.size()); ++c) {
    ColumnPlan& cp = plan.plans[c - 1];
    if (!cp.bound) continue;
    // Not cleared: the driver writes every value it reports.
    cp.buffer.resize(static_cast<std::size_t>(cp.width) * rows);
    cp.indicators.resize(rows);
    stmt.check(SQLBindCol(h, c, cp.cType, cp.buffer.data(), cp.width, cp.indicators.data()));
  }
  plan.blockRows = rows;
}

// The first block of a result: small, so a result of a few rows (a detail)
// needs little; larger blocks follow while blocks come back full.
constexpr SQLULEN kFirstBlockRows = 8;

}  // namespace

// Undoes bindBlock. Nothing happens when the handle is null or nothing was bound; afterwards
// blockRows is 0, so the next fetchRows binds again.
void unbind(const odbc::Stmt& stmt, FetchPlan& plan) {
  const SQLHSTMT h = stmt.get();
  if (h == SQL_NULL_HSTMT || plan.blockRows == 0) return;
  SQLFreeStmt(h, SQL_UNBIND);
  SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
  SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
  SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
  plan.blockRows = 0;
}

// Calls SQLFetch until SQL_NO_DATA and appends each fetched row's values column by column. After
// each block it reports progress and may grow the block.
FetchedResult fetchRows(const odbc::Stmt& stmt, FetchPlan& plan, Watchdog* watchdog,
                        std::vector<ColumnValues>* reuse) {
  const SQLHSTMT h = stmt.get();
  const std::size_t count = plan.plans.size();
  FetchedResult result;
  // Reuse needs the same column count and, column by column, the same storage. Otherwise new
  // ColumnValues are built and reuse is left untouched.
  bool reusable = reuse && reuse->size() == count;
  for (std::size_t c = 0; reusable && c < count; ++c) reusable = (*reuse)[c].storage() == plan.plans[c].storage;
  if (reusable) {
    // After the move and clear, the caller's vector is empty but valid.
    result.values = std::move(*reuse);
    reuse->clear();
    for (ColumnValues& v : result.values) v.clear();
  } else {
    result.values.reserve(count);
    for (const ColumnPlan& cp : plan.plans) result.values.emplace_back(cp.storage);
  }

  // Binds only when the plan is not bound yet. A requery keeps the block size that earlier runs
  // grew to.
  if (plan.blockRows == 0) bindBlock(stmt, plan, std::min(plan.maxBlockRows, kFirstBlockRows));

  std::string text;
  for (;;) {
    SQLRETURN rc;
    // The scope of armed covers only the SQLFetch call.
    if (watchdog) {
      Armed armed(*watchdog);
      rc = SQLFetch(h);
    } else {
      rc = SQLFetch(h);
    }
    rc = stmt.check(rc);
    // Only SQL_NO_DATA ends the loop here.
    if (rc == SQL_NO_DATA) break;
    // Copied now because bindBlock at the end of this pass may change blockRows.
    const SQLULEN fetched = plan.fetched;
    const SQLULEN blockRows = plan.blockRows;
    for (SQLULEN r = 0; r < fetched; ++r) {
      // Rows the driver marks as no row are skipped; a row error throws with the statement's
      // diagnostics.
      if (plan.status[r] == SQL_ROW_NOROW) continue;
      if (plan.status[r] == SQL_ROW_ERROR) throw odbc::makeError(SQL_ERROR, odbc::diagnostics(SQL_HANDLE_STMT, h), stmt.secret(),
                                                               stmt.login());
      // A single-row cursor is already on its row. In a block, SQLSetPos must move to row r before
      // SQLGetData can read it, and this is done at most once per row.
      bool positioned = blockRows == 1;
      for (std::size_t c = 0; c < count; ++c) {
        const SQLUSMALLINT column = static_cast<SQLUSMALLINT>(c + 1);
        ColumnPlan& cp = plan.plans[c];
        ColumnValues& col = result.values[c];
        // Unbound columns occur only when blocks are one row, because describe keeps maxBlockRows
        // at 1 whenever a column has width 0. SQLGetData therefore reads the current row.
        if (!cp.bound) {
          // Each SQLGetData read is armed and disarmed on its own.
          if (watchdog) watchdog->arm();
          if (cp.storage != Storage::Text) {
            getFixed(stmt, column, cp.cType, col);
          } else if (getLong(stmt, column, cp.cType, text)) {
            appendText(col, cp, text);
          } else {
            col.appendNull();
          }
          if (watchdog) watchdog->disarm();
          continue;
        }
        // Row r's slot starts at width * r; with width 201, row 3 starts at byte 603.
        const SQLLEN indicator = cp.indicators[r];
        const unsigned char* p = cp.buffer.data() + static_cast<std::size_t>(cp.width) * r;
        if (indicator == SQL_NULL_DATA) {
          col.appendNull();
        } else if (cp.storage != Storage::Text) {
          appendFixed(col, cp.cType, p);
        } else {
          // For SQL_C_CHAR the terminator takes one byte, so a 201-byte slot holds 200 bytes of
          // text. An indicator above that, or SQL_NO_TOTAL, means the slot holds a cut value.
          const SQLLEN room = cp.cType == SQL_C_CHAR ? cp.width - 1 : cp.width;
          if (indicator != SQL_NO_TOTAL && indicator <= room) {
            appendText(col, cp, std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(indicator)));
            // Moves on to the next column, not the next row.
            continue;
          }
          // Longer than the driver announced (SQLite does not hold texts to
          // their declared size): read the value again, whole.
          if (!plan.canReread) {
            throw Error("The value in column '" + plan.columns[c].name +
                        "' is longer than the driver announced and cannot be read whole");
          }
          if (!positioned) {
            // SQLSetPos numbers rows from 1 within the block.
            stmt.check(SQLSetPos(h, static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE));
            positioned = true;
          }
          if (getLong(stmt, column, cp.cType, text)) appendText(col, cp, text);
          else col.appendNull();
        }
      }
      ++result.rows;
    }
    // The callback gets this block's row count; a true return cancels.
    if (const FetchProgress& progress = fetchProgress(); progress && progress(static_cast<long long>(fetched))) {
      // Ends the statement at the server, not only the reading here.
      SQLCancel(h);
      throw Cancelled();
    }
    // A full block: more rows are likely, so fetch more at a time.
    if (fetched == blockRows && blockRows < plan.maxBlockRows) {
      bindBlock(stmt, plan, std::min(plan.maxBlockRows, blockRows * 8));
    }
  }
  return result;
}

FetchedResult fetchAll(const odbc::Stmt& stmt, const DriverInfo& driver, Watchdog* watchdog) {
  FetchPlan plan;
  describe(stmt, driver, plan);
  // The destructor of Unbind runs on return and on any exception from fetchRows, so no bindings
  // into this local plan remain afterwards.
  struct Unbind {
    const odbc::Stmt& stmt;
    FetchPlan& plan;
    ~Unbind() { unbind(stmt, plan); }
  } unbindAtEnd{stmt, plan};
  FetchedResult result = fetchRows(stmt, plan, watchdog);
  // columns and origins move out before unbind runs, which needs neither of them.
  result.columns = std::move(plan.columns);
  result.origins = std::move(plan.origins);
  return result;
}

}  // namespace dbclient
