// Painting of the record grid: every paint goes to an off-screen image that is
// copied to the window in one piece; only the cells that meet the invalid area
// are drawn, and the marks of the visible rows are asked once per paint.
#include <QCoreApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/DataSet.h"
#include "grid/GridAccessible.h"
#include "grid/Wwdbigrd.h"

namespace {

// A 1-pixel line that leaves out its end point, as the platform draws them.
void hline(QPainter& p, int x1, int x2, int y, const QColor& c) {
  // End points are exclusive: hline(p, 0, 5, y, c) fills pixels 0 to 4. A reversed or empty span
  // draws nothing.
  if (x2 > x1) p.fillRect(x1, y, x2 - x1, 1, c);
}
void vline(QPainter& p, int x, int y1, int y2, const QColor& c) {
  if (y2 > y1) p.fillRect(x, y1, 1, y2 - y1, c);
}

}  // namespace

QColor TwwCustomDBGrid::sys(TColor c) const { return resolveColor(c, palette()); }

// leftCol_ is stored relative to the first scrollable column; the geometry adds the fixed columns
// back. For example, with one fixed column and leftCol_ 0, g.leftCol is 1.
TwwGridGeometry TwwCustomDBGrid::Geometry() const {
  TwwGridGeometry g;
  g.clientWidth = viewport()->width();
  g.clientHeight = viewport()->height();
  g.titles = bool(options_ & dgTitles);
  g.indicator = bool(options_ & dgIndicator);
  g.titleHeight = titleRowHeight_;
  g.rowHeight = rowHeight_;
  const int n = ColCount();
  g.colWidths.resize(size_t(n));
  for (int c = 0; c < n; ++c) g.colWidths[size_t(c)] = ColWidths(c);
  g.leftCol = g.fixedCols() + leftCol_;
  return g;
}

// Only the height-related fields are filled, which is all visibleDataRows needs, so the column
// widths are not gathered.
int TwwCustomDBGrid::VisibleDataRows() const {
  TwwGridGeometry g;
  g.clientHeight = viewport()->height();
  g.titles = bool(options_ & dgTitles);
  g.titleHeight = titleRowHeight_;
  g.rowHeight = rowHeight_;
  return g.visibleDataRows();
}

// At least one row even for a closed or empty record set. For example, 40 records with 25 visible
// rows gives 25.
int TwwCustomDBGrid::DataRowCount() const {
  if (!dataLink_->Active()) return 1;
  const int records = dataLink_->RecordCount();
  return std::clamp(records, 1, VisibleDataRows());
}

// glsDynamic draws flat lines only when the background resolves to pure white; otherwise it uses
// 3D lines.
bool TwwCustomDBGrid::dataLinesFlat() const {
  if (lineStyle_ == glsSingle) return true;
  if (lineStyle_ == gls3D) return false;
  const QColor c = sys(color_);
  return c.isValid() && c.rgb() == qRgb(255, 255, 255);
}

void TwwCustomDBGrid::InvalidateGrid() { viewport()->update(); }

void TwwCustomDBGrid::InvalidateRow(int gridRow) {
  // Negative rows, such as the -1 that CurrentGridRow returns without a record set, request
  // nothing.
  if (gridRow < 0) return;
  const TwwGridGeometry g = Geometry();
  // The row's pixels and its gap: what its cells draw.
  viewport()->update(QRect(0, g.rowTop(gridRow), viewport()->width(), g.rowHeightOf(gridRow) + 1));
}

void TwwCustomDBGrid::InvalidateCell(int gridCol, int gridRow) {
  const TwwGridGeometry g = Geometry();
  const QRect r = g.cellRect(gridCol, gridRow);
  // Grown by one pixel so the column line and row line to the right and below are redrawn; an
  // invalid rectangle, for a cell not on screen, requests nothing.
  if (r.isValid()) viewport()->update(r.adjusted(0, 0, 1, 1));
}

void TwwCustomDBGrid::PaintInvalidNow() {
  // The invalid areas wait in the window's repaint request; deliver it now.
  if (QWidget* w = window()) QCoreApplication::sendPostedEvents(w, QEvent::UpdateRequest);
}

