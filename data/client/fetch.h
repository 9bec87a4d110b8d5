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

class Watchdog;

// How one result column is read: bound into a block buffer or read with
// SQLGetData.
struct ColumnPlan {
  Storage storage = Storage::Text;
  SQLSMALLINT cType = SQL_C_CHAR;
  // The value comes as the server's code page 950 bytes, converted here.
  bool big5 = false;
  bool bound = false;
  SQLLEN width = 0;  // bytes per row in the bound buffer
  std::vector<unsigned char> buffer;
  std::vector<SQLLEN> indicators;
};

// A result's columns as described once, with the buffers of its block fetch.
// A statement run again (requery) keeps its plan: the columns are not
// described again and the buffers, sized to the results seen so far, stay
// bound. The plan must stay at one address while bound (the driver holds
// pointers into it), and must outlive the bindings of its statement.
struct FetchPlan {
  std::vector<Column> columns;
  std::vector<ColumnOrigin> origins;
  std::vector<ColumnPlan> plans;
  SQLULEN maxBlockRows = 1;  // what the driver and the columns allow
  SQLULEN blockRows = 0;     // what the buffers hold now (0: not bound yet)
  bool canReread = false;
  SQLULEN fetched = 0;
  std::vector<SQLUSMALLINT> status;
};

// Describes the statement's current result (it must have columns).
void describe(const odbc::Stmt& stmt, const DriverInfo& driver, FetchPlan& plan);

// Fetches every row of the statement's current result with the plan's
// bindings into new column storage. The buffers start small and grow while
// blocks come back full. Each fetch call is bounded by the watchdog (when
// given). The bindings stay in place for the next run.
// Columns given in `reuse` (of the same storage) are emptied and filled
// instead of new ones.
FetchedResult fetchRows(const odbc::Stmt& stmt, FetchPlan& plan, Watchdog* watchdog,
                        std::vector<ColumnValues>* reuse = nullptr);

// Unbinds the plan's buffers from the statement.
void unbind(const odbc::Stmt& stmt, FetchPlan& plan);

// Fetches every row of the statement's current result (it must have columns),
// in order. Uses a block cursor with bound columns where the driver allows
// it, SQLGetData for long columns. A value longer than the driver announced is
// read whole; a value that cannot be read whole raises Error rather than
// being cut short.
// Leaves nothing bound.
FetchedResult fetchAll(const odbc::Stmt& stmt, const DriverInfo& driver, Watchdog* watchdog = nullptr);

}  // namespace dbclient
