// The whole factor the windows are scaled by on a screen.
#include <gtest/gtest.h>

#include "app/Main.h"
#include "app/ScreenScale.h"

namespace {

TEST(ScreenScale, LargestWholeFactorAtWhichTheWindowFits) {
  const QSize window(TfrmMain::kOuterWidth, TfrmMain::kOuterHeight);
  const struct {
    double desktop;  // the desktop's own factor (its dpi / 96)
    QSize available;  // screen pixels free for windows
    int expected;
  } cases[] = {
      {1.0, {1920, 1040}, 1},
      {1.5, {1920, 1040}, 1},   // 144 dpi: never above the desktop's, rounded down
      {2.0, {2560, 1400}, 2},
      {2.0, {1920, 1040}, 1},   // 1604 x 1080 would not fit
      {2.0, {1280, 1024}, 1},
      {2.0, {1604, 1080}, 2},   // exactly fits
      {2.0, {1603, 1080}, 1},
      {3.0, {3840, 2100}, 3},   // 2406 x 1620
      {3.0, {2405, 2160}, 2},   // one pixel too narrow for 3
      {0.5, {640, 480}, 1},     // a screen too small for any factor keeps 1
      {1.0, {640, 480}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.desktop << " on " << c.available.width() << "x" << c.available.height());
    EXPECT_EQ(wholeScaleFactor(c.desktop, c.available, window), c.expected);
  }
}

}  // namespace
