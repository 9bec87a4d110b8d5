#pragma once
// The regional formats the tests run with, whatever the machine's locale:
// short date yyyy/M/d, long time H:mm:ss, "/" ":" and "." as separators.
#include "platform/datetime.h"

namespace testutil {

inline platform::RegionalFormats testFormats() {
  platform::RegionalFormats f;
  f.shortDate = "yyyy/M/d";
  f.longTime = "H:mm:ss";
  f.dateSeparator = "/";
  f.timeSeparator = ":";
  f.decimalSeparator = ".";
  return f;
}

inline void useTestFormats() { platform::setRegionalFormats(testFormats()); }

}  // namespace testutil
