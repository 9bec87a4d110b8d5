/*
 * Builds display texts for numbers and date-times. formatFloatGeneral takes the correctly rounded
 * scientific digits from std::to_chars and lays them out in fixed or scientific form with the
 * regional decimal separator. formatDateTimeDisplay joins the regional short date and long time.
 */
#include "data/FieldFormat.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/datetime.h"

namespace data {

std::string formatFloatGeneral(double v, int precision) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";  // -0 included
  precision = std::clamp(precision, 2, 15);

  // to_chars rounds correctly to the requested significant digits, reports the
  // exponent of the rounded value ("9.99...e+00" rounded up is "1.0e+01") and,
  // unlike printf, ignores the C locale that the application may have set.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific,
                                 precision - 1);
  const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  const auto ePos = s.find('e');
  std::string digits;
  for (char c : s.substr(0, ePos))
    if (c >= '0' && c <= '9') digits += c;
  int exponent = 0;
  // Skips the '+' of the exponent, which from_chars does not accept.
  std::from_chars(s.data() + ePos + 1 + (s[ePos + 1] == '+'), s.data() + s.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const std::string& sep = platform::regionalFormats().decimalSeparator;
  std::string out = v < 0 ? "-" : "";
  // 1234.5 at precision 15 gives digits "12345" and exponent 3, so 4 integer digits give "1234",
  // the separator, then "5". For 0.00012 the exponent is -4, giving "0", the separator, "000" and
  // "12".
  if (exponent >= -4 && exponent < precision) {
    if (exponent < 0) {
      out += '0';
      out += sep;
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto intDigits = static_cast<std::size_t>(exponent) + 1;
      // Rounded digits can be fewer than the integer places: 1200 has digits "12" and exponent 3,
      // so two zeros are appended.
      if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
      } else {
        out += digits.substr(0, intDigits);
        out += sep;
        out += digits.substr(intDigits);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += sep;
      out += digits.substr(1);
    }
    out += 'E';
    if (exponent < 0) out += '-';
    out += std::to_string(std::abs(exponent));
  }
  return out;
}

std::string formatDateTimeDisplay(double dt) {
  const auto& formats = platform::regionalFormats();
  std::string out = platform::formatDateTime(formats.shortDate, dt);
  const auto parts = platform::decodeDateTime(dt);
  if (parts.hour != 0 || parts.minute != 0 || parts.second != 0) {
    out += ' ';
    out += platform::formatDateTime(formats.longTime, dt);
  }
  return out;
}

}  // namespace data
