// Mouse and keyboard of the record grid: presses make rows current, a double
// click on a selection-column box and the space bar toggle the selection, the
// key table moves the current record, the title row resizes and moves columns.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "data/DataSet.h"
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

}  // namespace

bool TwwCustomDBGrid::takeFocus() {
  if (!isEnabled() || focusPolicy() == Qt::NoFocus) return false;
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  return window()->focusWidget() == this;
}

void TwwCustomDBGrid::moveBy(int distance) {
  if (data::TDataSet* ds = viewDataSet(); ds && distance != 0) ds->MoveBy(distance);
}

void TwwCustomDBGrid::moveFirst() {
  if (data::TDataSet* ds = viewDataSet()) ds->First();
}

void TwwCustomDBGrid::moveLast() {
  if (data::TDataSet* ds = viewDataSet()) ds->Last();
}

void TwwCustomDBGrid::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const TwwGridGeometry g = Geometry();
  const bool left = event->button() == Qt::LeftButton;
  auto fireMouseDown = [&] {
    if (OnMouseDown) OnMouseDown(event);
  };

  int sizing = -1;
  if ((options_ & dgColumnResize) && g.sizingColumnAt(pos, sizing)) {
    if (!takeFocus()) return;
    if (left) {
      startResize(sizing, pos.x());
      return;
    }
    fireMouseDown();
    return;
  }

  int col = -1, row = -1;
  const bool active = viewLinkActive();
  if (!g.cellAt(pos, dataRowsShown(), col, row)) {
    takeFocus();
    fireMouseDown();
    return;
  }
  if (g.titles && row == 0) {
    if (!takeFocus()) return;
    if (col >= g.fixedCols() && left && (options_ & dgColumnResize)) {
      gridState_ = GridState::Dragging;
      dragCol_ = col;
      dragTarget_ = col;
      dragPress_ = pos;
      dragPos_ = pos;
      dragLastX_ = pos.x();
      dragDir_ = 0;
      dragStarted_ = false;
    }
    fireMouseDown();
    return;
  }
  if (!active) {
    fireMouseDown();
    return;
  }
  if (!takeFocus()) return;
  const int current = CurrentGridRow();
  if (row != current) moveBy(row - current);
  InvalidateCell(g.fixedCols(), CurrentGridRow());
  PaintInvalidNow();
  fireMouseDown();
}

void TwwCustomDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    mousePressEvent(event);
    return;
  }
  if (!takeFocus()) return;
  if (OnDblClick) OnDblClick();
  PaintInvalidNow();
  const TwwGridGeometry g = Geometry();
  int col = -1, row = -1;
  if (!viewLinkActive() || !g.cellAt(event->position().toPoint(), dataRowsShown(), col, row)) return;
  if (row < g.fixedRows() || col < g.fixedCols()) return;
  data::TDataSet* ds = viewDataSet();
  if (!ds || !ds->Active()) return;
  // A selection-column cell with its "CheckBox" line, a writable field and a
  // definition line that is not read-only.
  const int dataCol = col - g.fixedCols();
  if (!viewIsSelectionColumn(dataCol) || !GetCheckBoxValues(col, row).Found) return;
  const data::TField* field = ColumnField(dataCol);
  if (!field || field->ReadOnly() || viewDefinitionReadOnly(dataCol)) return;
  viewToggleSelection();
}

void TwwCustomDBGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (gridState_ == GridState::Resizing) {
    const int old = sizingX_;
    sizingX_ = pos.x() + sizingOffset_;
    viewport()->update(QRect(old, 0, 1, viewport()->height()));
    viewport()->update(QRect(sizingX_, 0, 1, viewport()->height()));
    return;
  }
  if (gridState_ == GridState::Dragging) {
    dragMove(pos);
    return;
  }
  updatePointer(pos);
}

void TwwCustomDBGrid::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (gridState_ == GridState::Resizing) {
    endResize(pos.x());
    updatePointer(pos);
    return;
  }
  if (gridState_ == GridState::Dragging) {
    endDrag(pos);
    return;
  }
}