void TwwCustomDBGrid::paintEvent(QPaintEvent* event) {
  // drawDataCell sets this while it reads a cell's text; a paint that arrives during that read
  // returns instead of drawing into the image half-way.
  if (paint_.drawingCell) return;
  const QSize size = viewport()->size();
  if (size.isEmpty()) return;
  QRegion region = event->region();
  // On a scaled screen the image holds the device's pixels, so that every
  // pixel of the picture becomes a whole block of them.
  const qreal ratio = viewport()->devicePixelRatio();
  // A new image has undefined contents, so the whole viewport is repainted into it.
  if (paint_.offscreen.size() != size * ratio || paint_.offscreen.devicePixelRatio() != ratio) {
    paint_.offscreen = QImage(size * ratio, QImage::Format_RGB32);
    paint_.offscreen.setDevicePixelRatio(ratio);
    region = QRegion(QRect(QPoint(0, 0), size));
  }
  {
    // The image keeps what the window shows: only the invalid area changes.
    QPainter p(&paint_.offscreen);
    p.setClipRegion(region);
    paintGrid(p, region);
  }
  QPainter w(viewport());
  const QRect box = event->region().boundingRect();
  w.drawImage(QRectF(box), paint_.offscreen,
              QRectF(box.x() * ratio, box.y() * ratio, box.width() * ratio, box.height() * ratio));

  // What lies over the picture while a gesture runs.
  if (header_->gesture() != TwwGridState::Normal) {
    const TwwGridGeometry g = Geometry();
    // The bottom of the last data row, so the gesture overlay stops where the rows end.
    const int bottom = g.rowTop(g.fixedRows() + DataRowCount() - 1) + rowHeight_;
    header_->paintOverlay(w, std::min(bottom, size.height()));
  }
}

void TwwCustomDBGrid::paintGrid(QPainter& p, const QRegion& region) {
  const TwwGridGeometry g = Geometry();
  const bool active = dataLink_->Active();
  // The marks of the visible rows and the painters' looks are refreshed before any cell is drawn,
  // so RowSelected and the colours match the current state.
  RefreshRowStates();
  preparePainters();
  if (!showVertScrollBar_) verticalScrollBar()->setRange(0, 0);

  const QRect box = region.boundingRect();
  p.fillRect(box, sys(color_));
  // With a closed record set, the whole area takes the header colour, then the part right of the
  // fixed columns and below the titles takes the background again.
  if (!active) {
    p.fillRect(QRect(0, 0, g.clientWidth, g.clientHeight), sys(header_->color()));
    const int x = std::max(0, g.colLeft(g.leftCol));
    p.fillRect(QRect(QPoint(x, g.firstDataY()), QPoint(g.clientWidth - 1, g.clientHeight - 1)),
               sys(color_));
  }

  const int lastCol = g.lastVisibleCol();
  // Cells are cut at twice the client width, so a very wide last column yields bounded rectangles.
  // For example, a 300-pixel client caps cells at x 600.
  const int maxRight = 2 * g.clientWidth;
  auto meets = [&](QRect r) {
    if (r.right() > maxRight) r.setRight(maxRight);
    return region.intersects(r.adjusted(0, 0, 1, 1));  // the cell and its gaps
  };
  auto cut = [&](QRect r) {
    if (r.right() > maxRight) r.setRight(maxRight);
    return r;
  };

  // (a) corner and (b) titles.
  if (g.titles) {
    if (g.indicator) {
      const QRect r = g.cellRect(0, 0);
      if (meets(r)) {
        header_->paintTitle(p, 0, r);
      }
    }
    // Only the scrolled-in columns from leftCol to the last visible one; fixed column 0 is painted
    // just above when the indicator is shown.
    for (int c = g.leftCol; c <= lastCol; ++c) {
      const QRect r = g.cellRect(c, 0);
      if (r.isValid() && meets(r)) {
        header_->paintTitle(p, c, cut(r));
      }
    }
  }

  if (active) {
    const int rows = DataRowCount();
    const int first = g.fixedRows();
    const int current = CurrentGridRow();
    // (c) indicator cells.
    if (g.indicator) {
      for (int r = first; r < first + rows; ++r) {
        const QRect rc = g.cellRect(0, r);
        if (meets(rc)) {
          drawIndicatorCell(p, r, rc);
        }
      }
    }
    // (d) data cells.
    const bool rowSelect = bool(options_ & dgRowSelect);
    for (int r = first; r < first + rows; ++r) {
      for (int c = g.leftCol; c <= lastCol; ++c) {
        const QRect rc = g.cellRect(c, r);
        if (!rc.isValid() || !meets(rc)) continue;
        // With dgRowSelect every cell of the current row counts as current; otherwise only the
        // first column after the fixed ones does.
        const bool currentCell = r == current && (rowSelect || c == g.fixedCols());
        if (isCheckBoxColumn(c))
          drawCheckBoxCell(p, c, r, cut(rc), currentCell);
        else
          drawDataCell(p, c, r, cut(rc), currentCell);
      }
    }
    // LinkScrolled compares against this to know which row's picture showed the current row.
    paint_.currentRow = current;
  }

  // Pad area right of the last column.
  if (g.colCount() > g.fixedCols() && g.lastColFullyVisible()) {
    const int last = g.colCount() - 1;
    const int edge = g.colLeft(last) + g.colWidths[size_t(last)];
    const int x = (options_ & dgColLines) ? edge + 1 : edge;
    if (x < g.clientWidth) {
      p.fillRect(QRect(x, 0, g.clientWidth - x, g.clientHeight), sys(header_->color()));
      vline(p, x, 0, g.clientHeight, sys(lineColors_.HighlightColor));
    }
  }

  drawGridLines(p);
}

