#pragma once
// Reading one key of an INI file.
#include <string>
#include <string_view>

namespace platform {

// Returns the value of `key` in `[section]` of the INI file at `path`, or `def`
// when the file cannot be read, or has no such section or key.
// Section and key are matched without regard to case; blanks around the value
// are dropped, and one matching pair of enclosing double or single quotation
// marks is removed; a present but empty value gives the empty text. At most 2047
// characters are returned. The file may be UTF-8 (with or without a BOM) or
// code page 950; the result is UTF-8.
std::string readIniString(const std::string& path, std::string_view section,
                          std::string_view key, std::string_view def);

}  // namespace platform