void TwwCustomDBGrid::updatePointer(QPoint pos) {
  int col = -1;
  const bool sizing = gridState_ == GridState::Resizing ||
                      ((options_ & dgColumnResize) && Geometry().sizingColumnAt(pos, col));
  viewport()->setCursor(sizing ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TwwCustomDBGrid::startResize(int col, int pressX) {
  const TwwGridGeometry g = Geometry();
  gridState_ = GridState::Resizing;
  sizingCol_ = col;
  sizingX_ = g.colLeft(col) + g.colWidths[size_t(col)];
  sizingOffset_ = sizingX_ - pressX;
  sizingPressX_ = pressX;
  viewport()->setCursor(Qt::SplitHCursor);
  viewport()->update(QRect(sizingX_, 0, 1, viewport()->height()));
}

void TwwCustomDBGrid::endResize(int x) {
  const TwwGridGeometry g = Geometry();
  sizingX_ = x + sizingOffset_;
  viewport()->update(QRect(0, 0, viewport()->width(), viewport()->height()));
  const int col = sizingCol_;
  const int width = sizingX_ - g.colLeft(col);
  gridState_ = GridState::Normal;
  sizingX_ = -1;
  sizingCol_ = -1;
  if (width <= 1) return;
  viewSetUserColumnWidth(col, width);
  setLeftCol(LeftCol());
  UpdateScrollBars();
  if (OnColWidthChanged) {
    int c = -1, r = -1;
    const TwwGridGeometry after = Geometry();
    after.cellAt(QPoint(sizingPressX_ - 8, 0), 1, c, r);
    OnColWidthChanged(c);
  }
}

QPixmap TwwCustomDBGrid::titleCellImage(int col, int width) {
  const int h = titleRowHeight_;
  QImage img(std::max(1, width), std::max(1, h), QImage::Format_RGB32);
  {
    QPainter p(&img);
    drawTitleCell(p, col, QRect(0, 0, width, h));
    const QColor light = sys(clBtnHighlight);
    p.fillRect(0, 0, width, 1, light);
    p.fillRect(0, 0, 1, h, light);
    p.fillRect(width - 1, 0, 1, h, Qt::black);
    p.fillRect(0, h - 1, width, 1, Qt::black);
  }
  return QPixmap::fromImage(img);
}

int TwwCustomDBGrid::dragTargetAt(int x) const {
  const TwwGridGeometry g = Geometry();
  int col = -1, row = -1;
  g.cellAt(QPoint(x, 0), 1, col, row);
  const int first = g.fixedCols(), last = g.colCount() - 1;
  if (col < 0) {
    // Beyond the last column: the last one; left of everything: the first.
    col = x < g.colLeft(g.leftCol) ? first : last;
  }
  return std::clamp(col, first, last);
}

QRect TwwCustomDBGrid::dragImageRect() const {
  const TwwGridGeometry g = Geometry();
  const int offset = dragPress_.x() - g.colLeft(dragCol_);
  return QRect(dragPos_.x() - offset, 0 + 15, dragImage_.width(), dragImage_.height());
}

void TwwCustomDBGrid::dragMove(QPoint pos) {
  if (!dragStarted_) {
    const QPoint d = pos - dragPress_;
    if (std::abs(d.x()) <= 2 && std::abs(d.y()) < 3) return;
    dragStarted_ = true;
    const TwwGridGeometry g = Geometry();
    const int thumb = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int limit = width() - (showVertScrollBar_ ? thumb + 9 : 10) - (IndicatorWidth() + 2);
    dragImage_ = titleCellImage(dragCol_, std::max(1, std::min(g.colWidths[size_t(dragCol_)], limit)));
    if (!dragTimer_) {
      dragTimer_ = new QTimer(this);
      dragTimer_->setInterval(100);
      connect(dragTimer_, &QTimer::timeout, this, [this] { dragTimer(); });
    }
    dragTimer_->start();
  }
  const QRect before = dragImageRect();
  if (pos.x() > dragLastX_) dragDir_ = 1;
  if (pos.x() < dragLastX_) dragDir_ = -1;
  dragLastX_ = pos.x();
  dragPos_ = pos;
  viewport()->update(before);
  viewport()->update(dragImageRect());
  const int t = dragTargetAt(pos.x());
  if (t != dragTarget_) {
    dragTarget_ = t;
    InvalidateRow(0);
  }
}

void TwwCustomDBGrid::dragTimer() {
  if (gridState_ != GridState::Dragging || !dragStarted_) return;
  const TwwGridGeometry g = Geometry();
  int right = viewport()->width();
  if (dragDir_ > 0 && dragPos_.x() >= right - 10 && !g.lastColFullyVisible()) {
    setLeftCol(LeftCol() + 1);
  } else if (dragDir_ < 0 && dragPos_.x() < g.colLeft(g.leftCol) + 10 && g.leftCol > g.fixedCols()) {
    setLeftCol(LeftCol() - 1);
  } else {
    return;
  }
  dragTarget_ = dragTargetAt(dragPos_.x());
  InvalidateGrid();
}

void TwwCustomDBGrid::paintDragOverlay(QPainter& w) {
  const TwwGridGeometry g = Geometry();
  w.drawPixmap(dragImageRect().topLeft(), dragImage_);
  const int s = dragCol_, t = dragTarget_;
  if (t == s || t < 0) return;
  static const QImage right = dropMarker(true), left = dropMarker(false);
  const int tl = g.colLeft(t);
  const int tr = tl + g.colWidths[size_t(t)];
  if (t < s) {
    if (t != g.fixedCols()) w.drawImage(tl - 13, 0, right);
    w.drawImage(tl + 1, 0, left);
  } else if (t > g.lastFullyVisibleCol() + 1) {
    w.drawImage(g.clientWidth - 13, 0, right);
  } else {
    w.drawImage(std::min(tr, g.clientWidth) - 13, 0, right);
    w.drawImage(tr, 0, left);
  }
}

void TwwCustomDBGrid::endDrag(QPoint pos) {
  if (dragTimer_) dragTimer_->stop();
  const bool started = dragStarted_;
  const int source = dragCol_;
  gridState_ = GridState::Normal;
  dragStarted_ = false;
  dragImage_ = QPixmap();
  InvalidateGrid();
  if (!started) return;
  const TwwGridGeometry g = Geometry();
  int target;
  int col = -1, row = -1;
  const int last = g.colCount() - 1;
  if (!g.cellAt(QPoint(pos.x(), 0), 1, col, row) && g.lastColFullyVisible() &&
      pos.x() >= g.colLeft(last))
    target = last;
  else
    target = dragTargetAt(pos.x());
  target = std::clamp(target, g.fixedCols(), last);
  if (target != source) viewMoveColumn(source - g.fixedCols(), target - g.fixedCols());
  InvalidateRow(0);
}

void TwwCustomDBGrid::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (!viewLinkActive()) return;
  wheelAccum_ += event->angleDelta().y();
  while (wheelAccum_ >= 120) {
    wheelAccum_ -= 120;
    moveBy(-1);
  }
  while (wheelAccum_ <= -120) {
    wheelAccum_ += 120;
    moveBy(1);
  }
}

void TwwCustomDBGrid::keyPressEvent(QKeyEvent* event) {
  if (OnKeyDown) OnKeyDown(event);
  event->accept();
  if (!viewLinkActive()) return;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down) {
    PaintInvalidNow();
    takeFocus();
  }
  const int visible = FitDataRows();
  const int position = viewActiveRecord();
  const int windowSize = viewWindowRecords();
  switch (key) {
    case Qt::Key_Up:
      ctrl ? moveBy(-position) : moveBy(-1);
      break;
    case Qt::Key_Left:
      if (!ctrl) moveBy(-1);
      break;
    case Qt::Key_Down:
      ctrl ? moveBy(windowSize - 1 - position) : moveBy(1);
      break;
    case Qt::Key_Right:
      if (ctrl)
        setLeftCol(0);
      else
        moveBy(1);
      break;
    case Qt::Key_PageUp:
      ctrl ? moveBy(-position) : moveBy(-visible);
      break;
    case Qt::Key_PageDown:
      ctrl ? moveBy(windowSize - 1 - position) : moveBy(visible);
      break;
    case Qt::Key_Home:
      moveFirst();
      break;
    case Qt::Key_End:
      moveLast();
      break;
    case Qt::Key_Space:
      viewToggleSelection();
      break;
    default:
      // Escape, F2, Enter, Insert, Delete, Ctrl+Delete: nothing in a
      // read-only grid with row selection.
      break;
  }
}