void TwwCustomDBGrid::preparePainters() {
  const TwwCellColors colors{sys(color_), sys(fontColor_), sys(clHighlight), sys(clHighlightText)};
  TwwRowLines lines;
  lines.shown = (options_ & dgRowLines) && !hideAllLines_;
  lines.flat = dataLinesFlat();
  lines.data = sys(lineColors_.DataColor);
  lines.shadow = sys(lineColors_.ShadowColor);
  lines.light = sys(lineColors_.HighlightColor);
  // The row gap exists when dgRowLines is set or dgRowLinesDisableFixed is clear; LinkScrolled
  // derives its scroll step from the same test, and the two must agree.
  const bool hasRowLines = (options_ & dgRowLines) || !(options_ & dgRowLinesDisableFixed);
  textPainter_.setLook({colors, font(), lines, hasRowLines ? 2 : 1, bool(options_ & dgWordWrap),
                        bool(options_ & dgTrailingEllipsis)});
  checkBoxPainter_.setLook({colors, lines, this});
  indicatorPainter_.setLook({sys(header_->color()), sys(indicatorIconColor_), rowHeight_});
}

void TwwCustomDBGrid::drawIndicatorCell(QPainter& p, int row, const QRect& r) {
  using Glyph = TwwIndicatorPainter::Glyph;
  Glyph glyph = Glyph::None;
  // Only the current row gets a glyph: the arrow, or the edit or insert glyph depending on the
  // record set's state. arrowRow is recorded so a scroll can repaint that cell.
  if (row == CurrentGridRow()) {
    glyph = Glyph::Arrow;
    if (data::TDataSet* ds = DataSet()) {
      if (ds->State() == data::dsEdit) glyph = Glyph::Edit;
      if (ds->State() == data::dsInsert) glyph = Glyph::Insert;
    }
    paint_.arrowRow = row;
  }
  indicatorPainter_.paint(p, r, glyph);
}

void TwwCustomDBGrid::drawDataCell(QPainter& p, int col, int row, const QRect& r, bool currentCell) {
  // Grid coordinates to data coordinates. For example, with the indicator and titles shown, grid
  // cell (2, 3) is data column 1, window row 2.
  const int dataCol = col - ((options_ & dgIndicator) ? 1 : 0);
  const int windowRow = row - ((options_ & dgTitles) ? 1 : 0);
  // The link's active record is switched to this row so GetColumnDisplayText reads it. Both the
  // active record and drawingCell are restored before any exception goes on.
  const int saved = dataLink_->ActiveRecord();
  paint_.drawingCell = true;
  QString value;
  try {
    dataLink_->SetActiveRecord(windowRow);
    value = GetColumnDisplayText(dataCol);
  } catch (...) {
    dataLink_->SetActiveRecord(saved);
    paint_.drawingCell = false;
    throw;
  }
  dataLink_->SetActiveRecord(saved);
  paint_.drawingCell = false;
  textPainter_.paint(p, r, value, cellAlignment(dataCol), cellState(row, currentCell));
}

void TwwCustomDBGrid::drawCheckBoxCell(QPainter& p, int col, int row, const QRect& r, bool currentCell) {
  const int dataCol = col - ((options_ & dgIndicator) ? 1 : 0);
  const int windowRow = row - ((options_ & dgTitles) ? 1 : 0);
  const bool checked = CheckBoxChecked(dataCol, windowRow);
  checkBoxPainter_.paint(p, r, checked, !definitionReadOnly(dataCol), cellState(row, currentCell));
}

