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
      header_->startResize(sizing, pos.x());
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
    if (col >= g.fixedCols() && left && (options_ & dgColumnResize)) header_->pressTitle(col, pos);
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
  if (header_->gesture() != TwwGridState::Normal && !(event->buttons() & Qt::LeftButton)) {
    header_->cancel();
    updatePointer(pos);
    return;
  }
  if (header_->gesture() != TwwGridState::Normal) {
    header_->moveTo(pos);
    return;
  }
  updatePointer(pos);
}

void TwwCustomDBGrid::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const TwwGridState gesture = header_->gesture();
  header_->releaseAt(pos);
  if (gesture == TwwGridState::Resizing) updatePointer(pos);
}

void TwwCustomDBGrid::updatePointer(QPoint pos) {
  int col = -1;
  const bool sizing = header_->gesture() == TwwGridState::Resizing ||
                      ((options_ & dgColumnResize) && Geometry().sizingColumnAt(pos, col));
  viewport()->setCursor(sizing ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TwwCustomDBGrid::columnResized(int col, int width, int pressX) {
  setColWidth(col, width);
  setLeftCol(LeftCol());
  UpdateScrollBars();
  if (OnColWidthChanged) {
    int c = -1, r = -1;
    Geometry().cellAt(QPoint(pressX - 8, 0), 1, c, r);
    OnColWidthChanged(c);
  }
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
  header_->cancel();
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
