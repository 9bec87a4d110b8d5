#include "data/client/connstring.h"

#include <array>
#include <cctype>

#include "data/client/error.h"
#include "data/client/text.h"

namespace dbclient::connstr {
namespace {

constexpr const char* kInvalidAttribute = "Invalid connection string attribute";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

// Keys the program's strings use, with the ODBC-style synonyms people write.
constexpr std::array<std::array<std::string_view, 3>, 4> kSynonyms = {{
    {"Data Source", "Server", ""},
    {"Password", "Pwd", ""},
    {"User ID", "UID", "User"},
    {"Initial Catalog", "Database", ""},
}};

bool sameKey(std::string_view wanted, std::string_view written) {
  if (equalsNoCase(wanted, written)) return true;
  for (const auto& group : kSynonyms) {
    if (!equalsNoCase(group[0], wanted)) continue;
    for (std::string_view s : group) {
      if (!s.empty() && equalsNoCase(s, written)) return true;
    }
  }
  return false;
}

// How a driver reads a value: SQLite3 takes everything up to the next ";" as it
// stands; FreeTDS and the driver manager honour {braces} but not a doubled
// closing brace inside them.
enum class Quoting { None, Braces };

std::string odbcValue(std::string_view displayKey, std::string_view value, Quoting quoting) {
  const auto refuse = [&] {
    return Error("The value of " + std::string(displayKey) + " cannot be passed to the ODBC driver");
  };
  if (value.find('\0') != std::string_view::npos) throw refuse();
  const bool needsQuotes = value.find(';') != std::string_view::npos || (!value.empty() && value.front() == '{') ||
                           (!value.empty() && (isBlank(value.front()) || isBlank(value.back())));
  if (!needsQuotes) return std::string(value);
  if (quoting == Quoting::None || value.find('}') != std::string_view::npos) throw refuse();
  return "{" + std::string(value) + "}";
}

void append(std::string& out, std::string_view odbcKey, std::string_view displayKey, std::string_view value,
            Quoting quoting) {
  out += odbcKey;
  out += '=';
  out += odbcValue(displayKey, value, quoting);
  out += ';';
}

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool allOf(std::string_view s, std::string_view extra) {
  for (char c : s) {
    if (!isAsciiAlnum(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

struct ServerAddress {
  std::string_view host, instance, port;
};

// "host", "host\instance", "host,port" or "host\instance,port" (blanks
// around the parts allowed); nothing when anything else is there, so that no
// trailing text is silently dropped.
std::optional<ServerAddress> parseServer(std::string_view text) {
  ServerAddress a;
  a.host = trim(text);
  if (const auto comma = a.host.find(','); comma != std::string_view::npos) {
    a.port = trim(a.host.substr(comma + 1));
    a.host = trim(a.host.substr(0, comma));
    if (a.port.empty() || a.port.size() > 5) return std::nullopt;
    for (char c : a.port) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    const long n = std::stol(std::string(a.port));
    if (n < 1 || n > 65535) return std::nullopt;
  }
  if (const auto slash = a.host.find('\\'); slash != std::string_view::npos) {
    a.instance = trim(a.host.substr(slash + 1));
    a.host = trim(a.host.substr(0, slash));
    // SQL Server's instance names: letters, digits, _, $ and #, at most 16.
    if (a.instance.empty() || a.instance.size() > 16 || !allOf(a.instance, "_$#")) return std::nullopt;
  }
  if (!equalsNoCase(a.host, "(local)") && !allOf(a.host, ".-_")) return std::nullopt;
  return a;
}

bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace

std::vector<Attribute> parse(std::string_view text) {
  std::vector<Attribute> result;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const std::size_t segmentStart = i;
    while (i < n && text[i] != '=' && text[i] != ';') ++i;
    if (i >= n || text[i] == ';') {
      if (!trim(text.substr(segmentStart, i - segmentStart)).empty()) throw Error(kInvalidAttribute);
      if (i < n) ++i;
      continue;
    }
    const std::string_view key = trim(text.substr(segmentStart, i - segmentStart));
    if (key.empty()) throw Error(kInvalidAttribute);
    ++i;  // '='
    while (i < n && isBlank(text[i])) ++i;
    std::string value;
    if (i < n && text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            value += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += text[i++];
      }
      if (!closed) throw Error(kInvalidAttribute);
      while (i < n && isBlank(text[i])) ++i;
      if (i < n && text[i] != ';') throw Error(kInvalidAttribute);
    } else {
      const std::size_t start = i;
      while (i < n && text[i] != ';') ++i;
      value = std::string(trim(text.substr(start, i - start)));
    }
    if (i < n) ++i;  // ';'
    result.push_back({std::string(key), std::move(value)});
  }
  return result;
}

std::optional<std::string> find(const std::vector<Attribute>& attributes, std::string_view key) {
  std::optional<std::string> found;
  for (const Attribute& a : attributes) {
    if (sameKey(key, a.key)) found = a.value;
  }
  return found;
}

OdbcTarget toOdbc(std::string_view connectionString, const std::string& baseDir) {
  const std::vector<Attribute> attributes = parse(connectionString);
  const std::string dataSource = std::string(trim(find(attributes, "Data Source").value_or("")));
  const std::optional<std::string> user = find(attributes, "User ID");
  const std::optional<std::string> password = find(attributes, "Password");
  const std::optional<std::string> catalog = find(attributes, "Initial Catalog");

  OdbcTarget t;
  t.password = password.value_or("");
  t.login = user.value_or("");
  std::string& out = t.connectionString;

  if (startsWithNoCase(dataSource, "sqlite:")) {
    t.target = Target::SQLite;
    std::string path = std::string(trim(std::string_view(dataSource).substr(7)));
    if (!isAbsolute(path)) path = baseDir + path;
    t.driver = "SQLite3";
    t.databasePath = path;
    out = "Driver=SQLite3;";
    append(out, "Database", "Data Source", path, Quoting::None);
    // No StepAPI=1: the driver steps only through statements without
    // parameters (every list of the program has some), and a column without a
    // declared type (count(*)) then comes back as text instead of taking the
    // type of its first row's value.
    return t;
  }

  if (startsWithNoCase(dataSource, "dsn:")) {
    t.target = Target::Dsn;
    t.dataSource = std::string(trim(std::string_view(dataSource).substr(4)));
    append(out, "DSN", "Data Source", trim(std::string_view(dataSource).substr(4)), Quoting::Braces);
    if (user) append(out, "UID", "User ID", *user, Quoting::Braces);
    if (password) append(out, "PWD", "Password", *password, Quoting::Braces);
    if (catalog) append(out, "DATABASE", "Initial Catalog", *catalog, Quoting::Braces);
    return t;
  }

  // SQL Server: "host", "host\instance" or "host,port" ("host\instance,port"
  // goes to the port); "(local)" and "." are this machine. The port of a named
  // instance is asked of its host's SQL Server Browser when connecting.
  t.target = Target::SqlServer;
  const std::optional<ServerAddress> address = parseServer(dataSource);
  if (!address) throw Error("The Data Source is not a server name, a server\\instance or a server,port", Cause::HostInvalid);
  const std::string_view host = address->host;
  t.server = (host.empty() || host == "." || equalsNoCase(host, "(local)")) ? "127.0.0.1" : std::string(host);
  if (address->port.empty()) t.instance = address->instance;
  const std::string_view port = address->port;
  std::string encryption;
  if (const std::optional<std::string> e = find(attributes, "Encryption")) {
    encryption = std::string(trim(*e));
    for (char& c : encryption) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!encryption.empty() && encryption != "off" && encryption != "request" && encryption != "require") {
      throw Error("The value of Encryption must be off, request or require");
    }
  }
  const std::string& server = t.server;

  t.driver = "FreeTDS";
  out = "Driver=FreeTDS;";
  append(out, "Server", "Data Source", server, Quoting::Braces);
  if (!port.empty()) append(out, "Port", "Data Source", port, Quoting::Braces);
  if (catalog) append(out, "Database", "Initial Catalog", *catalog, Quoting::Braces);
  if (user) append(out, "UID", "User ID", *user, Quoting::Braces);
  if (password) append(out, "PWD", "Password", *password, Quoting::Braces);
  // TDS 7.4 lets FreeTDS negotiate down to older servers; texts travel as UTF-8
  // on our side whatever the server's code page is.
  out += "TDS_Version=7.4;ClientCharset=UTF-8;";
  // FreeTDS's words: off (no encryption unless the server insists), request
  // (the login at least; FreeTDS's default), require (everything, or no connection).
  if (!encryption.empty()) out += "Encryption=" + encryption + ";";
  return t;
}

}  // namespace dbclient::connstr
