// The INI reader on any file: the first line of the input names the section,
// the second the key, the rest is the file. It must read a value or give the
// default, never more than the reading buffer holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini.h"

namespace {

std::string scratchFile() {
  char pattern[] = "/tmp/ini-fuzz.XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) std::abort();
  ::close(fd);
  return pattern;
}

std::string_view takeLine(std::string_view& s) {
  const auto eol = s.find('\n');
  const std::string_view line = s.substr(0, eol);
  s.remove_prefix(eol == std::string_view::npos ? s.size() : eol + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kDefault = "(no value)";
  static const std::string path = scratchFile();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string section(takeLine(input));
  const std::string key(takeLine(input));
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  for (const auto& [s, k] : {std::pair<std::string_view, std::string_view>{section, key},
                            {"Database", "Password"}, {"Design", "ConnectionString"}}) {
    const std::string value = platform::readIniString(path, s, k, kDefault);
    // 2047 code page 950 bytes are at most 2047 characters, each at most 4 UTF-8 bytes.
    if (value.size() > 4 * 2047) std::abort();
    if (value != kDefault && value.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
