// The short-date parser under several regional formats (the first input byte
// chooses one), and the decoding of any day number (the next eight bytes).
// A date that parses must format and parse back to the same day (for a
// two-digit year format, when the year lies in its window).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const struct {
    const char* shortDate;
    const char* separator;
  } kFormats[] = {
      {"yyyy/M/d", "/"}, {"d/M/yy", "."}, {"dd/MM/yyyy", "-"}, {"yyyyMMdd", "/"},
      {"M/d/yyyy", "/"}, {"yy/MM/dd", " "}, {"'Tag' d. MMMM yyyy", "/"}, {"yyyy\"年\"M\"月\"d\"日\"", "/"},
  };
  const auto& f = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
  platform::RegionalFormats rf;
  rf.shortDate = f.shortDate;
  rf.dateSeparator = f.separator;
  platform::setRegionalFormats(rf);
  ++data;
  --size;

  if (size >= sizeof(double)) {
    double dt;
    std::memcpy(&dt, data, sizeof dt);
    const platform::DateParts p = platform::decodeDateTime(dt);
    if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31) std::abort();
    (void)platform::formatDateTime("yyyy/MM/dd HH:mm:ss", dt);
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto day = platform::parseShortDate(text)) {
    if (std::floor(*day) != *day) std::abort();
    // A two-digit year format writes only the years of its window back
    // faithfully; a longer year typed into it is still read as written.
    const int year = platform::decodeDateTime(*day).year;
    const bool faithful = std::string_view(f.shortDate).find("yyy") != std::string_view::npos ||
                          (year >= 1950 && year <= 2049);
    const auto again = platform::parseShortDate(platform::formatShortDate(*day));
    if (faithful && (!again || *again != *day)) std::abort();
  }
  return 0;
}
