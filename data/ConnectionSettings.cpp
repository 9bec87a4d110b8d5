/*
 * Turns the [Database] section of an INI file into connection settings, and those settings into an
 * OLE DB style connection string. readConnectionSettings first asks settingsFileProblem about the
 * file, so that an unreadable file stops the read instead of quietly falling back on the defaults.
 * It then reads each key with its default and checks Encryption against the three allowed words.
 * buildConnectionString passes every value through connectionStringValue, which quotes it when
 * needed.
 */
#include "data/ConnectionSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/ini.h"

namespace data {

std::string settingsFileProblem(const std::string& iniPath) {
  // O_NONBLOCK keeps the open from waiting when the path names a FIFO or device; such a path is
  // rejected below as not a regular file.
  const int fd = ::open(iniPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A file that is not there (or a folder on the way that is not) is no
    // problem: the defaults count then.
    if (error == ENOENT || error == ENOTDIR) return {};
    return std::strerror(error);
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // If fstat fails, st stays zeroed, so the path counts as neither a regular file nor a folder and
  // is reported as EINVAL.
  const bool folder = !regular && S_ISDIR(st.st_mode);
  ::close(fd);
  if (regular) return {};
  return std::strerror(folder ? EISDIR : EINVAL);
}

ConnectionSettings readConnectionSettings(const std::string& iniPath, const ConnectionDefaults& defaults) {
  // Taking an unreadable file for a missing one would connect with the
  // defaults, and the user would see a server outage instead of the cause.
  if (const std::string problem = settingsFileProblem(iniPath); !problem.empty()) {
    throw std::runtime_error("無法讀取連線設定檔 " + iniPath + " (" + problem + ")，請檢查這個檔案與它的讀取權限 !");
  }
  ConnectionSettings s;
  s.password = platform::readIniString(iniPath, "Database", "Password", defaults.password);
  s.login = platform::readIniString(iniPath, "Database", "Login", defaults.login);
  s.databaseName = platform::readIniString(iniPath, "Database", "DatabaseName", defaults.databaseName);
  s.host = platform::readIniString(iniPath, "Database", "Host", defaults.host);
  std::string encryption = platform::readIniString(iniPath, "Database", "Encryption", "");
  // Lower-casing lets "Require" or "OFF" pass the check below; the lower-cased word is what gets
  // stored.
  for (char& c : encryption) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!encryption.empty() && encryption != "off" && encryption != "request" && encryption != "require") {
    throw std::runtime_error("連線設定檔 " + iniPath + " 中的加密設定 (Encryption=" + encryption +
                             ") 不正確：請改為 off、request 或 require，或刪除這一行。");
  }
  s.encryption = encryption;
  return s;
}

std::string connectionStringValue(const std::string& value) {
  // Example: abc is returned unchanged, while p;w"d becomes "p;w""d", with the inner quotation
  // mark doubled.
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
  // Encryption is appended only when set, so an absent key leaves the choice to the driver.
  return "Provider=SQLOLEDB.1;Password=" + connectionStringValue(s.password) + ";" +
         "Persist Security Info=True;" + "User ID=" + connectionStringValue(s.login) + ";" +
         "Initial Catalog=" + connectionStringValue(s.databaseName) + ";" +
         "Data Source=" + connectionStringValue(s.host) +
         (s.encryption.empty() ? std::string() : ";Encryption=" + connectionStringValue(s.encryption));
}

}  // namespace data
