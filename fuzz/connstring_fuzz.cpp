// The connection-string reader and its mapping to ODBC on any text. A string
// is either refused with the client's Error or mapped; the ODBC string made of
// it, read as the driver manager reads it, names every keyword once, so no
// value can add a keyword of its own.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "data/client/connstring.h"
#include "data/client/error.h"

namespace {

// The keywords of an ODBC connection string: "key=value;" pairs, a value in
// braces running to the closing brace.
std::multiset<std::string> odbcKeys(std::string_view s) {
  std::multiset<std::string> keys;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto eq = s.find('=', i);
    if (eq == std::string_view::npos) std::abort();  // every pair has its "="
    std::string key(s.substr(i, eq - i));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    keys.insert(key);
    i = eq + 1;
    if (i < s.size() && s[i] == '{') {
      const auto close = s.find('}', i);
      if (close == std::string_view::npos) std::abort();
      i = close + 1;
    }
    const auto semi = s.find(';', i);
    i = semi == std::string_view::npos ? s.size() : semi + 1;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace cs = dbclient::connstr;
  try {
    const auto attributes = cs::parse(text);
    (void)cs::find(attributes, "Password");
    const cs::OdbcTarget t = cs::toOdbc(text, "/opt/storemaint/");
    if (t.connectionString.find('\0') != std::string::npos) std::abort();
    const std::multiset<std::string> keys = odbcKeys(t.connectionString);
    for (const std::string& k : keys) {
      if (keys.count(k) != 1) std::abort();
    }
  } catch (const dbclient::Error&) {
  }
  return 0;
}
