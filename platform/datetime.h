#pragma once
// Date-times as the store database and the record-set layer see them: days
// since 30 December 1899, the time of day as the fraction. Formatting and
// parsing follow the user's regional formats.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

double encodeDateTime(const DateParts& p);
// Rounded to the millisecond. A value outside the days 1 January 0001 to
// 31 December 9999 gives the last millisecond of the nearer of the two (of a
// negative value, the time counts forwards from midnight); NaN gives
// 30 December 1899 00:00.
DateParts decodeDateTime(double dt);
double today();                       // local date at midnight
double now();                         // local date and time

// Regional formats. The format strings use the letters of the regional settings:
// d dd M MM yy yyyy for dates, h hh (12-hour) H HH m mm s ss tt for times;
// "/" stands for the date separator and ":" for the time separator; text in
// single or double quotation marks is literal.
struct RegionalFormats {
  std::string shortDate = "yyyy/M/d";
  std::string longTime = "H:mm:ss";
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
  std::string decimalSeparator = ".";
  std::string amDesignator = "AM";
  std::string pmDesignator = "PM";
};

// The formats in force: taken from the user's locale at first use, or the ones
// last set with setRegionalFormats (tests set them explicitly). The reference
// stays valid; setRegionalFormats changes what it refers to, so it must not run
// while another thread formats or parses.
const RegionalFormats& regionalFormats();
void setRegionalFormats(const RegionalFormats& f);

// The formats of a named locale ("zh_TW", "de_DE", ...), as regionalFormats()
// derives them from the user's locale. The C and POSIX locales, which have no
// regional settings, give the defaults of RegionalFormats.
RegionalFormats regionalFormatsForLocale(std::string_view localeName);

// Formats a date-time with a format string of the letters above. Runs of a
// letter longer than those listed read as the longest listed form (ddd as dd,
// yyy as yyyy); other characters are copied.
std::string formatDateTime(std::string_view format, double dt);
std::string formatShortDate(double dt);  // the date part in the short date format

// Parses a date written in the short date format (the date separator between the
// parts, in the format's order of year, month and day; a two-digit year is taken
// in the window 1950-2049). Blanks around the text are allowed. Returns nothing
// for text that does not fit or names no real date.
std::optional<double> parseShortDate(std::string_view text);

}  // namespace platform
