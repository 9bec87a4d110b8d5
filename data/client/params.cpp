#include "data/client/params.h"

#include <algorithm>

#include "platform/cp950.h"
#include "platform/datetime.h"

namespace dbclient {
namespace {

// The server-side type a parameter is declared with. Client types without an
// ODBC counterpart take the type of the value.
SQLSMALLINT sqlTypeFor(DataType declared, const Value& v) {
  switch (declared) {
    case DataType::adTinyInt: return SQL_TINYINT;
    case DataType::adSmallInt:
    case DataType::adUnsignedTinyInt: return SQL_SMALLINT;
    case DataType::adInteger:
    case DataType::adUnsignedSmallInt: return SQL_INTEGER;
    case DataType::adBigInt:
    case DataType::adUnsignedInt:
    case DataType::adUnsignedBigInt: return SQL_BIGINT;
    case DataType::adSingle: return SQL_REAL;
    case DataType::adDouble:
    case DataType::adCurrency:
    case DataType::adDecimal:
    case DataType::adNumeric:
    case DataType::adVarNumeric: return SQL_DOUBLE;
    case DataType::adBoolean: return SQL_BIT;
    case DataType::adDate:
    case DataType::adDBDate:
    case DataType::adDBTimeStamp: return SQL_TYPE_TIMESTAMP;
    case DataType::adDBTime: return SQL_TYPE_TIME;
    case DataType::adChar: return SQL_CHAR;
    case DataType::adVarChar:
    case DataType::adBSTR: return SQL_VARCHAR;
    case DataType::adLongVarChar: return SQL_LONGVARCHAR;
    case DataType::adWChar: return SQL_WCHAR;
    case DataType::adVarWChar: return SQL_WVARCHAR;
    case DataType::adLongVarWChar: return SQL_WLONGVARCHAR;
    case DataType::adBinary: return SQL_BINARY;
    case DataType::adVarBinary: return SQL_VARBINARY;
    case DataType::adLongVarBinary: return SQL_LONGVARBINARY;
    case DataType::adGUID: return SQL_GUID;
    default: break;
  }
  switch (v.index()) {
    case 2: return SQL_BIGINT;
    case 3: return SQL_DOUBLE;
    case 4: return SQL_TYPE_TIMESTAMP;
    case 5: return SQL_BIT;
    default: return SQL_VARCHAR;
  }
}

bool isTextType(SQLSMALLINT t) {
  switch (t) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
    case SQL_GUID: return true;
    default: return false;
  }
}

bool isBinaryType(SQLSMALLINT t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

// The C type to announce for a null of the given server type.
SQLSMALLINT nullCType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_REAL: case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_BIT: return SQL_C_BIT;
    case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return SQL_C_BINARY;
    default: return SQL_C_CHAR;
  }
}

Value asDate(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    const std::optional<double> d = platform::parseShortDate(*s);
    if (!d) throw Error("Cannot convert '" + *s + "' to a date");
    return DateTime{*d};
  }
  if (const auto* i = std::get_if<std::int64_t>(&v)) return DateTime{static_cast<double>(*i)};
  if (const auto* d = std::get_if<double>(&v)) return DateTime{*d};
  return v;
}

}  // namespace

bool isDateType(DataType t) {
  return t == DataType::adDate || t == DataType::adDBDate || t == DataType::adDBTimeStamp;
}

