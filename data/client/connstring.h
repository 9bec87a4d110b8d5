#pragma once
// Reading the program's connection strings and mapping them to ODBC.
//
// A connection string is a list of "key=value" pairs separated by ";". Keys are
// compared without regard to ASCII case and blanks around keys and values are
// dropped. A value that begins with a double quotation mark runs to the next
// lone one and may then hold ";" and "="; "" inside it stands for one ".
// When a key appears twice the last value counts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbclient::connstr {

struct Attribute {
  std::string key;  // as written (blanks trimmed)
  std::string value;
};

// Raises Error "Invalid connection string attribute" for a pair without "=" or
// a quoted value that is not closed. The error never repeats the text, which
// may hold the password.
std::vector<Attribute> parse(std::string_view text);

// The value of a key (or of one of its synonyms, e.g. "Pwd" for "Password").
std::optional<std::string> find(const std::vector<Attribute>& attributes, std::string_view key);

enum class Target { SQLite, Dsn, SqlServer };

struct OdbcTarget {
  Target target = Target::SqlServer;
  std::string connectionString;  // for SQLDriverConnect
  std::string password;          // to be scrubbed from every message
  std::string login;             // User ID (messages may name it)
  std::string driver;            // the ODBC driver named (empty for a DSN)
  std::string dataSource;        // the ODBC data source (DSN only)
  std::string databasePath;      // the database file (SQLite only)
  std::string server;            // the server's host (SQL Server only)
  std::string instance;          // a named instance whose port is to be looked up (SQL Server only)
};

// Maps the program's connection string to an ODBC connection string by its
// "Data Source": "sqlite:PATH" (driver SQLite3; a relative PATH is taken from
// `baseDir`), "dsn:NAME" (the data source NAME with User ID, Password and
// Initial Catalog passed on), anything else SQL Server through FreeTDS.
// Values are quoted so that none can add a keyword of its own; a value that
// cannot be quoted for the driver raises Error naming the key, not the value.
// For SQL Server, a Data Source that is not "host", "host\instance" or
// "host,port" raises Error with Cause::HostInvalid; a named instance without a
// port is left out of the ODBC string (its port is to be added as "Port=N;"),
// and "Encryption" (off, request or require) is passed on to FreeTDS.
OdbcTarget toOdbc(std::string_view connectionString, const std::string& baseDir);

}  // namespace dbclient::connstr
