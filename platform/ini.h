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
// characters are returned, counted as the ANSI function's buffer counts them:
// code page 950 bytes, and a double-byte character that would not fit whole is
// left out. The file may be UTF-8 (with or without a BOM), UTF-16 with a BOM or
// code page 950; the result is UTF-8.
//
// Lines end in LF or CRLF; lines starting with ";" and lines without "=" are
// skipped; only the first section of the name is searched, and in it the first
// line of the key counts. A file that cannot be opened or is not a regular file
// (a folder, a device) reads as missing; only the first 4 MiB of a file are
// looked at. The file is read afresh on every call.
std::string readIniString(const std::string& path, std::string_view section,
                          std::string_view key, std::string_view def);

}  // namespace platform