bool BoundParameters::bind(const odbc::Stmt& stmt, const Parameters& params) {
  bool typesChanged = buffers_.size() != params.size();
  if (buffers_.size() > params.size()) {
    // Fewer markers than before: start over.
    SQLFreeStmt(stmt.get(), SQL_RESET_PARAMS);
    buffers_.clear();
  }
  while (buffers_.size() < params.size()) buffers_.push_back(std::make_unique<Buffer>());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Parameter& p = params[i];
    const Value converted = isDateType(p.type) ? asDate(p.value) : Value{};
    const Value& v = isDateType(p.type) ? converted : p.value;
    SQLSMALLINT sqlType = sqlTypeFor(p.type, v);
    Buffer& b = *buffers_[i];

    SQLSMALLINT cType = SQL_C_CHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    SQLPOINTER data = nullptr;
    SQLLEN bufferLength = 0;

    if (std::holds_alternative<std::monostate>(v)) {
      b.text.clear();
      cType = nullCType(sqlType);
      b.indicator = SQL_NULL_DATA;
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      // A varchar for SQL Server goes as the code page 950 bytes the server
      // keeps, converted here: the driver's own conversion lacks the
      // user-defined areas (the rare characters of names) and refuses a
      // character it cannot convert, leaving the connection unable to run
      // anything after. A character outside the code page goes as "?", as
      // the conversion to the ANSI code page gives it.
      const bool big5 = stmt.dialect() == Dialect::SqlServer &&
                        (sqlType == SQL_VARCHAR || sqlType == SQL_CHAR || sqlType == SQL_LONGVARCHAR);
      if (big5) b.text.assign(platform::cp950::toCp950(*s));
      else b.text.assign(*s);
      cType = big5 || isBinaryType(sqlType) ? SQL_C_BINARY : SQL_C_CHAR;
      data = b.text.data();
      bufferLength = static_cast<SQLLEN>(b.text.size());
      b.indicator = bufferLength;
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      b.integer = *n;
      cType = SQL_C_SBIGINT;
      data = &b.integer;
    } else if (const auto* d = std::get_if<double>(&v)) {
      b.real = *d;
      cType = SQL_C_DOUBLE;
      data = &b.real;
    } else if (const auto* t = std::get_if<DateTime>(&v)) {
      const platform::DateParts parts = platform::decodeDateTime(t->days);
      if (sqlType == SQL_TYPE_TIME) {
        b.time = {static_cast<SQLUSMALLINT>(parts.hour), static_cast<SQLUSMALLINT>(parts.minute),
                  static_cast<SQLUSMALLINT>(parts.second)};
        cType = SQL_C_TYPE_TIME;
        data = &b.time;
      } else {
        b.timestamp = {static_cast<SQLSMALLINT>(parts.year), static_cast<SQLUSMALLINT>(parts.month),
                       static_cast<SQLUSMALLINT>(parts.day), static_cast<SQLUSMALLINT>(parts.hour),
                       static_cast<SQLUSMALLINT>(parts.minute), static_cast<SQLUSMALLINT>(parts.second),
                       static_cast<SQLUINTEGER>(parts.msec) * 1000000u};
        cType = SQL_C_TYPE_TIMESTAMP;
        data = &b.timestamp;
      }
    } else if (const auto* f = std::get_if<bool>(&v)) {
      b.bit = *f ? 1 : 0;
      cType = SQL_C_BIT;
      data = &b.bit;
    }

    if (isTextType(sqlType) || isBinaryType(sqlType)) {
      columnSize = static_cast<SQLULEN>(std::max<long long>({p.size, static_cast<long long>(b.text.size()), 1}));
      if (sqlType == SQL_GUID) columnSize = 36;
      // Past 8000 bytes a plain varchar parameter is cut there by the FreeTDS
      // driver; the long kinds travel whole with every driver.
      if (columnSize > 8000) {
        if (sqlType == SQL_VARCHAR || sqlType == SQL_CHAR) sqlType = SQL_LONGVARCHAR;
        else if (sqlType == SQL_WVARCHAR || sqlType == SQL_WCHAR) sqlType = SQL_WLONGVARCHAR;
        else if (sqlType == SQL_VARBINARY || sqlType == SQL_BINARY) sqlType = SQL_LONGVARBINARY;
      }
    } else if (sqlType == SQL_TYPE_TIMESTAMP) {
      columnSize = 23;
      digits = 3;
    } else if (sqlType == SQL_TYPE_TIME) {
      columnSize = 8;
    } else if (sqlType == SQL_BIT) {
      columnSize = 1;
    } else if (sqlType == SQL_DOUBLE) {
      columnSize = 15;
    } else if (sqlType == SQL_REAL) {
      columnSize = 7;
    }

    // The driver reads an input value through its indicator and pointer when
    // the statement runs, so new values in the same buffers need no new call.
    if (b.bound && b.cType == cType && b.sqlType == sqlType && b.columnSize == columnSize && b.digits == digits &&
        b.data == data) {
      continue;
    }
    typesChanged = typesChanged || !b.bound || b.sqlType != sqlType;
    b.bound = false;
    stmt.check(SQLBindParameter(stmt.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType, sqlType,
                                columnSize, digits, data, bufferLength, &b.indicator));
    b.cType = cType;
    b.sqlType = sqlType;
    b.columnSize = columnSize;
    b.digits = digits;
    b.data = data;
    b.bound = true;
  }
  return typesChanged;
}

}  // namespace dbclient
