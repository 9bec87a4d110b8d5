#pragma once
// Display texts of numbers and date-times as the fields show them, in the
// user's regional formats (platform::regionalFormats()).
#include <string>

namespace data {

// General format: v rounded to precision significant digits (precision is
// kept between 2 and 15), trailing zeros dropped, the regional decimal
// separator only when digits follow it, no digit grouping, "-" before negative
// values, "0" for zero (also for -0). Fixed notation when the rounded value has
// at most precision digits before the separator and is at least 0.0001 in
// absolute value; otherwise scientific, "1.5E-5" or "1E15", the exponent
// without "+" and without leading zeros. Not-a-number gives "NAN", the
// infinities "INF" and "-INF".
std::string formatFloatGeneral(double v, int precision = 15);

// Date-time format of a value in days since 30 December 1899: the short date,
// then a blank and the long time unless hours, minutes and seconds are all zero
// (milliseconds are not looked at).
std::string formatDateTimeDisplay(double dt);

}  // namespace data