TwwCellState TwwCustomDBGrid::cellState(int row, bool currentCell) const {
  TwwCellState state;
  // The cell is highlighted only while the grid has focus or dgAlwaysShowSelection is set;
  // currentFocused marks every cell of the current row while focused.
  state.highlighted = currentCell && (focusFlag_ || (options_ & dgAlwaysShowSelection));
  state.currentFocused = row == CurrentGridRow() && focusFlag_;
  return state;
}

void TwwCustomDBGrid::drawGridLines(QPainter& p) {
  if (hideAllLines_) return;
  const TwwGridGeometry g = Geometry();
  const bool active = dataLink_->Active();
  const bool flat = dataLinesFlat();
  const QColor data = sys(lineColors_.DataColor), shadow = sys(lineColors_.ShadowColor),
               light = sys(lineColors_.HighlightColor), fixed = sys(lineColors_.FixedColor);
  const int lastCol = g.lastVisibleCol();
  const int lastVisibleRow = g.fixedRows() + g.visibleDataRows() - 1;
  // The bottom of the last visible row; column lines run through b, the gap pixel below it.
  const int b = g.rowTop(lastVisibleRow) + g.rowHeightOf(lastVisibleRow);

  // (a) column lines of the data area.
  if ((options_ & dgColLines) && active) {
    for (int c = g.leftCol; c <= lastCol; ++c) {
      const int x = g.colLeft(c) + g.colWidths[size_t(c)];
      // A flat line uses one pixel of the data colour; a 3D line puts a shadow pixel with a light
      // pixel right of it.
      if (flat) {
        vline(p, x, g.titleHeight, b + 1, data);
      } else {
        vline(p, x, g.titleHeight, b + 1, shadow);
        vline(p, x + 1, g.titleHeight, b + 1, light);
      }
    }
  }
  // (c) the indicator column.
  if (g.indicator && active) {
    const int w = g.colWidths[0];
    // A dark line goes under each data row but not under the title row, and a light line goes one
    // pixel below it. The column's right edge is dark at w and light at w+1.
    for (int r = 0; r <= lastVisibleRow; ++r) {
      const int y = g.rowTop(r) + g.rowHeightOf(r);
      if (r >= g.fixedRows()) hline(p, 0, w + 1, y, fixed);
      hline(p, 0, w + 1, y + 1, light);
    }
    vline(p, w, 0, b, fixed);
    vline(p, w + 1, 0, b, light);
    vline(p, 0, 0, b, light);
  }
  // (d) the title row.
  if (g.titles) {
    const int ht = g.titleHeight;
    // Each title gets a raised look: light on the top and left, dark on the right and bottom. The
    // last column's light top line continues to the right edge.
    auto raise = [&](int c) {
      const int xl = g.colLeft(c);
      const int xr = xl + g.colWidths[size_t(c)];
      hline(p, xl, xr, 0, light);
      vline(p, xl, 0, ht, light);
      vline(p, xr, 0, ht, fixed);
      if (c == g.colCount() - 1) hline(p, xr, g.clientWidth, 0, light);
      hline(p, xl - 1, xr, ht, fixed);
    };
    if (g.indicator) raise(0);
    for (int c = g.leftCol; c <= lastCol; ++c) raise(c);
  }
  // (e) the panel below the rows.
  if (active && padColumnStyle_ == pcsPadHeaderAndData) {
    const int lastRow = g.fixedRows() + DataRowCount() - 1;
    // v is the first pixel below the last row's gap; the panel is outlined there and filled with
    // the header colour down to the bottom.
    const int v = g.rowTop(lastRow) + g.rowHeightOf(lastRow) + 1;
    const int xl = std::max(0, g.colLeft(g.leftCol));
    int R = g.clientWidth;
    if (g.colCount() > g.fixedCols() && g.lastColFullyVisible()) {
      const int last = g.colCount() - 1;
      R = g.colLeft(last) + g.colWidths[size_t(last)];
    }
    hline(p, 0, xl, v - 1, fixed);
    hline(p, xl, R, v - 1, flat ? data : shadow);
    vline(p, 0, v, g.clientHeight - 1, light);
    hline(p, 0, R, v, light);
    if (v + 1 < g.clientHeight && g.clientWidth > 1)
      p.fillRect(QRect(QPoint(1, v + 1), QPoint(g.clientWidth - 1, g.clientHeight - 1)),
                 sys(header_->color()));
  }
}

