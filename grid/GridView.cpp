// The record grid as a scroll area: its scroll bars' commands, the wheel
// over them, the events of the widget itself (focus, size, showing) and the
// routing of mouse, wheel and keys to its input.
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "data/DataSet.h"
#include "grid/Wwdbigrd.h"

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

void TwwCustomDBGrid::mousePressEvent(QMouseEvent* event) { input_->mousePress(event); }

void TwwCustomDBGrid::mouseDoubleClickEvent(QMouseEvent* event) { input_->mouseDoubleClick(event); }

void TwwCustomDBGrid::mouseMoveEvent(QMouseEvent* event) { input_->mouseMove(event); }

void TwwCustomDBGrid::mouseReleaseEvent(QMouseEvent* event) { input_->mouseRelease(event); }

void TwwCustomDBGrid::wheelEvent(QWheelEvent* event) { input_->wheel(event); }

void TwwCustomDBGrid::keyPressEvent(QKeyEvent* event) { input_->keyPress(event); }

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
  if (!input_->takeFocus() || !dataLink_->Active()) {
    bar->setSliderPosition(vert_.pos);
    return;
  }
  const int visible = VisibleDataRows();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: input_->moveBy(-1); break;
    case QAbstractSlider::SliderSingleStepAdd: input_->moveBy(1); break;
    case QAbstractSlider::SliderPageStepSub: input_->moveBy(-visible); break;
    case QAbstractSlider::SliderPageStepAdd: input_->moveBy(visible); break;
    case QAbstractSlider::SliderToMinimum: input_->moveFirst(); break;
    case QAbstractSlider::SliderToMaximum: input_->moveLast(); break;
    case QAbstractSlider::SliderMove: return;  // nothing until the thumb is released
    default: break;
  }
  UpdateScrollBars();
  bar->setSliderPosition(vert_.pos);
}

void TwwCustomDBGrid::verticalThumbReleased(int p) {
  if (!input_->takeFocus() || !dataLink_->Active()) {
    UpdateScrollBars();
    return;
  }
  data::TDataSet* ds = DataSet();
  if (!ds) return;
  const long long count = ds->RecordCount();
  if (p <= 1)
    input_->moveFirst();
  else if (p < count)
    ds->MoveBy(int(p - ds->RecNo()));
  else
    input_->moveLast();
  vert_ = ScrollValues{};  // send the values again: the thumb was moved
  UpdateScrollBars();
}

void TwwCustomDBGrid::horizontalAction(int action) {
  QScrollBar* bar = horizontalScrollBar();
  if (isVisible() && focusPolicy() & Qt::TabFocus) input_->takeFocus();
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
  if (isVisible() && focusPolicy() & Qt::TabFocus) input_->takeFocus();
  const TwwGridGeometry g = Geometry();
  const int lmax = std::max(g.fixedCols(), g.maxLeftCol());
  const int left = int(std::lround(double(p) * double(lmax - 1) / 127.0)) + 1;
  setLeftCol(std::clamp(left, g.fixedCols(), lmax));
  horz_ = ScrollValues{};
  UpdateScrollBars();
}
