// The record grid's picture, read pixel by pixel from the window: heights,
// the arrow, the boxes, the lines in their colours, the pad area and the panel
// below the rows; and which cells a one-record move repaints.
#include <QPalette>
#include <QScreen>
#include <QScrollBar>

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

TEST_F(GridView, ArrowAndBoxesAtTheirCoordinates) {
  start(4);
  QImage img = shot();
  // The arrow of the current (first) record: x 3..8, y 25..35, the rows 1, 2,
  // ..., 6, ..., 1 pixels wide.
  EXPECT_EQ(boxOf(img, QRect(1, 21, 10, 20), kBlack), QRect(QPoint(3, 25), QPoint(8, 35)));
  EXPECT_EQ(px(img, 3, 25), kBlack);
  EXPECT_EQ(px(img, 4, 25), kLightBlue);
  EXPECT_EQ(px(img, 8, 30), kBlack);
  EXPECT_EQ(px(img, 3, 35), kBlack);
  EXPECT_EQ(px(img, 4, 35), kLightBlue);
  // No arrow in the second row.
  EXPECT_FALSE(anyOtherThan(img, QRect(1, 43, 10, 20), kLightBlue));
  // The yellow indicator colour draws the arrow in yellow.
  grid.setIndicatorColor(icYellow);
  EXPECT_EQ(boxOf(shot(), QRect(1, 21, 10, 20), qRgb(255, 255, 0) & 0xFFFFFF), QRect(QPoint(3, 25), QPoint(8, 35)));
  grid.setIndicatorColor(icBlack);

  // The clear box of the first row lies within x 25..37, y 24..36; the cell
  // around it stays white.
  const QRect box(QPoint(25, 24), QPoint(37, 36));
  EXPECT_TRUE(anyOtherThan(img, box, kWhite));
  EXPECT_FALSE(anyOtherThan(img, QRect(QPoint(12, 20), QPoint(24, 40)), kWhite));
  EXPECT_FALSE(anyOtherThan(img, QRect(QPoint(38, 20), QPoint(50, 40)), kWhite));
  EXPECT_FALSE(anyOtherThan(img, QRect(QPoint(12, 20), QPoint(50, 23)), kWhite));
  EXPECT_FALSE(anyOtherThan(img, QRect(QPoint(12, 37), QPoint(50, 40)), kWhite));
  const QImage clear = img.copy(box);

  // Ticked: the same place, a different picture; the other rows stay clear.
  grid.SelectRecord();
  img = shot();
  EXPECT_NE(img.copy(box), clear);
  EXPECT_EQ(img.copy(box.translated(0, 22)), clear);
}

TEST_F(GridView, FourRecordsInRoomForEight) {
  start(4);
  ASSERT_EQ(grid.VisibleDataRows(), 8);
  const QImage img = shot();
  // Row 4 covers y 86..106; its gap (107) carries the row line, a light line
  // runs below it (108) and the light-blue panel starts at 109.
  const int gap = 20 + 4 * 22 - 1;
  EXPECT_EQ(px(img, 100, gap), kSilver);
  EXPECT_EQ(px(img, 5, gap), kBlack) << "indicator part of the line";
  EXPECT_EQ(px(img, 100, gap + 1), sysColor(QPalette::Light));
  EXPECT_EQ(px(img, 100, gap + 2), kLightBlue);
  EXPECT_FALSE(anyOtherThan(img, QRect(1, gap + 2, 600, 200 - gap - 2), kLightBlue))
      << "rows 5 to 8 are not drawn";
  // Column lines between the data cells, silver on white.
  const TwwGridGeometry g = grid.Geometry();
  EXPECT_EQ(px(img, g.colLeft(2) - 1, 50), kSilver);
  EXPECT_EQ(px(img, g.colLeft(2) - 1, 95), kSilver);
  // Numbers to the right, texts to the left: ChgNo (text) starts near the
  // cell's left side, ChgPrice (a number) ends near its right side.
  const QRect noCell = g.cellRect(2, 1), priceCell = g.cellRect(6, 1);
  EXPECT_TRUE(anyOtherThan(img, QRect(noCell.x() + 2, 24, 6, 12), kWhite));
  EXPECT_TRUE(anyOtherThan(img, QRect(priceCell.right() - 10, 24, 8, 12), kWhite));
  EXPECT_FALSE(anyOtherThan(img, QRect(priceCell.x() + 1, 22, 20, 16), kWhite));
}

