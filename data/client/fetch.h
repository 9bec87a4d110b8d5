#pragma once
// Fetching a whole result into column storage. Internal to the client.
#include <string>
#include <vector>

#include "data/client/columnvalues.h"
#include "data/client/odbc.h"
#include "data/client/recordset.h"

namespace dbclient {

// What the driver can do that the fetch relies on; read once per connection.
struct DriverInfo {
  SQLUINTEGER getDataExtensions = 0;  // SQL_GETDATA_EXTENSIONS
};

// Where a result column comes from, as far as the driver says.
struct ColumnOrigin {
  std::string catalog, schema, table, column;  // empty when the driver does not say
  SQLSMALLINT sqlType = 0;
};

struct FetchedResult {
  std::vector<Column> columns;
  std::vector<ColumnOrigin> origins;
  std::vector<ColumnValues> values;  // one per column
  std::size_t rows = 0;
};

// Maps an ODBC SQL type to the client type.
DataType dataTypeOf(SQLSMALLINT sqlType);

// Fetches every row of the statement's current result (it must have columns),
// in order. Uses a block cursor with bound columns where the driver allows
// it, SQLGetData for long columns. A value longer than the driver announced is
// read whole; a value that cannot be read whole raises Error rather than
// being cut short.
FetchedResult fetchAll(const odbc::Stmt& stmt, const DriverInfo& driver);

}  // namespace dbclient
