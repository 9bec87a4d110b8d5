#include "data/ConnectionSettings.h"

#include "platform/ini.h"

namespace data {

ConnectionSettings readConnectionSettings(const std::string& iniPath, const ConnectionDefaults& defaults) {
  ConnectionSettings s;
  s.password = platform::readIniString(iniPath, "Database", "Password", defaults.password);
  s.login = platform::readIniString(iniPath, "Database", "Login", defaults.login);
  s.databaseName = platform::readIniString(iniPath, "Database", "DatabaseName", defaults.databaseName);
  s.host = platform::readIniString(iniPath, "Database", "Host", defaults.host);
  return s;
}

std::string connectionStringValue(const std::string& value) {
  if (value.find_first_of(";=\"'") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string buildConnectionString(const ConnectionSettings& s) {
  return "Provider=SQLOLEDB.1;Password=" + connectionStringValue(s.password) + ";" +
         "Persist Security Info=True;" + "User ID=" + connectionStringValue(s.login) + ";" +
         "Initial Catalog=" + connectionStringValue(s.databaseName) + ";" +
         "Data Source=" + connectionStringValue(s.host);
}

}  // namespace data
