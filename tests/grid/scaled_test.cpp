// The master grid on a screen that the program scales by 2: every pixel of
// the picture becomes a block of 2 x 2 device pixels, and the check box is
// drawn at the device's resolution within its square.
#include <QScreen>

#include "view_fixture.h"

namespace {

// Before the application object exists: the screen's scale.
const bool kScaled = [] {
  qputenv("QT_SCALE_FACTOR", "2");
  return true;
}();

using testutil::GridView;

const QRgb kLightBlue = qRgb(128, 128, 255) & 0xFFFFFF;
const QRgb kWhite = qRgb(255, 255, 255) & 0xFFFFFF;
const QRgb kBlack = qRgb(0, 0, 0) & 0xFFFFFF;
const QRgb kSilver = qRgb(192, 192, 192) & 0xFFFFFF;

// The colour of the picture's pixel (x, y), or -1 when its 2 x 2 block of
// device pixels is not of one colour.
long long block(const QImage& img, int x, int y) {
  const QRgb c = img.pixel(2 * x, 2 * y) & 0xFFFFFF;
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx)
      if ((img.pixel(2 * x + dx, 2 * y + dy) & 0xFFFFFF) != c) return -1;
  return c;
}

TEST_F(GridView, ScaledByTwoTheArrowAndTheLinesAreWholeBlocks) {
  ASSERT_TRUE(kScaled);
  start(4);
  ASSERT_EQ(grid.devicePixelRatio(), 2.0);
  const QImage img = grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(img.size(), grid.viewport()->size() * 2);

  // The arrow of the first row: x 3..8, y 25..35, its pixel rows 1, 2, ...,
  // 6, ..., 1 wide from x = 3; light blue around it.
  for (int y = 21; y <= 39; ++y) {
    for (int x = 1; x <= 10; ++x) {
      const int width = (y >= 25 && y <= 35) ? 6 - std::abs(y - 30) : 0;
      const QRgb expected = (x >= 3 && x < 3 + width) ? kBlack : kLightBlue;
      EXPECT_EQ(block(img, x, y), (long long)expected) << "arrow at " << x << ", " << y;
    }
  }
  // The first row's line below it and the cell around the box: silver and
  // white blocks.
  for (int x = 13; x <= 50; ++x) EXPECT_EQ(block(img, x, 41), (long long)kSilver) << x;
  for (int x : {13, 20, 24, 38, 45}) EXPECT_EQ(block(img, x, 30), (long long)kWhite) << x;
}

TEST_F(GridView, ScaledByTwoTheCheckBoxStaysInItsSquare) {
  start(4);
  const QRect box(QPoint(25, 24), QPoint(37, 36));  // the first row's box
  const QRect device(box.topLeft() * 2, box.size() * 2);
  auto picture = [&] { return grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  QImage img = picture();
  // Nothing of the box outside its square: the cell around it is white.
  for (int y = 40; y < 82; ++y)
    for (int x = 24; x < 102; ++x)
      if (!device.contains(x, y)) ASSERT_EQ(img.pixel(x, y) & 0xFFFFFF, kWhite) << x << ", " << y;
  const QImage clear = img.copy(device);
  bool drawn = false;
  for (int y = 0; y < clear.height(); ++y)
    for (int x = 0; x < clear.width(); ++x) drawn |= (clear.pixel(x, y) & 0xFFFFFF) != kWhite;
  EXPECT_TRUE(drawn) << "the clear box is drawn";

  // Ticked: a different picture in the same square, the next row's box clear.
  grid.SelectRecord();
  img = picture();
  EXPECT_NE(img.copy(device), clear);
  EXPECT_EQ(img.copy(device.translated(0, 44)), clear);
  // Drawn at the device's resolution, not enlarged from a picture of half
  // the size: some 2 x 2 block of the ticked box is not of one colour.
  bool fine = false;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) fine |= block(img, x, y) < 0;
  EXPECT_TRUE(fine);
}

}  // namespace
