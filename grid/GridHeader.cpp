/*
 * Holds the column widths and the title-row look, paints titles, and drives the two title-row
 * gestures as a small state machine in state_. startResize or pressTitle begins a gesture, moveTo
 * follows the pointer and repaints the strips it touches, releaseAt ends it and emits
 * columnResized or columnDropped, and cancel drops it without a signal. While a drag runs, a timer
 * calls autoScroll every 100 ms, and paintOverlay draws the sizing line, the dragged title image
 * and the drop markers over the grid picture.
 */
#include "grid/GridHeader.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "grid/CellPainters.h"
#include "grid/Wwdbigrd.h"

namespace {

// The drop markers: 13 x 14, a red arrow on white with a black right and
// bottom edge, pointing right or left.
QImage dropMarker(bool pointsRight) {
  QImage img(13, 14, QImage::Format_RGB32);
  img.fill(Qt::white);
  for (int y = 0; y < 14; ++y) img.setPixel(12, y, qRgb(0, 0, 0));
  for (int x = 0; x < 13; ++x) img.setPixel(x, 13, qRgb(0, 0, 0));
  const QRgb red = qRgb(255, 0, 0);
  // Shaft, then the head: a triangle 11 rows tall, 6 wide.
  for (int y = 1; y < 12; ++y) {
    // half grows from 0 at y = 1 to 5 at y = 6 and shrinks back to 0 at y = 11, which makes the
    // arrow head; rows 5 to 7 then add the shaft on the other side.
    const int half = 5 - std::abs(y - 6);
    for (int i = 0; i <= half; ++i) {
      const int x = pointsRight ? 6 + i : 5 - i;
      img.setPixel(x, y, red);
    }
  }
  for (int y = 5; y <= 7; ++y)
    for (int i = 0; i < 5; ++i) img.setPixel(pointsRight ? 1 + i : 7 + i, y, red);
  return img;
}

Qt::Alignment qtAlignment(TAlignment a) {
  switch (a) {
    case taRightJustify: return Qt::AlignRight;
    case taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

}  // namespace

TwwGridHeader::TwwGridHeader(TwwCustomDBGrid* grid) : QObject(grid), grid_(grid), font_(grid->font()) {}

int TwwGridHeader::width(int gridCol) const {
  if (gridCol < 0 || gridCol >= count()) return 0;
  return widths_[static_cast<std::size_t>(gridCol)];
}

void TwwGridHeader::reset(int n, int w) { widths_.assign(static_cast<std::size_t>(n), w); }

void TwwGridHeader::setWidth(int gridCol, int w) {
  if (gridCol < 0 || gridCol >= count()) return;
  widths_[static_cast<std::size_t>(gridCol)] = w;
}

QColor TwwGridHeader::sys(TColor c) const { return resolveColor(c, grid_->palette()); }

int TwwGridHeader::titleWidth(const QString& title) const {
  const QFontMetrics fm(font_);
  int widest = 0;
  for (const QString& segment : title.split(QLatin1Char('~'))) {
    // Scanning ends at the first empty segment, so a title such as "A~~B" is measured by "A"
    // alone.
    if (segment.isEmpty()) break;
    widest = std::max(widest, fm.horizontalAdvance(segment));
  }
  return widest + 4;
}

int TwwGridHeader::rowHeight(bool rowLines) const {
  return QFontMetrics(font_).height() * lines_ + 4 + (rowLines ? 0 : 1);
}

void TwwGridHeader::paintTitle(QPainter& p, int gridCol, const QRect& r) const {
  // The fill starts one pixel left of the cell so it also covers the gap before it; the indicator
  // column gets only this fill.
  p.fillRect(QRect(r.x() - 1, r.y(), r.width() + 1, r.height()), sys(color_));
  const int offset = grid_->IndicatorOffset();
  if (gridCol < offset) return;
  QString title = grid_->ColumnTitle(gridCol - offset);
  const int shownLines = lines_ == 1 ? 1 : int(title.count(QLatin1Char('~'))) + 1;
  title.replace(QLatin1Char('~'), QLatin1Char('\n'));
  const int tht = QFontMetrics(font_).height();
  // Centres the block of text lines vertically: a 40-pixel cell with two 16-pixel lines gives top
  // = 20 - 16 = 4.
  const int top = int(std::trunc(r.height() / 2.0 - tht * shownLines / 2.0));
  p.setFont(font_);
  p.setPen(sys(fontColor_));
  drawCellText(p, r, 2, top, qtAlignment(alignment_), title, false, QColor(), false, true, !grid_->UseTFields());
}

void TwwGridHeader::startResize(int col, int pressX) {
  const TwwGridGeometry g = grid_->Geometry();
  QWidget* view = grid_->viewport();
  state_ = TwwGridState::Resizing;
  sizingCol_ = col;
  sizingX_ = g.colLeft(col) + g.colWidths[size_t(col)];
  // The offset keeps the dotted line on the column's edge however far from that edge the press
  // landed; moveTo adds it to every later pointer x.
  sizingOffset_ = sizingX_ - pressX;
  sizingPressX_ = pressX;
  view->setCursor(Qt::SplitHCursor);
  view->update(QRect(sizingX_, 0, 1, view->height()));
}

void TwwGridHeader::pressTitle(int col, QPoint pos) {
  state_ = TwwGridState::Dragging;
  dragCol_ = col;
  dragTarget_ = col;
  dragPress_ = pos;
  dragPos_ = pos;
  dragLastX_ = pos.x();
  dragDir_ = 0;
  dragStarted_ = false;
}

void TwwGridHeader::moveTo(QPoint pos) {
  QWidget* view = grid_->viewport();
  if (state_ == TwwGridState::Resizing) {
    const int old = sizingX_;
    sizingX_ = pos.x() + sizingOffset_;
    view->update(QRect(old, 0, 1, view->height()));
    view->update(QRect(sizingX_, 0, 1, view->height()));
    return;
  }
  if (state_ != TwwGridState::Dragging) return;
  if (!dragStarted_) {
    const QPoint d = pos - dragPress_;
    // Moves within 2 pixels across and under 3 pixels down count as part of a click, so no drag
    // starts.
    if (std::abs(d.x()) <= 2 && std::abs(d.y()) < 3) return;
    dragStarted_ = true;
    const TwwGridGeometry g = grid_->Geometry();
    const int thumb = grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_);
    // The image is no wider than the grid minus the scroll bar or margin and the indicator width,
    // and at least one pixel wide.
    const int limit =
        grid_->width() - (grid_->ShowVertScrollBar() ? thumb + 9 : 10) - (grid_->IndicatorWidth() + 2);
    dragImage_ = titleImage(dragCol_, std::max(1, std::min(g.colWidths[size_t(dragCol_)], limit)));
    if (!dragTimer_) {
      dragTimer_ = new QTimer(this);
      dragTimer_->setInterval(100);
      connect(dragTimer_, &QTimer::timeout, this, [this] { autoScroll(); });
    }
    dragTimer_->start();
  }
  const QRect before = dragImageRect();
  if (pos.x() > dragLastX_) dragDir_ = 1;
  if (pos.x() < dragLastX_) dragDir_ = -1;
  dragLastX_ = pos.x();
  dragPos_ = pos;
  view->update(before);
  view->update(dragImageRect());
  const int t = dropTargetAt(pos.x());
  // Row 0 is repainted only when the target changes, so the drop markers move with it.
  if (t != dragTarget_) {
    dragTarget_ = t;
    grid_->InvalidateRow(0);
  }
}

void TwwGridHeader::releaseAt(QPoint pos) {
  QWidget* view = grid_->viewport();
  if (state_ == TwwGridState::Resizing) {
    const TwwGridGeometry g = grid_->Geometry();
    sizingX_ = pos.x() + sizingOffset_;
    view->update(QRect(0, 0, view->width(), view->height()));
    const int col = sizingCol_;
    // The width runs from the column's left edge to the released line; the state is reset before
    // the emit, so a slot sees no gesture under way.
    const int w = sizingX_ - g.colLeft(col);
    state_ = TwwGridState::Normal;
    sizingX_ = -1;
    sizingCol_ = -1;
    if (w > 1) emit columnResized(col, w, sizingPressX_);
    return;
  }
  if (state_ != TwwGridState::Dragging) return;
  if (dragTimer_) dragTimer_->stop();
  const bool started = dragStarted_;
  const int source = dragCol_;
  state_ = TwwGridState::Normal;
  dragStarted_ = false;
  dragImage_ = QPixmap();
  grid_->InvalidateGrid();
  // A press that never moved far enough is a click on the title and drops nothing.
  if (!started) return;
  const TwwGridGeometry g = grid_->Geometry();
  int target;
  int col = -1, row = -1;
  const int last = g.colCount() - 1;
  // A release right of every column, while the last column is fully shown, drops on the last
  // column.
  if (!g.cellAt(QPoint(pos.x(), 0), 1, col, row) && g.lastColFullyVisible() && pos.x() >= g.colLeft(last))
    target = last;
  else
    target = dropTargetAt(pos.x());
  target = std::clamp(target, g.fixedCols(), last);
  if (target != source) emit columnDropped(source, target);
  grid_->InvalidateRow(0);
}

void TwwGridHeader::cancel() {
  if (state_ == TwwGridState::Normal) return;
  if (dragTimer_) dragTimer_->stop();
  state_ = TwwGridState::Normal;
  sizingCol_ = sizingX_ = -1;
  dragStarted_ = false;
  dragImage_ = QPixmap();
  // Takes back the sizing cursor that startResize set.
  grid_->viewport()->unsetCursor();
  grid_->InvalidateGrid();
}

QPixmap TwwGridHeader::titleImage(int col, int w) const {
  const int h = grid_->TitleRowHeight();
  const qreal ratio = grid_->viewport()->devicePixelRatio();
  // The image is made at the viewport's device pixel ratio so the dragged title is as sharp as the
  // painted one.
  QImage img(QSize(std::max(1, w), std::max(1, h)) * ratio, QImage::Format_RGB32);
  img.setDevicePixelRatio(ratio);
  {
    QPainter p(&img);
    paintTitle(p, col, QRect(0, 0, w, h));
    const QColor light = sys(clBtnHighlight);
    p.fillRect(0, 0, w, 1, light);
    p.fillRect(0, 0, 1, h, light);
    p.fillRect(w - 1, 0, 1, h, Qt::black);
    p.fillRect(0, h - 1, w, 1, Qt::black);
  }
  return QPixmap::fromImage(img);
}

int TwwGridHeader::dropTargetAt(int x) const {
  const TwwGridGeometry g = grid_->Geometry();
  int col = -1, row = -1;
  g.cellAt(QPoint(x, 0), 1, col, row);
  const int first = g.fixedCols(), last = g.colCount() - 1;
  if (col < 0) {
    // Beyond the last column: the last one; left of everything: the first.
    col = x < g.colLeft(g.leftCol) ? first : last;
  }
  return std::clamp(col, first, last);
}

QRect TwwGridHeader::dragImageRect() const {
  const TwwGridGeometry g = grid_->Geometry();
  // The offset is where the press fell within the source title, so the image keeps that spot under
  // the pointer; the image hangs 15 pixels below the top.
  const int offset = dragPress_.x() - g.colLeft(dragCol_);
  return QRect(dragPos_.x() - offset, 0 + 15, dragImage_.width(), dragImage_.height());
}

void TwwGridHeader::autoScroll() {
  if (state_ != TwwGridState::Dragging || !dragStarted_) return;
  const TwwGridGeometry g = grid_->Geometry();
  const int right = grid_->viewport()->width();
  // Scrolls one column only while the pointer, last moving that way, is within 10 pixels of the
  // right edge with columns still hidden there, or near the first scrolled column's left edge with
  // columns hidden on the left.
  if (dragDir_ > 0 && dragPos_.x() >= right - 10 && !g.lastColFullyVisible()) {
    grid_->setLeftCol(grid_->LeftCol() + 1);
  } else if (dragDir_ < 0 && dragPos_.x() < g.colLeft(g.leftCol) + 10 && g.leftCol > g.fixedCols()) {
    grid_->setLeftCol(grid_->LeftCol() - 1);
  } else {
    return;
  }
  dragTarget_ = dropTargetAt(dragPos_.x());
  grid_->InvalidateGrid();
}

void TwwGridHeader::paintOverlay(QPainter& w, int bottom) const {
  if (state_ == TwwGridState::Resizing && sizingX_ >= 0) {
    // NotDestination inverts the pixels under every second pixel of the line, so the dots show on
    // any background.
    w.setCompositionMode(QPainter::RasterOp_NotDestination);
    for (int y = 0; y < bottom; y += 2) w.fillRect(sizingX_, y, 1, 1, Qt::black);
    w.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  if (state_ != TwwGridState::Dragging || !dragStarted_) return;
  const TwwGridGeometry g = grid_->Geometry();
  w.drawPixmap(dragImageRect().topLeft(), dragImage_);
  const int s = dragCol_, t = dragTarget_;
  if (t == s || t < 0) return;
  static const QImage right = dropMarker(true), left = dropMarker(false);
  const int tl = g.colLeft(t);
  const int tr = tl + g.colWidths[size_t(t)];
  if (t < s) {
    // Dropping to the left: markers at the target's left edge, the right-pointing one left out for
    // the first data column.
    if (t != g.fixedCols()) w.drawImage(tl - 13, 0, right);
    w.drawImage(tl + 1, 0, left);
  } else if (t > g.lastFullyVisibleCol() + 1) {
    w.drawImage(g.clientWidth - 13, 0, right);
  } else {
    w.drawImage(std::min(tr, g.clientWidth) - 13, 0, right);
    w.drawImage(tr, 0, left);
  }
}
