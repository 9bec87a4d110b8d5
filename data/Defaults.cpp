/*
 * Loads ConnectionDefaults from an INI file through platform::readIniString. Timeouts go through a
 * parser that falls back to the struct's own values, and one variant first checks that the file
 * exists.
 */
#include "data/Defaults.h"

#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "platform/ini.h"
#include "platform/system.h"

namespace data {
namespace {

int readSeconds(const std::string& path, const char* key, int fallback) {
  const std::string text = platform::readIniString(path, "Timeouts", key, "");
  try {
    std::size_t used = 0;
    const int v = std::stoi(text, &used);
    // The whole text must be a non-negative integer: "20" gives 20, while "20s", "-1", empty or
    // out-of-range text gives the fallback.
    if (used == text.size() && v >= 0) return v;
  } catch (const std::exception&) {
  }
  return fallback;
}

}  // namespace

ConnectionDefaults loadConnectionDefaults(const std::string& path) {
  ConnectionDefaults d;
  d.password = platform::readIniString(path, "Database", "Password", "");
  d.login = platform::readIniString(path, "Database", "Login", "");
  d.databaseName = platform::readIniString(path, "Database", "DatabaseName", "");
  d.host = platform::readIniString(path, "Database", "Host", "");
  d.designConnectionString = platform::readIniString(path, "Design", "ConnectionString", "");
  d.loginTimeout = readSeconds(path, "LoginTimeout", d.loginTimeout);
  d.commandTimeout = readSeconds(path, "CommandTimeout", d.commandTimeout);
  d.archiveFolder = platform::readIniString(path, "Archive", "Folder", "");
  // Path "/srv/app/x.ini" with folder "arc" gives "/srv/app/arc"; a path without '/' leaves the
  // folder as read.
  if (!d.archiveFolder.empty() && d.archiveFolder.front() != '/') {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) d.archiveFolder = path.substr(0, slash + 1) + d.archiveFolder;
  }
  return d;
}

std::string connectionDefaultsPath() { return platform::executableDir() + kDefaultsFileName; }

ConnectionDefaults loadConnectionDefaults() { return loadConnectionDefaults(connectionDefaultsPath()); }

ConnectionDefaults requireConnectionDefaults(const std::string& path) {
  struct stat st {};
  // A directory or other non-regular file at path counts as missing.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw std::runtime_error("找不到連線預設值檔案，應放在 " + path + " !");
  }
  return loadConnectionDefaults(path);
}

}  // namespace data