void TwwCustomDBGrid::LinkDataChanged() {
  // A grid not on screen has no rows to fit; its window is sized when it shows.
  if (isVisible()) dataLink_->SetBufferCount(VisibleDataRows());
  UpdateScrollBars();
  paint_.currentRow = CurrentGridRow();
  paint_.topRecord = topRecordPosition();
  InvalidateGrid();
  notifyAccessibleTableReset(this);
}

long long TwwCustomDBGrid::topRecordPosition() const {
  data::TDataSet* ds = DataSet();
  if (!dataLink_->Active() || !ds || !ds->Active()) return -1;
  const long long recNo = ds->RecNo();
  // Same arithmetic as the marks' first row on screen: RecNo 12 with active record 3 gives 8.
  return recNo < 1 ? -1 : recNo - 1 - dataLink_->ActiveRecord();
}

void TwwCustomDBGrid::LinkScrolled(int) {
  UpdateScrollBars();
  notifyAccessibleCurrentRow(this);
  // How far the rows shown moved, measured on the grid's own rows: the record
  // set's window may be larger than the grid's and slide by another distance.
  const long long top = topRecordPosition();
  const bool known = paint_.topRecord >= 0 && top >= 0;
  // The difference is clamped before the cast to int. For example, a top of 10 after 7 gives a
  // distance of 3 rows downward.
  const int distance = known ? int(std::clamp<long long>(top - paint_.topRecord, -1000000, 1000000)) : 0;
  paint_.topRecord = top;
  if (!known) {
    InvalidateGrid();
    paint_.currentRow = CurrentGridRow();
    return;
  }
  const int oldRow = paint_.currentRow;
  const int newRow = CurrentGridRow();
  // The window did not slide, so only the current row moved: the old and new rows are repainted.
  if (distance == 0) {
    InvalidateRow(oldRow);
    InvalidateRow(newRow);
    paint_.currentRow = newRow;
    return;
  }
  const int visible = VisibleDataRows();
  // Pixels move only by whole device pixels per pixel of the picture.
  const qreal ratio = viewport()->devicePixelRatio();
  // The whole grid is repainted instead of moving pixels after a jump of more than a screen, with
  // the option off, while hidden, or at a fractional pixel ratio.
  if (std::abs(distance) > visible || !paintOptions_.FastRecordScrolling || !isVisible() ||
      ratio != std::floor(ratio)) {
    InvalidateGrid();
    paint_.currentRow = newRow;
    return;
  }
  const TwwGridGeometry g = Geometry();
  const bool hasRowLines = (options_ & dgRowLines) || !(options_ & dgRowLinesDisableFixed);
  const int step = rowHeight_ + (hasRowLines ? 1 : 0);
  // The rows move, down to the gap below the last visible row: that gap
  // carries the line that closes the rows, and everything below it stays as
  // it is while the rows fill the grid (they do whenever the window slides).
  const int dataTop = g.firstDataY();
  const int first = g.fixedRows();
  const int closing = g.rowTop(first + visible - 1) + rowHeight_;
  const QRect area(0, dataTop, g.clientWidth, std::max(0, closing - dataTop));
  // For example, a distance of 2 with a step of 21 gives dy -42, so the rows move up by two rows.
  const int dy = -distance * step;
  viewport()->scroll(0, dy, area);
  // The off-screen image must move the same way as the window; otherwise the next paint would copy
  // its old pixels back over the moved ones.
  scrollImage(area, dy);
  // The uncovered strip, widened to the whole rows it touches: a row only
  // partly uncovered is drawn whole.
  const QRect strip = dy < 0 ? QRect(0, closing + dy, g.clientWidth, -dy)
                             : QRect(0, dataTop, g.clientWidth, dy);
  for (int r = first; r < first + visible; ++r) {
    const QRect row(0, g.rowTop(r), g.clientWidth, rowHeight_ + 1);
    if (row.intersects(strip)) InvalidateRow(r);
  }
  // The pictures of the old current row and of the arrow moved with the
  // pixels; the new current row is drawn afresh.
  if (oldRow >= first) InvalidateRow(oldRow - distance);
  if (paint_.arrowRow >= first) {
    paint_.arrowRow -= distance;
    InvalidateCell(0, paint_.arrowRow);
  }
  InvalidateRow(newRow);
  paint_.currentRow = newRow;
}

