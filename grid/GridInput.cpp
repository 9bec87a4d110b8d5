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

void TwwCustomDBGrid::connectScrollBars() {
  QScrollBar* vertical = verticalScrollBar();
  QScrollBar* horizontal = horizontalScrollBar();
  vertical->setRange(0, 0);
  horizontal->setRange(0, 0);
  connect(vertical, &QScrollBar::actionTriggered, this, [this](int action) { verticalAction(action); });
  connect(vertical, &QScrollBar::sliderReleased, this,
          [this] { verticalThumbReleased(verticalScrollBar()->sliderPosition()); });
  connect(horizontal, &QScrollBar::actionTriggered, this, [this](int action) { horizontalAction(action); });
  connect(horizontal, &QScrollBar::sliderReleased, this,
          [this] { horizontalThumbReleased(horizontalScrollBar()->sliderPosition()); });
  // The wheel over a bar moves the record as it does over the cells; the bar
  // itself would only move its thumb.
  vertical->installEventFilter(this);
  horizontal->installEventFilter(this);
}

bool TwwCustomDBGrid::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel &&
      (watched == verticalScrollBar() || watched == horizontalScrollBar())) {
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

bool TwwCustomDBGrid::takeFocus() {
  if (!isEnabled() || focusPolicy() == Qt::NoFocus) return false;
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  return window()->focusWidget() == this;
}

void TwwCustomDBGrid::moveBy(int distance) {
  if (data::TDataSet* ds = DataSet(); ds && distance != 0) ds->MoveBy(distance);
}

void TwwCustomDBGrid::moveFirst() {
  if (data::TDataSet* ds = DataSet()) ds->First();
}

void TwwCustomDBGrid::moveLast() {
  if (data::TDataSet* ds = DataSet()) ds->Last();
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
  const bool active = dataLink_->Active();
  if (!g.cellAt(pos, dataRowCount(), col, row)) {
    takeFocus();
    fireMouseDown();
    return;
  }
  if (g.titles && row == 0) {
    if (!takeFocus()) return;
    if (col >= g.fixedCols() && left && (options_ & dgColumnResize)) {
      input_.state = TwwGridState::Dragging;
      input_.dragCol = col;
      input_.dragTarget = col;
      input_.dragPress = pos;
      input_.dragPos = pos;
      input_.dragLastX = pos.x();
      input_.dragDir = 0;
      input_.dragStarted = false;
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
  if (!dataLink_->Active() || !g.cellAt(event->position().toPoint(), dataRowCount(), col, row)) return;
  if (row < g.fixedRows() || col < g.fixedCols()) return;
  data::TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  // A selection-column cell with its "CheckBox" line, a writable field and a
  // definition line that is not read-only.
  const int dataCol = col - g.fixedCols();
  if (!IsSelectionColumn(dataCol) || !GetCheckBoxValues(col, row).Found) return;
  const data::TField* field = ColumnField(dataCol);
  if (!field || field->ReadOnly() || definitionReadOnly(dataCol)) return;
  ToggleRecordSelection();
}

void TwwCustomDBGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // A gesture whose button is no longer down lost the mouse: its release went
  // to another window.
  if (input_.state != TwwGridState::Normal && !(event->buttons() & Qt::LeftButton)) {
    cancelGesture();
    updatePointer(pos);
    return;
  }
  if (input_.state == TwwGridState::Resizing) {
    const int old = input_.sizingX;
    input_.sizingX = pos.x() + input_.sizingOffset;
    viewport()->update(QRect(old, 0, 1, viewport()->height()));
    viewport()->update(QRect(input_.sizingX, 0, 1, viewport()->height()));
    return;
  }
  if (input_.state == TwwGridState::Dragging) {
    dragMove(pos);
    return;
  }
  updatePointer(pos);
}

void TwwCustomDBGrid::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (input_.state == TwwGridState::Resizing) {
    endResize(pos.x());
    updatePointer(pos);
    return;
  }
  if (input_.state == TwwGridState::Dragging) {
    endDrag(pos);
    return;
  }
}

void TwwCustomDBGrid::updatePointer(QPoint pos) {
  int col = -1;
  const bool sizing = input_.state == TwwGridState::Resizing ||
                      ((options_ & dgColumnResize) && Geometry().sizingColumnAt(pos, col));
  viewport()->setCursor(sizing ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TwwCustomDBGrid::startResize(int col, int pressX) {
  const TwwGridGeometry g = Geometry();
  input_.state = TwwGridState::Resizing;
  input_.sizingCol = col;
  input_.sizingX = g.colLeft(col) + g.colWidths[size_t(col)];
  input_.sizingOffset = input_.sizingX - pressX;
  input_.sizingPressX = pressX;
  viewport()->setCursor(Qt::SplitHCursor);
  viewport()->update(QRect(input_.sizingX, 0, 1, viewport()->height()));
}

void TwwCustomDBGrid::endResize(int x) {
  const TwwGridGeometry g = Geometry();
  input_.sizingX = x + input_.sizingOffset;
  viewport()->update(QRect(0, 0, viewport()->width(), viewport()->height()));
  const int col = input_.sizingCol;
  const int width = input_.sizingX - g.colLeft(col);
  input_.state = TwwGridState::Normal;
  input_.sizingX = -1;
  input_.sizingCol = -1;
  if (width <= 1) return;
  setColWidth(col, width);
  setLeftCol(LeftCol());
  UpdateScrollBars();
  if (OnColWidthChanged) {
    int c = -1, r = -1;
    const TwwGridGeometry after = Geometry();
    after.cellAt(QPoint(input_.sizingPressX - 8, 0), 1, c, r);
    OnColWidthChanged(c);
  }
}

QPixmap TwwCustomDBGrid::titleCellImage(int col, int width) {
  const int h = titleRowHeight_;
  const qreal ratio = viewport()->devicePixelRatio();
  QImage img(QSize(std::max(1, width), std::max(1, h)) * ratio, QImage::Format_RGB32);
  img.setDevicePixelRatio(ratio);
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
  const int offset = input_.dragPress.x() - g.colLeft(input_.dragCol);
  return QRect(input_.dragPos.x() - offset, 0 + 15, input_.dragImage.width(), input_.dragImage.height());
}

void TwwCustomDBGrid::dragMove(QPoint pos) {
  if (!input_.dragStarted) {
    const QPoint d = pos - input_.dragPress;
    if (std::abs(d.x()) <= 2 && std::abs(d.y()) < 3) return;
    input_.dragStarted = true;
    const TwwGridGeometry g = Geometry();
    const int thumb = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int limit = width() - (showVertScrollBar_ ? thumb + 9 : 10) - (IndicatorWidth() + 2);
    input_.dragImage = titleCellImage(input_.dragCol, std::max(1, std::min(g.colWidths[size_t(input_.dragCol)], limit)));
    if (!input_.dragTimer) {
      input_.dragTimer = new QTimer(this);
      input_.dragTimer->setInterval(100);
      connect(input_.dragTimer, &QTimer::timeout, this, [this] { dragTimer(); });
    }
    input_.dragTimer->start();
  }
  const QRect before = dragImageRect();
  if (pos.x() > input_.dragLastX) input_.dragDir = 1;
  if (pos.x() < input_.dragLastX) input_.dragDir = -1;
  input_.dragLastX = pos.x();
  input_.dragPos = pos;
  viewport()->update(before);
  viewport()->update(dragImageRect());
  const int t = dragTargetAt(pos.x());
  if (t != input_.dragTarget) {
    input_.dragTarget = t;
    InvalidateRow(0);
  }
}

void TwwCustomDBGrid::dragTimer() {
  if (input_.state != TwwGridState::Dragging || !input_.dragStarted) return;
  const TwwGridGeometry g = Geometry();
  int right = viewport()->width();
  if (input_.dragDir > 0 && input_.dragPos.x() >= right - 10 && !g.lastColFullyVisible()) {
    setLeftCol(LeftCol() + 1);
  } else if (input_.dragDir < 0 && input_.dragPos.x() < g.colLeft(g.leftCol) + 10 && g.leftCol > g.fixedCols()) {
    setLeftCol(LeftCol() - 1);
  } else {
    return;
  }
  input_.dragTarget = dragTargetAt(input_.dragPos.x());
  InvalidateGrid();
}

void TwwCustomDBGrid::paintDragOverlay(QPainter& w) {
  const TwwGridGeometry g = Geometry();
  w.drawPixmap(dragImageRect().topLeft(), input_.dragImage);
  const int s = input_.dragCol, t = input_.dragTarget;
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
  if (input_.dragTimer) input_.dragTimer->stop();
  const bool started = input_.dragStarted;
  const int source = input_.dragCol;
  input_.state = TwwGridState::Normal;
  input_.dragStarted = false;
  input_.dragImage = QPixmap();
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
  if (target != source) MoveColumn(source - g.fixedCols(), target - g.fixedCols());
  InvalidateRow(0);
}

void TwwCustomDBGrid::cancelGesture() {
  if (input_.state == TwwGridState::Normal) return;
  if (input_.dragTimer) input_.dragTimer->stop();
  input_.state = TwwGridState::Normal;
  input_.sizingCol = input_.sizingX = -1;
  input_.dragStarted = false;
  input_.dragImage = QPixmap();
  viewport()->unsetCursor();
  InvalidateGrid();
}

void TwwCustomDBGrid::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (!dataLink_->Active()) return;
  input_.wheelRemainder += event->angleDelta().y();
  while (input_.wheelRemainder >= 120) {
    input_.wheelRemainder -= 120;
    moveBy(-1);
  }
  while (input_.wheelRemainder <= -120) {
    input_.wheelRemainder += 120;
    moveBy(1);
  }
}

void TwwCustomDBGrid::keyPressEvent(QKeyEvent* event) {
  if (OnKeyDown) OnKeyDown(event);
  event->accept();
  if (!dataLink_->Active()) return;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down) {
    PaintInvalidNow();
    takeFocus();
  }
  const int visible = VisibleDataRows();
  const int position = dataLink_->ActiveRecord();
  const int windowSize = dataLink_->RecordCount();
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
      ToggleRecordSelection();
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
  // A gesture cannot go on without the mouse: another window or a popup has it.
  cancelGesture();
  // Another window in front, or a popup, leaves the grid the active control of
  // its own window: the highlight stays.
  const bool stillActiveControl =
      (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) &&
      window()->focusWidget() == this;
  if (!stillActiveControl) {
    focusFlag_ = false;
    InvalidateRow(CurrentGridRow());
  }
  QAbstractScrollArea::focusOutEvent(event);
}

void TwwCustomDBGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A grid not on screen has no rows to fit; its window is sized when it shows.
  if (isVisible()) dataLink_->SetBufferCount(VisibleDataRows());
  setLeftCol(LeftCol());
  UpdateScrollBars();
}

void TwwCustomDBGrid::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  dataLink_->SetBufferCount(VisibleDataRows());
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
  if (!takeFocus() || !dataLink_->Active()) {
    bar->setSliderPosition(vert_.pos);
    return;
  }
  const int visible = VisibleDataRows();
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
  if (!takeFocus() || !dataLink_->Active()) {
    UpdateScrollBars();
    return;
  }
  data::TDataSet* ds = DataSet();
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
  if (isVisible() && focusPolicy() & Qt::TabFocus) takeFocus();
  const TwwGridGeometry g = Geometry();
  const int lmax = std::max(g.fixedCols(), g.maxLeftCol());
  const int left = int(std::lround(double(p) * double(lmax - 1) / 127.0)) + 1;
  setLeftCol(std::clamp(left, g.fixedCols(), lmax));
  horz_ = ScrollValues{};
  UpdateScrollBars();
}