TEST_F(GridView, EmptyResultShowsOneRowWithArrowAndClearBox) {
  start(0);
  ASSERT_TRUE(dm.qryChanges.Active());
  const QImage img = shot();
  EXPECT_EQ(boxOf(img, QRect(1, 21, 10, 20), kBlack), QRect(QPoint(3, 25), QPoint(8, 35)));
  EXPECT_TRUE(anyOtherThan(img, QRect(QPoint(25, 24), QPoint(37, 36)), kWhite));
  EXPECT_EQ(px(img, 100, 41), kSilver);
  EXPECT_EQ(px(img, 100, 42), sysColor(QPalette::Light));
  EXPECT_EQ(px(img, 100, 43), kLightBlue);
}

TEST_F(GridView, FocusHighlightsTheCurrentRowOnly) {
  start(4);
  const QRgb highlight = sysColor(QPalette::Highlight);
  QImage img = shot();
  EXPECT_EQ(px(img, 14, 22), kWhite) << "without the focus only the arrow marks the row";

  focusGrid();
  ASSERT_TRUE(grid.hasFocus());
  img = shot();
  const TwwGridGeometry g = grid.Geometry();
  for (int c = 1; c < g.colCount() && g.colLeft(c) < 600; ++c)
    EXPECT_EQ(px(img, g.colLeft(c) + 1, 21), highlight) << "data column " << c - 1;
  EXPECT_EQ(px(img, 14, 43), kWhite) << "the second row";

  // Another window in front (a message box, another program): the grid is
  // still the focus of its own window and keeps the highlight.
  QWidget other;
  other.resize(100, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(px(shot(), 14, 22), highlight);
  other.hide();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(px(shot(), 14, 22), highlight);

  next->setFocus();
  QCoreApplication::processEvents();
  ASSERT_FALSE(grid.hasFocus());
  EXPECT_EQ(px(shot(), 14, 22), kWhite);
}

TEST_F(GridView, NonWhiteColourGivesThreeDimensionalLines) {
  start(4);
  grid.setColor(TColor::fromRgb(255, 255, 224));
  const QImage img = shot();
  const TwwGridGeometry g = grid.Geometry();
  const int x = g.colLeft(2) - 1;  // right edge of the selection column
  EXPECT_EQ(px(img, x, 50), sysColor(QPalette::Dark)) << "shadow at the edge";
  EXPECT_EQ(px(img, x + 1, 50), sysColor(QPalette::Light)) << "highlight beside it";
  EXPECT_EQ(px(img, 100, 41), sysColor(QPalette::Dark)) << "row line in the shadow colour";
  EXPECT_EQ(px(img, 100, 42), sysColor(QPalette::Light)) << "light line on top of the next row";
}

TEST_F(GridView, LastColumnPartlyVisibleHasNoPadArea) {
  start(4, 500, 200);
  QImage img = shot();
  const TwwGridGeometry g = grid.Geometry();
  ASSERT_FALSE(g.lastColFullyVisible());
  EXPECT_EQ(px(img, 498, 50), kWhite) << "data reaches the right side";
  EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 127);
  EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);

  grid.setLeftCol(g.maxLeftCol());
  img = shot();
  EXPECT_TRUE(grid.Geometry().lastColFullyVisible());
  EXPECT_EQ(px(img, 498, 50), kLightBlue);
  EXPECT_EQ(px(img, 498, 150), kLightBlue);
  EXPECT_EQ(grid.horizontalScrollBar()->value(), 127);
}

