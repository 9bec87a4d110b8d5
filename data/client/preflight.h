#pragma once
// What can be checked of a connection's target before the driver is asked to
// connect: a mistaken setting is refused at once, on the caller's thread,
// instead of surfacing later from the asynchronous connect. Internal to the
// database client.
#include <string_view>

#include "data/client/connstring.h"
#include "data/client/odbc.h"

namespace dbclient {

// Raises Error when the connection string holds no attribute at all, when a
// SQLite database file does not exist (a connect never creates one), when an
// ODBC data source is not defined, or when the driver the target needs (its
// data source's driver for a DSN) is not registered or its library is missing.
// Returns the product behind the driver, as far as the target or the data
// source's driver name tells it.
Dialect checkTarget(const odbc::Env& env, std::string_view connectionString, const connstr::OdbcTarget& target);

}  // namespace dbclient
