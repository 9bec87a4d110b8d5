// The record grid's picture, read pixel by pixel from the window: heights,
// the arrow, the boxes, the lines in their colours, the pad area and the panel
// below the rows; and which cells a one-record move repaints.
#include <QPalette>

#include "view_fixture.h"

namespace {

using testutil::GridView;

const QRgb kLightBlue = qRgb(128, 128, 255) & 0xFFFFFF;
const QRgb kWhite = qRgb(255, 255, 255) & 0xFFFFFF;
const QRgb kBlack = qRgb(0, 0, 0) & 0xFFFFFF;
const QRgb kSilver = qRgb(192, 192, 192) & 0xFFFFFF;

QRgb px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
QRgb sysColor(QPalette::ColorRole role) { return QApplication::palette().color(role).rgb() & 0xFFFFFF; }

// Whether any pixel of the rectangle differs from `colour`.
bool anyOtherThan(const QImage& img, QRect r, QRgb colour) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (px(img, x, y) != (colour & 0xFFFFFF)) return true;
  return false;
}

// The bounding box of the pixels of `colour` within `r`.
QRect boxOf(const QImage& img, QRect r, QRgb colour) {
  QRect box;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (px(img, x, y) == (colour & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
  return box;
}

TEST_F(GridView, RowHeightsAndColumnsFollowTheFonts) {
  start(4);
  EXPECT_EQ(grid.DataRowHeight(), 21);
  EXPECT_EQ(grid.TitleRowHeight(), 19);
  const TwwGridGeometry g = grid.Geometry();
  EXPECT_EQ(g.rowTop(1), 20);
  EXPECT_EQ(g.colLeft(1), 12);
  EXPECT_EQ(g.colWidths[0], 11);
  EXPECT_EQ(g.colWidths[1], 39) << "selection column of width 5";
  EXPECT_EQ(grid.VisibleDataRows(), 8) << "client height 200 holds rows ending at 195";

  grid.setRowHeightPercent(100);
  EXPECT_EQ(grid.DataRowHeight(), 18);
}

TEST_F(GridView, ClosedRecordSetShowsTitlesOnLightBlueAndWhiteBelow) {
  start(4, 700, 200, /*open=*/false);
  const QImage img = shot();
  // Title row: raised light-blue cells, black line in the gap below.
  EXPECT_EQ(px(img, 30, 10), kLightBlue);
  EXPECT_EQ(px(img, 30, 19), kBlack);
  EXPECT_EQ(px(img, 12, 5), sysColor(QPalette::Light)) << "left edge of the first title";
  // Indicator column light blue; data area white with no lines, no arrow.
  EXPECT_FALSE(anyOtherThan(img, QRect(1, 21, 10, 170), kLightBlue));
  EXPECT_FALSE(anyOtherThan(img, QRect(12, 20, 600, 170), kWhite));
  // The last column fits: the pad area right of it is light blue.
  const TwwGridGeometry g = grid.Geometry();
  const int edge = g.colLeft(9) + g.colWidths[9];
  EXPECT_EQ(px(img, edge + 5, 100), kLightBlue);
  EXPECT_EQ(px(img, edge + 1, 100), sysColor(QPalette::Light));
}

}  // namespace

void testutil::GridView::bindGrid() {}
