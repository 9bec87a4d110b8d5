#pragma once
// The connection defaults installed beside the executable. They are settings,
// not code: a store can change them without a new build.
#include <string>

namespace data {

struct ConnectionDefaults {
  std::string password;
  std::string login;
  std::string databaseName;
  std::string host;
  // The connection string the connection holds before the first connect; it is
  // never used to connect.
  std::string designConnectionString;
  // [Timeouts]: seconds a connect may take, and a statement, fetch, commit or
  // rollback may wait for the server (0: no bound). Missing or not a number:
  // 15 and 30.
  int loginTimeout = 15;
  int commandTimeout = 30;
  // [Archive] Folder: where the deletion keeps a copy of every document it
  // deletes; empty (or missing): no copies. A relative folder is taken from
  // the folder of the defaults file.
  std::string archiveFolder;
};

// The file's name, beside the executable.
inline constexpr const char* kDefaultsFileName = "storemaint-defaults.ini";

// Reads the defaults from the file beside the executable. A missing file or key
// gives empty values.
ConnectionDefaults loadConnectionDefaults();
ConnectionDefaults loadConnectionDefaults(const std::string& path);

// The file beside the executable.
std::string connectionDefaultsPath();

// Reads the defaults for a connect, which cannot do without them: a missing
// file raises an error that says so and names the place where it belongs.
ConnectionDefaults requireConnectionDefaults(const std::string& path);

}  // namespace data
