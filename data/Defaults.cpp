#include "data/Defaults.h"

#include "platform/ini.h"
#include "platform/system.h"

namespace data {

ConnectionDefaults loadConnectionDefaults(const std::string& path) {
  ConnectionDefaults d;
  d.password = platform::readIniString(path, "Database", "Password", "");
  d.login = platform::readIniString(path, "Database", "Login", "");
  d.databaseName = platform::readIniString(path, "Database", "DatabaseName", "");
  d.host = platform::readIniString(path, "Database", "Host", "");
  d.designConnectionString = platform::readIniString(path, "Design", "ConnectionString", "");
  return d;
}

ConnectionDefaults loadConnectionDefaults() {
  return loadConnectionDefaults(platform::executableDir() + kDefaultsFileName);
}

}  // namespace data
