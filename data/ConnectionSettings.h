#pragma once
// The connection settings of Database.ini and the connection string made of them.
#include <string>

#include "data/Defaults.h"

namespace data {

struct ConnectionSettings {
  std::string password;
  std::string login;
  std::string databaseName;
  std::string host;
  // FreeTDS's encryption of the connection (off, request or require); empty
  // for the driver's default.
  std::string encryption;
};

// Reads Password, Login, DatabaseName and Host, in this order, from section
// [Database] of the file at `iniPath`; a key that is absent takes its value
// from `defaults`. Encryption, when there, must be off, request or require
// (raises an error naming the key otherwise). A missing file is no error; a file that is there but cannot
// be read (no permission, a folder of that name) raises an error naming it.
ConnectionSettings readConnectionSettings(const std::string& iniPath, const ConnectionDefaults& defaults);

// Why the settings file at `iniPath` cannot be read (the system's words), or
// empty when it can be read or is not there at all.
std::string settingsFileProblem(const std::string& iniPath);

// "Provider=SQLOLEDB.1;Password=...;Persist Security Info=True;User ID=...;
// Initial Catalog=...;Data Source=..." (then ";Encryption=..." when set). A value is inserted as it stands,
// unless it holds ";", "=" or a quotation mark: then it is written in double
// quotation marks with each double quotation mark doubled, so that it cannot
// end its pair early or add a key of its own.
std::string buildConnectionString(const ConnectionSettings& s);

// The value as the connection string writes it (see above).
std::string connectionStringValue(const std::string& value);

}  // namespace data