void TwwCustomDBGrid::focusInEvent(QFocusEvent* event) {
  focusFlag_ = true;
  InvalidateRow(CurrentGridRow());
  QAbstractScrollArea::focusInEvent(event);
}

void TwwCustomDBGrid::focusOutEvent(QFocusEvent* event) {
  focusFlag_ = false;
  InvalidateRow(CurrentGridRow());
  QAbstractScrollArea::focusOutEvent(event);
}

void TwwCustomDBGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A grid not on screen has no rows to fit; its window is sized when it shows.
  if (isVisible()) viewSetBufferCount(FitDataRows());
  setLeftCol(LeftCol());
  UpdateScrollBars();
}

void TwwCustomDBGrid::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  viewSetBufferCount(FitDataRows());
  UpdateScrollBars();
}

bool TwwCustomDBGrid::viewportEvent(QEvent* event) {
  // Wheel events are the grid's own, never the scroll bars'.
  if (event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TwwCustomDBGrid::verticalAction(int action) {
  QScrollBar* bar = verticalScrollBar();
  if (!takeFocus() || !viewLinkActive()) {
    bar->setSliderPosition(vert_.pos);
    return;
  }
  const int visible = FitDataRows();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: moveBy(-1); break;
    case QAbstractSlider::SliderSingleStepAdd: moveBy(1); break;
    case QAbstractSlider::SliderPageStepSub: moveBy(-visible); break;
    case QAbstractSlider::SliderPageStepAdd: moveBy(visible); break;
    case QAbstractSlider::SliderToMinimum: moveFirst(); break;
    case QAbstractSlider::SliderToMaximum: moveLast(); break;
    case QAbstractSlider::SliderMove: return;  // nothing until the thumb is released
    default: break;
  }
  UpdateScrollBars();
  bar->setSliderPosition(vert_.pos);
}

void TwwCustomDBGrid::verticalThumbReleased(int p) {
  if (!takeFocus() || !viewLinkActive()) {
    UpdateScrollBars();
    return;
  }
  data::TDataSet* ds = viewDataSet();
  if (!ds) return;
  const long long count = ds->RecordCount();
  if (p <= 1)
    moveFirst();
  else if (p < count)
    ds->MoveBy(int(p - ds->RecNo()));
  else
    moveLast();
  vert_ = ScrollValues{};  // send the values again: the thumb was moved
  UpdateScrollBars();
}

void TwwCustomDBGrid::horizontalAction(int action) {
  QScrollBar* bar = horizontalScrollBar();
  if (isVisible() && focusPolicy() & Qt::TabFocus) takeFocus();
  const TwwGridGeometry g = Geometry();
  const int first = g.fixedCols();
  const int lmax = std::max(first, g.maxLeftCol());
  int left = g.leftCol;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: --left; break;
    case QAbstractSlider::SliderSingleStepAdd: ++left; break;
    case QAbstractSlider::SliderPageStepAdd:
      left = std::max(left + 1, g.lastFullyVisibleCol());
      break;
    case QAbstractSlider::SliderPageStepSub: {
      // Back until the old left column is the last fully visible one.
      TwwGridGeometry t = g;
      int l = left - 1;
      while (l > first) {
        t.leftCol = l - 1;
        if (t.lastFullyVisibleCol() < left) break;
        --l;
      }
      left = std::min(left - 1, l);
      break;
    }
    case QAbstractSlider::SliderToMinimum: left = first; break;
    case QAbstractSlider::SliderToMaximum: left = lmax; break;
    case QAbstractSlider::SliderMove: return;
    default: break;
  }
  setLeftCol(std::clamp(left, first, lmax));
  UpdateScrollBars();
  bar->setSliderPosition(horz_.pos);
}

void TwwCustomDBGrid::horizontalThumbReleased(int p) {
  const TwwGridGeometry g = Geometry();
  const int lmax = std::max(g.fixedCols(), g.maxLeftCol());
  const int left = int(std::lround(double(p) * double(lmax - 1) / 127.0)) + 1;
  setLeftCol(std::clamp(left, g.fixedCols(), lmax));
  horz_ = ScrollValues{};
  UpdateScrollBars();
}