TEST_F(GridView, VerticalScrollBarFollowsTheRecord) {
  start(30);
  const int rows = grid.VisibleDataRows();
  const QScrollBar* bar = grid.verticalScrollBar();
  // One position per record: the last one shows the last record at the top.
  EXPECT_EQ(bar->minimum(), 1);
  EXPECT_EQ(bar->maximum(), 30);
  EXPECT_EQ(bar->pageStep(), rows);
  EXPECT_EQ(bar->value(), 1);
  dm.qryChanges.MoveBy(11);
  EXPECT_EQ(bar->value(), 12);
  dm.qryChanges.Last();
  EXPECT_EQ(grid.verticalScrollBar()->value(), 30);
  EXPECT_EQ(grid.verticalScrollBar()->maximum(), 30);
}

TEST_F(GridView, OneRecordWithOneVisibleRowShowsAFullThumb) {
  start(1, 700, 45);
  ASSERT_EQ(grid.VisibleDataRows(), 1);
  // Positions 1 to 1001 with a page of 1000: the thumb fills the bar.
  const QScrollBar* bar = grid.verticalScrollBar();
  EXPECT_EQ(bar->minimum(), 1);
  EXPECT_EQ(bar->maximum(), 2);
  EXPECT_EQ(bar->pageStep(), 1000);
  EXPECT_EQ(bar->value(), 1);
}

TEST_F(GridView, NextRecordAtTheBottomRepaintsOneRowAndTheOldCurrentRow) {
  start(100);
  focusGrid();
  const int rows = grid.VisibleDataRows();
  const int columns = grid.Geometry().lastVisibleCol() + 1;  // indicator + data cells shown
  dm.qryChanges.MoveBy(rows - 1);  // current at the bottom row
  QCoreApplication::processEvents();
  int paints = 0;
  const int cells = cellsDrawnBy([&] { dm.qryChanges.Next(); }, &paints);
  EXPECT_EQ(grid.DataLink()->ActiveRecord(), rows - 1);
  // The new bottom row (the new current row) and the row that now shows the
  // old current record, each with its indicator cell.
  EXPECT_EQ(cells, 2 * columns);
  EXPECT_EQ(paints, 1);

  // The Down key takes the same path: one scroll, two rows.
  EXPECT_EQ(cellsDrawnBy([&] { QTest::keyClick(&grid, Qt::Key_Down); }), 2 * columns);
  // A move within the window repaints the two rows concerned.
  EXPECT_EQ(cellsDrawnBy([&] { dm.qryChanges.Prior(); }), 2 * columns);
  // A jump beyond the window repaints everything.
  EXPECT_GT(cellsDrawnBy([&] { dm.qryChanges.Last(); }), 2 * columns * 2);
}

TEST_F(GridView, ScrolledPictureMatchesAFullRepaint) {
  start(100);
  focusGrid();
  const int rows = grid.VisibleDataRows();
  // What the window shows (the pixels on screen, not a fresh paint).
  auto onScreen = [&] {
    QCoreApplication::processEvents();
    const QPoint at = grid.viewport()->mapTo(&window, QPoint(0, 0));
    return window.screen()
        ->grabWindow(window.winId(), at.x(), at.y(), grid.viewport()->width(), grid.viewport()->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const struct {
    const char* name;
    std::function<void()> move;
  } moves[] = {
      {"to the bottom row", [&] { dm.qryChanges.MoveBy(rows - 1); }},
      {"next at the bottom", [&] { dm.qryChanges.Next(); }},
      {"Down key", [&] { QTest::keyClick(&grid, Qt::Key_Down); }},
      {"three wheel notches back", [&] { wheel(360); }},
      {"Page Down", [&] { QTest::keyClick(&grid, Qt::Key_PageDown); }},
      {"Down after it", [&] { QTest::keyClick(&grid, Qt::Key_Down); }},
      {"Page Up", [&] { QTest::keyClick(&grid, Qt::Key_PageUp); }},
      {"Up at the top", [&] { QTest::keyClick(&grid, Qt::Key_Up); }},
      {"back five", [&] { dm.qryChanges.MoveBy(-5); }},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.name);
    m.move();
    const QImage screen = onScreen(), fresh = shot();
    EXPECT_EQ(screen, fresh);
    if (screen != fresh && std::getenv("GRID_SHOTS")) screen.save(QStringLiteral("%1/screen-%2.png").arg(std::getenv("GRID_SHOTS")).arg(&m - moves));
  }
}

}  // namespace
