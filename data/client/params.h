#pragma once
// Binding positional parameters to a statement handle. Internal to the client.
#include <memory>
#include <string>
#include <vector>

#include "data/client/connection.h"
#include "data/client/odbc.h"

namespace dbclient {

// The value buffers of bound parameters. The driver reads them when the
// statement runs, so they must outlive SQLExecDirect (and the results the
// statement gives); keep this object beside the statement handle.
class BoundParameters {
 public:
  // Converts and binds every parameter. A date parameter given as text is
  // parsed in the short date format; a text that does not parse raises Error
  // "Cannot convert '<text>' to a date".
  // Binding again on the same statement reuses the buffers and calls the
  // driver only for parameters whose shape (types, size, buffer) changed.
  // Returns whether the server types of the parameters changed.
  bool bind(const odbc::Stmt& stmt, const Parameters& params);

 private:
  struct Buffer {
    std::string text;
    SQLBIGINT integer = 0;
    double real = 0;
    SQL_TIMESTAMP_STRUCT timestamp{};
    SQL_TIME_STRUCT time{};
    unsigned char bit = 0;
    SQLLEN indicator = 0;
    // What the driver was last given for this parameter.
    SQLSMALLINT cType = 0, sqlType = 0, digits = 0;
    SQLULEN columnSize = 0;
    SQLPOINTER data = nullptr;
    bool bound = false;
  };
  // Stable addresses: the driver keeps pointers into the buffers.
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

// Whether a client type is one of the date types whose text values are parsed.
bool isDateType(DataType t);

}  // namespace dbclient
