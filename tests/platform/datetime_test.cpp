/*
 * Tests the date-time helpers. They map calendar dates to a double that counts days from
 * 1899-12-30, with the time of day as the fraction. They decode such values back with millisecond
 * rounding and clamping, and they format and parse text under process-wide regional formats. Tests
 * that change those formats derive from WithFormats, which saves the formats before each test and
 * restores them after it, so no test leaks its settings into the next. date() builds parts,
 * sameParts() compares them field by field, and show() renders them for failure messages.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>

using platform::DateParts;
using platform::RegionalFormats;

namespace {

// Fills every field, with the time parts defaulting to zero, so sameParts never compares a field
// that was left unset.
DateParts date(int y, int m, int d, int hh = 0, int mi = 0, int ss = 0, int ms = 0) {
  DateParts p;
  p.year = y, p.month = m, p.day = d, p.hour = hh, p.minute = mi, p.second = ss, p.msec = ms;
  return p;
}

// Compares all seven fields, milliseconds included, exactly as stored.
bool sameParts(const DateParts& a, const DateParts& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.msec == b.msec;
}

// Zero-padded fixed layout for traces and failure messages. snprintf truncates to the buffer
// rather than writing past it.
std::string show(const DateParts& p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                p.hour, p.minute, p.second, p.msec);
  return buf;
}

// Sets the regional formats for one test and restores what was in force.
class WithFormats : public ::testing::Test {
 protected:
  // gtest runs TearDown even after a failed assertion ends the test body, so the saved formats
  // always come back.
  void SetUp() override { saved_ = platform::regionalFormats(); }
  void TearDown() override { platform::setRegionalFormats(saved_); }
  // Only these four fields are set. Every other field keeps the value of a default-constructed
  // RegionalFormats, not the value that was saved.
  static void use(const std::string& shortDate, const std::string& dateSep,
                  const std::string& longTime = "H:mm:ss", const std::string& timeSep = ":") {
    RegionalFormats f;
    f.shortDate = shortDate;
    f.dateSeparator = dateSep;
    f.longTime = longTime;
    f.timeSeparator = timeSep;
    platform::setRegionalFormats(f);
  }
  RegionalFormats saved_;
};

// Day 0 is 1899-12-30, so 1900-03-01 is 2 + 31 + 28 = 61, as 1900 has no leap day. Before day 0
// the fraction still adds time forward from the start of the day: 1899-12-29 06:00 is day -1 and a
// quarter day, written -1.25, not -0.75.
TEST(DateTime, EncodesKnownDays) {
  const struct {
    DateParts p;
    double dt;
  } cases[] = {
      {date(1899, 12, 30), 0.0},
      {date(1899, 12, 31), 1.0},
      {date(1900, 1, 1), 2.0},
      {date(1900, 3, 1), 61.0},
      {date(2000, 1, 1, 12), 36526.5},
      {date(2005, 2, 1), 38384.0},
      {date(2005, 2, 1, 6), 38384.25},
      {date(2024, 2, 29, 18), 45351.75},
      {date(9999, 12, 31), 2958465.0},
      {date(1899, 12, 29, 6), -1.25},
      {date(1899, 12, 30, 6), 0.25},
  };
  // Each case checks both directions, so encoding and decoding must be exact inverses on these
  // values.
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.p));
    EXPECT_DOUBLE_EQ(platform::encodeDateTime(c.p), c.dt);
    EXPECT_TRUE(sameParts(platform::decodeDateTime(c.dt), c.p)) << show(platform::decodeDateTime(c.dt));
  }
}

// Decoding rounds to the nearest millisecond: 0.4 ms goes down and 0.6 ms goes up. It also carries
// across midnight: 38384.999999999 is under 0.1 ms before midnight, so it becomes 2005-02-02
// 00:00. The negative case rounds to -2, which is 1899-12-28.
TEST(DateTime, DecodeRoundsToTheMillisecond) {
  const struct {
    double dt;
    DateParts p;
  } cases[] = {
      {38384.0 + 1.0 / 86400000.0 * 0.4, date(2005, 2, 1)},
      {38384.0 + 1.0 / 86400000.0 * 0.6, date(2005, 2, 1, 0, 0, 0, 1)},
      {38384.999999999, date(2005, 2, 2)},  // rounds up into the next day
      {38384.5 + 0.5 / 86400.0, date(2005, 2, 1, 12, 0, 0, 500)},
      {-1.999999999, date(1899, 12, 28)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.p));
    EXPECT_TRUE(sameParts(platform::decodeDateTime(c.dt), c.p)) << show(platform::decodeDateTime(c.dt));
  }
}

// Values no date-time field should hold, yet may come from a server or a
// computation: each has a defined result, in the range of dates.
TEST(DateTime, DecodeHoldsValuesOutsideTheDatesAtTheNearerEnd) {
  // NaN of either sign decodes as day 0. Infinities and magnitudes too large for a long long clamp
  // to 9999-12-31 23:59:59.999 or 0001-01-01 23:59:59.999. Both ends therefore share the same time
  // of day.
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double dt;
    DateParts p;
  } cases[] = {
      {"not a number", std::nan(""), date(1899, 12, 30)},
      {"negative not a number", -std::nan(""), date(1899, 12, 30)},
      {"infinity", inf, date(9999, 12, 31, 23, 59, 59, 999)},
      {"minus infinity", -inf, date(1, 1, 1, 23, 59, 59, 999)},
      {"beyond a long long", 1e300, date(9999, 12, 31, 23, 59, 59, 999)},
      {"below a long long", -1e300, date(1, 1, 1, 23, 59, 59, 999)},
      {"the day after the last", 2958466.25, date(9999, 12, 31, 23, 59, 59, 999)},
      {"the last day, noon", 2958465.5, date(9999, 12, 31, 12)},
      {"the first day, 06:00", -693593.25, date(1, 1, 1, 6)},
      {"the day before the first", -693594.5, date(1, 1, 1, 23, 59, 59, 999)},
  };
  // Values within the range still decode normally. -693593.25 is 0001-01-01 06:00, because the
  // fraction adds forward from that day. Only a value past either end is clamped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(sameParts(platform::decodeDateTime(c.dt), c.p)) << show(platform::decodeDateTime(c.dt));
  }
}

// Walks every day from 1900 to 9999 under the Gregorian leap rule, at the last millisecond of each
// day. It checks that the integer part advances by exactly one per day and that 23:59:59.999 does
// not round into the next day when decoded.
TEST(DateTime, EveryDayFrom1900To9999RoundTrips) {
  double expected = platform::encodeDateTime(date(1900, 1, 1));
  DateParts p = date(1900, 1, 1, 23, 59, 59, 999);
  const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (p.year = 1900; p.year <= 9999; ++p.year) {
    const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    for (p.month = 1; p.month <= 12; ++p.month) {
      const int days = monthDays[p.month - 1] + (p.month == 2 && leap ? 1 : 0);
      for (p.day = 1; p.day <= days; ++p.day) {
        const double dt = platform::encodeDateTime(p);
        ASSERT_EQ(std::floor(dt), expected) << show(p);
        ASSERT_TRUE(sameParts(platform::decodeDateTime(dt), p)) << show(p);
        expected += 1.0;
      }
    }
  }
}

TEST(DateTime, TodayIsNowsMidnight) {
  // today() is bracketed between two now() calls. The small tolerances absorb floating-point error
  // in comparing the values.
  const double before = platform::now();
  const double t = platform::today();
  const double after = platform::now();
  EXPECT_EQ(t, std::floor(t));
  EXPECT_LE(t, after);
  EXPECT_GT(before, t - 1e-9 - 0.0);
  EXPECT_LT(before - t, 1.0 + 1e-6);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
  std::time_t raw = std::time(nullptr);
  std::tm local{};
  localtime_r(&raw, &local);
  const DateParts d = platform::decodeDateTime(t);
  // The two clocks agree on the date unless midnight passed in between.
  if (d.day == local.tm_mday) {
    EXPECT_EQ(d.year, local.tm_year + 1900);
    EXPECT_EQ(d.month, local.tm_mon + 1);
  }
}

// In a format, '/' is replaced by dateSeparator and ':' by timeSeparator. One letter means no
// padding and two letters pad to two digits. y and yy give the year modulo 100, so 2009 becomes 9
// or 09. h is the 12-hour clock, with midnight shown as 12. tt writes the whole designator and t
// only its first character, so 下午 gives 下. Quoted text is copied as it is, with its slash left
// unreplaced, and brackets are plain text.
TEST_F(WithFormats, FormatsWithEveryLetter) {
  RegionalFormats f;
  f.dateSeparator = "-";
  f.timeSeparator = ".";
  f.amDesignator = "上午";
  f.pmDesignator = "下午";
  platform::setRegionalFormats(f);
  // 07:05:09 makes the padding visible, 23:00 falls in the afternoon half, and midnight exercises
  // 12 on the 12-hour clock.
  const double morning = platform::encodeDateTime(date(2005, 2, 1, 7, 5, 9));
  const double evening = platform::encodeDateTime(date(2005, 12, 31, 23));
  const double midnight = platform::encodeDateTime(date(2009, 3, 4));
  const struct {
    const char* format;
    double dt;
    const char* expected;
  } cases[] = {
      {"yyyy/M/d", morning, "2005-2-1"},
      {"yyyy/MM/dd", morning, "2005-02-01"},
      {"yy/M/d", midnight, "09-3-4"},
      {"d/M/y", midnight, "4-3-9"},
      {"H:mm:ss", morning, "7.05.09"},
      {"HH:m:s", morning, "07.5.9"},
      {"h:mm tt", morning, "7.05 上午"},
      {"hh:mm tt", evening, "11.00 下午"},
      {"h t", evening, "11 下"},
      {"h:mm", midnight, "12.00"},
      {"yyyy'/'MM\"年\"dd", morning, "2005/02年01"},
      {"'yyyy' yyyy", morning, "yyyy 2005"},
      {"[d]", morning, "[1]"},
      {"", morning, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(platform::formatDateTime(c.format, c.dt), c.expected);
  }
}

// The same date is written under three orders. In each, '/' in the pattern takes the current
// separator, so dd/MM/yyyy with '.' gives 01.02.2005.
TEST_F(WithFormats, ShortDateUsesTheRegionalFormat) {
  const double dt = platform::encodeDateTime(date(2005, 2, 1, 13, 14, 15));
  use("yyyy/M/d", "/");
  EXPECT_EQ(platform::formatShortDate(dt), "2005/2/1");
  use("dd/MM/yyyy", ".");
  EXPECT_EQ(platform::formatShortDate(dt), "01.02.2005");
  use("M/d/yy", "/");
  EXPECT_EQ(platform::formatShortDate(dt), "2/1/05");
}

// A year of 0 marks text that must be rejected, and month and day are then unused.
struct ParseCase {
  const char* name;
  const char* shortDate;
  const char* separator;
  const char* text;
  int year;  // 0: not a date
  int month;
  int day;
};

class ParseShortDate : public WithFormats, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseShortDate, AcceptsExactlyTheRealDatesOfTheFormat) {
  const auto& c = GetParam();
  use(c.shortDate, c.separator);
  const auto got = platform::parseShortDate(c.text);
  if (c.year == 0) {
    EXPECT_FALSE(got.has_value()) << show(platform::decodeDateTime(*got));
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(sameParts(platform::decodeDateTime(*got), date(c.year, c.month, c.day)))
        << show(platform::decodeDateTime(*got));
  }
}

// Parsing follows the field order of shortDate. A '/' in the pattern matches only the regional
// separator, while any other separator written in the pattern matches itself. Blanks may surround
// the text but not sit inside it, and signs are not allowed. The year takes up to four digits,
// with two-digit years pivoting so that 49 is 2049 and 50 is 1950. Year 0 and impossible days are
// rejected. A compact pattern needs all eight digits.
INSTANTIATE_TEST_SUITE_P(
    Formats, ParseShortDate,
    ::testing::Values(
        ParseCase{"ymd", "yyyy/M/d", "/", "2005/2/1", 2005, 2, 1},
        ParseCase{"ymd_padded", "yyyy/M/d", "/", "2005/02/01", 2005, 2, 1},
        ParseCase{"ymd_blanks_around", "yyyy/M/d", "/", "  2005/2/1\t", 2005, 2, 1},
        ParseCase{"ymd_two_digit_year_low", "yyyy/M/d", "/", "49/12/31", 2049, 12, 31},
        ParseCase{"ymd_two_digit_year_high", "yyyy/M/d", "/", "50/1/1", 1950, 1, 1},
        ParseCase{"ymd_leap_day", "yyyy/M/d", "/", "2004/2/29", 2004, 2, 29},
        ParseCase{"ymd_century_leap_day", "yyyy/M/d", "/", "2000/2/29", 2000, 2, 29},
        ParseCase{"ymd_not_leap", "yyyy/M/d", "/", "1900/2/29", 0, 0, 0},
        ParseCase{"ymd_feb_30", "yyyy/M/d", "/", "2005/2/30", 0, 0, 0},
        ParseCase{"ymd_month_13", "yyyy/M/d", "/", "2005/13/1", 0, 0, 0},
        ParseCase{"ymd_month_0", "yyyy/M/d", "/", "2005/0/1", 0, 0, 0},
        ParseCase{"ymd_day_0", "yyyy/M/d", "/", "2005/1/0", 0, 0, 0},
        ParseCase{"ymd_letters", "yyyy/M/d", "/", "abc", 0, 0, 0},
        ParseCase{"ymd_two_parts", "yyyy/M/d", "/", "2005/2", 0, 0, 0},
        ParseCase{"ymd_empty", "yyyy/M/d", "/", "", 0, 0, 0},
        ParseCase{"ymd_blank", "yyyy/M/d", "/", "   ", 0, 0, 0},
        ParseCase{"ymd_wrong_separator", "yyyy/M/d", "/", "2005-2-1", 0, 0, 0},
        ParseCase{"ymd_trailing_text", "yyyy/M/d", "/", "2005/2/1x", 0, 0, 0},
        ParseCase{"ymd_trailing_separator", "yyyy/M/d", "/", "2005/2/1/", 0, 0, 0},
        ParseCase{"ymd_inner_blank", "yyyy/M/d", "/", "2005/ 2/1", 0, 0, 0},
        ParseCase{"ymd_sign", "yyyy/M/d", "/", "2005/+2/1", 0, 0, 0},
        ParseCase{"ymd_five_digit_year", "yyyy/M/d", "/", "20005/2/1", 0, 0, 0},
        ParseCase{"ymd_three_digit_day", "yyyy/M/d", "/", "2005/2/001", 0, 0, 0},
        ParseCase{"ymd_year_zero", "yyyy/M/d", "/", "0000/1/1", 0, 0, 0},
        ParseCase{"mdy", "M/d/yyyy", "/", "2/1/2005", 2005, 2, 1},
        ParseCase{"mdy_day_first_fails", "M/d/yyyy", "/", "13/1/2005", 0, 0, 0},
        ParseCase{"mdy_short_year", "M/d/yy", "/", "12/31/99", 1999, 12, 31},
        ParseCase{"dmy_dots_by_separator", "dd/MM/yyyy", ".", "01.02.2005", 2005, 2, 1},
        ParseCase{"dmy_dots_literal", "dd.MM.yyyy", ".", "1.2.2005", 2005, 2, 1},
        ParseCase{"dmy_dots_rejects_slash", "dd/MM/yyyy", ".", "01/02/2005", 0, 0, 0},
        ParseCase{"dmy_april_31", "dd.MM.yyyy", ".", "31.04.2005", 0, 0, 0},
        ParseCase{"iso", "yyyy-MM-dd", "-", "2005-02-01", 2005, 2, 1},
        ParseCase{"iso_by_separator", "yyyy/MM/dd", "-", "9999-12-31", 9999, 12, 31},
        ParseCase{"iso_slash_rejected", "yyyy-MM-dd", "/", "2005/02/01", 0, 0, 0},
        ParseCase{"compact", "yyyyMMdd", "/", "20050201", 2005, 2, 1},
        ParseCase{"compact_short", "yyyyMMdd", "/", "2005021", 0, 0, 0},
        ParseCase{"chinese_literals", "yyyy'年'M'月'd'日'", "/", "2005年2月1日", 2005, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Each sampled day is formatted with 18:00 added and must parse back to exactly its midnight. This
// shows that formatting carries no time and parsing loses no day. Steps of 97 days vary the months
// and days across 1950..2049, the span that the two-digit pivot maps back unchanged for d/M/yy.
TEST_F(WithFormats, ShortDateRoundTripsInEveryFormat) {
  const struct {
    const char* format;
    const char* separator;
  } formats[] = {{"yyyy/M/d", "/"}, {"M/d/yyyy", "/"}, {"dd/MM/yyyy", "."},
                 {"yyyy-MM-dd", "-"}, {"d/M/yy", "/"}, {"yyyyMMdd", "/"}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format);
    use(f.format, f.separator);
    for (double dt = platform::encodeDateTime(date(1950, 1, 1));
         dt < platform::encodeDateTime(date(2049, 12, 31)); dt += 97.0) {
      const std::string text = platform::formatShortDate(dt + 0.75);
      const auto back = platform::parseShortDate(text);
      ASSERT_TRUE(back.has_value()) << text;
      ASSERT_EQ(*back, dt) << text;
    }
  }
}

// C and POSIX get the default yyyy/M/d with '/' and H:mm:ss. For the other locales the pattern
// keeps '/' as the place of the separator, which is given apart, as with de_DE's dd/MM/yy and '.'.
TEST(RegionalFormats, DerivedFromLocales) {
  const struct {
    const char* locale;
    const char* shortDate;
    const char* dateSeparator;
    const char* longTime;
    const char* timeSeparator;
    const char* decimal;
  } cases[] = {
      {"C", "yyyy/M/d", "/", "H:mm:ss", ":", "."},
      {"POSIX", "yyyy/M/d", "/", "H:mm:ss", ":", "."},
      {"zh_TW", "yyyy/M/d", "/", "tth:mm:ss", ":", "."},
      {"en_US", "M/d/yy", "/", "h:mm:ss tt", ":", "."},
      {"de_DE", "dd/MM/yy", ".", "HH:mm:ss", ":", ","},
      {"sv_SE", "yyyy/MM/dd", "-", "HH:mm:ss", ":", ","},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const RegionalFormats f = platform::regionalFormatsForLocale(c.locale);
    EXPECT_EQ(f.shortDate, c.shortDate);
    EXPECT_EQ(f.dateSeparator, c.dateSeparator);
    EXPECT_EQ(f.longTime, c.longTime);
    EXPECT_EQ(f.timeSeparator, c.timeSeparator);
    EXPECT_EQ(f.decimalSeparator, c.decimal);
  }
}

// Whatever the locale, the derived formats must read back what they write.
TEST_F(WithFormats, LocaleFormatsParseWhatTheyFormat) {
  // These locales differ in field order and script. The test asks only that formatting 2005-02-01
  // and parsing the result give back the same day, not any particular text.
  for (const char* name : {"zh_TW", "en_US", "de_DE", "fr_FR", "ja_JP", "en_GB", "sv_SE", "ko_KR",
                           "nl_NL", "pl_PL", "hu_HU", "zh_CN", "ar_EG", "fa_IR"}) {
    SCOPED_TRACE(name);
    const RegionalFormats f = platform::regionalFormatsForLocale(name);
    platform::setRegionalFormats(f);
    const double dt = platform::encodeDateTime(date(2005, 2, 1));
    const std::string text = platform::formatShortDate(dt);
    const auto back = platform::parseShortDate(text);
    ASSERT_TRUE(back.has_value()) << f.shortDate << " -> " << text;
    EXPECT_EQ(*back, dt);
  }
}

}  // namespace