// Whole scan lines are copied. Moving up, lines are copied top-down, and moving down, bottom-up,
// so no line is overwritten before it has been read.
void TwwCustomDBGrid::scrollImage(const QRect& area, int dy) {
  if (paint_.offscreen.isNull() || dy == 0) return;
  // The image counts device pixels.
  const int ratio = int(paint_.offscreen.devicePixelRatio());
  dy *= ratio;
  const QRect a =
      QRect(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio) & paint_.offscreen.rect();
  const qsizetype line = paint_.offscreen.bytesPerLine();
  uchar* bits = paint_.offscreen.bits();
  if (dy < 0) {
    for (int y = a.top(); y <= a.bottom() + dy; ++y)
      std::memcpy(bits + y * line, bits + (y - dy) * line, size_t(line));
  } else {
    for (int y = a.bottom(); y >= a.top() + dy; --y)
      std::memcpy(bits + y * line, bits + (y - dy) * line, size_t(line));
  }
}

void TwwCustomDBGrid::UpdateScrollBars() {
  // This guard stops re-entry while the scroll bars' setters may signal back into the grid.
  if (syncingBars_) return;
  syncingBars_ = true;
  data::TDataSet* ds = DataSet();
  if (showVertScrollBar_ && dataLink_->Active() && ds && ds->Active()) {
    const int visible = VisibleDataRows();
    ScrollValues v;
    const long long count = ds->RecordCount();
    v.min = 1;
    // For example, 100 records with 20 visible rows gives max 119; the bar's range becomes 1 to
    // 100, and its value is RecNo.
    v.max = int(std::min<long long>(count + visible - 1, INT32_MAX / 2));
    v.page = visible;
    // While inserting, the new record has no position of its own, so the previous position stays.
    v.pos = ds->State() == data::dsInsert ? vert_.pos : int(std::max<long long>(ds->RecNo(), 1));
    // With a span of one or less, the bar gets fixed values of 1 to 1001 with a page of 1000,
    // which gives a bar range of 1 to 2.
    if (v.max - v.min <= 1) {
      v.min = 1;
      v.max = 1001;
      v.page = 1000;
    }
    // The bar is touched only when a value changed, so repeated updates send no setValue.
    if (!(v == vert_)) {
      vert_ = v;
      QScrollBar* bar = verticalScrollBar();
      bar->setRange(v.min, std::max(v.min, v.max - v.page + 1));
      bar->setPageStep(v.page);
      bar->setSingleStep(1);
      bar->setValue(v.pos);
    }
  }
  if (showHorzScrollBar_) {
    const TwwGridGeometry g = Geometry();
    const int lmax = g.maxLeftCol();
    ScrollValues h;
    if (lmax > g.fixedCols()) {
      const int l = g.leftCol;
      h.max = 127;
      // The left column is mapped onto 0 to 127. For example, leftCol 3 with a maximum of 5 gives
      // lround(2 × 127 / 4), which is 64.
      h.pos = int(std::lround(double(l - 1) * 127.0 / double(lmax - 1)));
    }
    if (!(h == horz_)) {
      horz_ = h;
      QScrollBar* bar = horizontalScrollBar();
      bar->setRange(h.min, h.max);
      bar->setPageStep(1);
      bar->setSingleStep(1);
      bar->setValue(h.pos);
    }
  }
  syncingBars_ = false;
}

void TwwCustomDBGrid::setLeftCol(int col) {
  const TwwGridGeometry g = Geometry();
  const int first = g.fixedCols();
  // The column is clamped between the first scrollable column and the maximum left column; an
  // unchanged position repaints nothing.
  const int c = std::clamp(col, first, std::max(first, g.maxLeftCol()));
  if (c - first == leftCol_) return;
  leftCol_ = c - first;
  InvalidateGrid();
  UpdateScrollBars();
}

void TwwCustomDBGrid::scrollContentsBy(int, int) {
  // The grid moves its own pixels; the scroll bars only report commands.
}

void TwwCustomDBGrid::LayoutRebuilt() {
  const TwwGridGeometry g = Geometry();
  const int first = g.fixedCols();
  // After the columns change, the stored left column is clamped into the new range, and the paint
  // state starts again from the current rows.
  leftCol_ = std::clamp(g.leftCol, first, std::max(first, g.maxLeftCol())) - first;
  paint_.currentRow = CurrentGridRow();
  paint_.topRecord = topRecordPosition();
  UpdateScrollBars();
}
