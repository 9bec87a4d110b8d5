#include "data/client/preflight.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "data/client/error.h"
#include "data/client/text.h"

namespace dbclient {
namespace {

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The driver a defined data source names, or nothing when no data source
// (user or system) has that name.
std::optional<std::string> dataSourceDriver(const odbc::Env& env, std::string_view name) {
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLCHAR dsn[SQL_MAX_DSN_LENGTH + 1] = {};
    SQLCHAR description[1024] = {};
    SQLSMALLINT dsnLength = 0, descriptionLength = 0;
    const SQLRETURN rc = SQLDataSources(env.get(), direction, dsn, sizeof dsn, &dsnLength, description,
                                        sizeof description, &descriptionLength);
    if (!SQL_SUCCEEDED(rc)) return std::nullopt;
    direction = SQL_FETCH_NEXT;
    if (equalsNoCase(reinterpret_cast<const char*>(dsn), name)) return std::string(reinterpret_cast<const char*>(description));
  }
}

// Whether the driver is registered and its library, when the registration
// names one by its full path, is there. A driver given by the path of its
// library (as a data source may) counts when the library exists.
bool driverInstalled(const odbc::Env& env, std::string_view driver) {
  if (!driver.empty() && driver.front() == '/') return isRegularFile(std::string(driver));
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLCHAR description[512] = {};
    SQLCHAR attributes[4096] = {};
    SQLSMALLINT descriptionLength = 0, attributesLength = 0;
    const SQLRETURN rc = SQLDrivers(env.get(), direction, description, sizeof description, &descriptionLength,
                                    attributes, sizeof attributes, &attributesLength);
    if (!SQL_SUCCEEDED(rc)) return false;
    direction = SQL_FETCH_NEXT;
    if (!equalsNoCase(reinterpret_cast<const char*>(description), driver)) continue;
    // The attributes are "key=value" texts, each ended by a zero byte.
    const char* p = reinterpret_cast<const char*>(attributes);
    const char* end = p + std::min<std::size_t>(sizeof attributes, static_cast<std::size_t>(std::max<SQLSMALLINT>(attributesLength, 0)));
    while (p < end && *p) {
      const std::string_view a(p);
      if (a.size() > 7 && equalsNoCase(a.substr(0, 7), "Driver=")) {
        const std::string library(a.substr(7));
        if (!library.empty() && library.front() == '/' && !isRegularFile(library)) return false;
      }
      p += a.size() + 1;
    }
    return true;
  }
}

// A data source's driver by its registered name ("PostgreSQL Unicode",
// "FreeTDS", "SQLite3") or its library's file name.
Dialect dialectOfDriver(std::string_view driver) {
  std::string name;
  for (char c : driver) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.find("sqlite") != std::string::npos) return Dialect::SQLite;
  if (name.find("postgres") != std::string::npos || name.find("psqlodbc") != std::string::npos)
    return Dialect::PostgreSQL;
  if (name.find("tds") != std::string::npos || name.find("sql server") != std::string::npos)
    return Dialect::SqlServer;
  return Dialect::Unknown;
}

}  // namespace

Dialect checkTarget(const odbc::Env& env, std::string_view connectionString, const connstr::OdbcTarget& target) {
  if (connstr::parse(connectionString).empty())
    throw Error("The connection string is empty", Cause::ConnectionStringRefused);
  std::string driver = target.driver;
  switch (target.target) {
    case connstr::Target::SQLite:
      if (!isRegularFile(target.databasePath)) {
        throw Error("The database file " + target.databasePath + " does not exist", Cause::DatabaseFileMissing);
      }
      break;
    case connstr::Target::Dsn: {
      std::optional<std::string> d = dataSourceDriver(env, target.dataSource);
      // What the driver manager would answer (IM002), before it is asked.
      if (!d) throw Error("The ODBC data source " + target.dataSource + " is not defined", 0, "IM002");
      driver = *d;
      break;
    }
    case connstr::Target::SqlServer:
      break;
  }
  if (!driver.empty() && !driverInstalled(env, driver)) {
    throw Error("The ODBC driver " + driver + " is not installed");
  }
  switch (target.target) {
    case connstr::Target::SQLite: return Dialect::SQLite;
    case connstr::Target::SqlServer: return Dialect::SqlServer;
    case connstr::Target::Dsn: break;
  }
  return dialectOfDriver(driver);
}

}  // namespace dbclient
