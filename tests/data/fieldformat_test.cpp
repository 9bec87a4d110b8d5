/*
 * Checks the two display formatters against the process-wide regional formats: floating-point
 * numbers in a general notation with a chosen count of significant digits, and date-times as a
 * short date with the long time added only when needed. Each fixture saves the regional formats,
 * applies the test formats, and restores the saved ones in TearDown, so no change leaks into later
 * tests. setFormats edits a copy of the current formats, which means one test can change a single
 * field and keep every other test setting.
 */
#include "data/FieldFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/datetime.h"
#include "test_formats.h"

namespace {

using data::formatDateTimeDisplay;
using data::formatFloatGeneral;

// Sets the regional formats for one test and restores the earlier ones.
class RegionalFormats : public testing::Test {
 protected:
  // The formats are saved before useTestFormats runs, so TearDown restores whatever was set before
  // this test, not the test formats.
  void SetUp() override {
    saved_ = platform::regionalFormats();
    testutil::useTestFormats();
  }
  void TearDown() override { platform::setRegionalFormats(saved_); }

  // Takes a plain function pointer, so only capture-free lambdas fit. The change starts from the
  // formats already in force, and fields the lambda leaves alone keep their test values.
  void setFormats(void (*change)(platform::RegionalFormats&)) {
    auto f = platform::regionalFormats();
    change(f);
    platform::setRegionalFormats(f);
  }

 private:
  platform::RegionalFormats saved_;
};

using FloatGeneral = RegionalFormats;

// Fixed notation is used while the rounded value fits in 15 digits and is at least 0.0001;
// otherwise the result is scientific. For example 0.0001 stays fixed but 0.00001 gives 1E-5.
// Negative zero loses its sign, and NaN and the infinities get the fixed words.
TEST_F(FloatGeneral, FifteenSignificantDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1234.5, "1234.5"},
      {100, "100"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1e15, "1E15"},
      {0.1 + 0.2, "0.3"},
      {0, "0"},
      {-0.0, "0"},
      {-1234.5, "-1234.5"},
      {-0.0001, "-0.0001"},
      {-0.00001234, "-1.234E-5"},
      {123.456, "123.456"},
      {999999999999999, "999999999999999"},
      // Rounded to 15 digits this has 16 before the point: scientific.
      {999999999999999.9, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-2.0 / 3, "-0.666666666666667"},
      {9.9999999999999995, "10"},
      // Rounds up to 0.0001, which is shown in fixed notation.
      {0.000099999999999999999, "0.0001"},
      {0.00012, "0.00012"},
      {1e100, "1E100"},
      {1.5e-300, "1.5E-300"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  // The trace names the expected text, so a failing row can be found among the similar cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatFloatGeneral(c.value), c.text);
  }
}

// The regional separator also replaces the point inside a scientific mantissa, and no thousands
// grouping appears: 1234567 stays "1234567".
TEST_F(FloatGeneral, UsesTheRegionalDecimalSeparator) {
  setFormats([](platform::RegionalFormats& f) { f.decimalSeparator = ","; });
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1234.5, "1234,5"}, {100, "100"}, {0.0001, "0,0001"}, {-1.5e-5, "-1,5E-5"}, {1234567.0, "1234567"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatFloatGeneral(c.value), c.text);
  }
}

// The precision is both the digit count and the limit for fixed notation. With 2, 1234.5 has four
// digits before the point, so it becomes "1.2E3", while 12 fits and stays fixed. A precision of 1
// acts as 2, and 20 acts as 15.
TEST_F(FloatGeneral, PrecisionSetsDigitsAndTheSwitchToScientific) {
  const struct {
    double value;
    int precision;
    const char* text;
  } cases[] = {
      {1234.5, 2, "1.2E3"},
      {12, 2, "12"},
      {125, 3, "125"},
      {1.0 / 3, 7, "0.3333333"},
      // Precision is kept between 2 and 15.
      {1234.5, 1, "1.2E3"},
      {1.0 / 3, 20, "0.333333333333333"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatFloatGeneral(c.value, c.precision), c.text);
  }
}

using DateTimeDisplay = RegionalFormats;

// Builds the date-time double through the platform encoder, so the expected texts do not depend on
// how dates are stored. msec defaults to zero.
double at(int year, int month, int day, int hour, int minute, int second, int msec = 0) {
  platform::DateParts p;
  p.year = year;
  p.month = month;
  p.day = day;
  p.hour = hour;
  p.minute = minute;
  p.second = second;
  p.msec = msec;
  return platform::encodeDateTime(p);
}

// Milliseconds are not part of the test: half a second past midnight still shows only the date.
// The value 0.0 is the epoch day, 1899/12/30.
TEST_F(DateTimeDisplay, TimeShownUnlessHoursMinutesAndSecondsAreZero) {
  const struct {
    const char* label;
    double value;
    const char* text;
  } cases[] = {
      {"midnight", at(2005, 2, 1, 0, 0, 0), "2005/2/1"},
      {"half a second after midnight", at(2005, 2, 1, 0, 0, 0, 500), "2005/2/1"},
      {"one second", at(2005, 2, 1, 0, 0, 1), "2005/2/1 0:00:01"},
      {"one minute", at(2005, 2, 1, 0, 1, 0), "2005/2/1 0:01:00"},
      {"afternoon", at(2005, 2, 1, 13, 5, 9), "2005/2/1 13:05:09"},
      {"day zero", 0.0, "1899/12/30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(formatDateTimeDisplay(c.value), c.text);
  }
}

// The date uses the short-date pattern with the regional separator replacing "/", which gives
// 01.02.05. The time uses the long-time pattern, so hh with tt turns 13:05:09 into 01:05:09 PM.
// Midnight still drops the time part.
TEST_F(DateTimeDisplay, FollowsOtherRegionalFormats) {
  setFormats([](platform::RegionalFormats& f) {
    f.shortDate = "dd/MM/yy";
    f.dateSeparator = ".";
    f.longTime = "hh:mm:ss tt";
  });
  EXPECT_EQ(formatDateTimeDisplay(at(2005, 2, 1, 13, 5, 9)), "01.02.05 01:05:09 PM");
  EXPECT_EQ(formatDateTimeDisplay(at(2005, 2, 1, 0, 0, 0)), "01.02.05");
}

}  // namespace
