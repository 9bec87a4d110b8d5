/*
 * Turns the grid viewport's mouse, wheel and key events into record moves, selection toggles and
 * header gestures. A press is first tested for a column border, then for the cell under the
 * pointer; moves and releases go to the header while a gesture runs. Record moves all go through
 * moveBy, moveFirst or moveLast on the grid's data set.
 */
#include "grid/GridInput.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "data/DataSet.h"
#include "grid/Wwdbigrd.h"

TwwGridInput::TwwGridInput(TwwCustomDBGrid& grid, TwwGridHeader& header) : grid_(grid), header_(header) {}

bool TwwGridInput::takeFocus() {
  if (!grid_.isEnabled() || grid_.focusPolicy() == Qt::NoFocus) return false;
  if (!grid_.hasFocus()) grid_.setFocus(Qt::MouseFocusReason);
  // Setting focus can be refused, so the result is whether the grid really is the window's focus
  // widget; callers stop when it is not.
  return grid_.window()->focusWidget() == &grid_;
}

void TwwGridInput::moveBy(int distance) {
  if (data::TDataSet* ds = grid_.DataSet(); ds && distance != 0) ds->MoveBy(distance);
}

void TwwGridInput::moveFirst() {
  if (data::TDataSet* ds = grid_.DataSet()) ds->First();
}

void TwwGridInput::moveLast() {
  if (data::TDataSet* ds = grid_.DataSet()) ds->Last();
}

void TwwGridInput::mousePress(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const TwwGridGeometry g = grid_.Geometry();
  const bool left = event->button() == Qt::LeftButton;
  const bool columnResize = grid_.Options().testFlag(dgColumnResize);
  auto fireMouseDown = [&] {
    if (grid_.OnMouseDown) grid_.OnMouseDown(event);
  };

  int sizing = -1;
  if (columnResize && g.sizingColumnAt(pos, sizing)) {
    if (!takeFocus()) return;
    if (left) {
      header_.startResize(sizing, pos.x());
      return;
    }
    fireMouseDown();
    return;
  }

  int col = -1, row = -1;
  // A press beyond the last column or row only takes focus and reports the press.
  if (!g.cellAt(pos, grid_.DataRowCount(), col, row)) {
    takeFocus();
    fireMouseDown();
    return;
  }
  if (g.titles && row == 0) {
    if (!takeFocus()) return;
    // A title drag is offered only with dgColumnResize, a left press and a data column.
    if (col >= g.fixedCols() && left && columnResize) header_.pressTitle(col, pos);
    fireMouseDown();
    return;
  }
  if (!grid_.DataLink()->Active()) {
    fireMouseDown();
    return;
  }
  if (!takeFocus()) return;
  const int current = grid_.CurrentGridRow();
  // Grid rows and the records of the window share one order, so the row difference moves the
  // current record onto the pressed row.
  if (row != current) moveBy(row - current);
  grid_.InvalidateCell(g.fixedCols(), grid_.CurrentGridRow());
  // Paints now, so the new current row shows before OnMouseDown runs.
  grid_.PaintInvalidNow();
  fireMouseDown();
}

void TwwGridInput::mouseDoubleClick(QMouseEvent* event) {
  // Only a left double click acts as one; any other button is handled as a press.
  if (event->button() != Qt::LeftButton) {
    mousePress(event);
    return;
  }
  if (!takeFocus()) return;
  if (grid_.OnDblClick) grid_.OnDblClick();
  grid_.PaintInvalidNow();
  const TwwGridGeometry g = grid_.Geometry();
  int col = -1, row = -1;
  if (!grid_.DataLink()->Active() || !g.cellAt(event->position().toPoint(), grid_.DataRowCount(), col, row))
    return;
  if (row < g.fixedRows() || col < g.fixedCols()) return;
  data::TDataSet* ds = grid_.DataSet();
  if (!ds || !ds->Active()) return;
  // A selection-column cell with its "CheckBox" line, a writable field and a
  // definition line that is not read-only.
  const int dataCol = col - g.fixedCols();
  if (!grid_.IsSelectionColumn(dataCol) || !grid_.GetCheckBoxValues(col, row).Found) return;
  const data::TField* field = grid_.ColumnField(dataCol);
  const TwwColumn* column = grid_.Columns(dataCol);
  if (!field || field->ReadOnly() || (column && column->ReadOnly())) return;
  grid_.ToggleRecordSelection();
}

void TwwGridInput::mouseMove(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // A gesture whose button is no longer down lost the mouse: its release went
  // to another window.
  if (header_.gesture() != TwwGridState::Normal && !(event->buttons() & Qt::LeftButton)) {
    header_.cancel();
    updatePointer(pos);
    return;
  }
  if (header_.gesture() != TwwGridState::Normal) {
    header_.moveTo(pos);
    return;
  }
  updatePointer(pos);
}

void TwwGridInput::mouseRelease(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Read before releaseAt, which returns the header to Normal.
  const TwwGridState gesture = header_.gesture();
  header_.releaseAt(pos);
  if (gesture == TwwGridState::Resizing) updatePointer(pos);
}

void TwwGridInput::updatePointer(QPoint pos) {
  int col = -1;
  const bool sizing = header_.gesture() == TwwGridState::Resizing ||
                      (grid_.Options().testFlag(dgColumnResize) && grid_.Geometry().sizingColumnAt(pos, col));
  grid_.viewport()->setCursor(sizing ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TwwGridInput::wheel(QWheelEvent* event) {
  event->accept();
  if (!grid_.DataLink()->Active()) return;
  wheelRemainder_ += event->angleDelta().y();
  // Deltas add up across events, so two 60-unit steps make one record move; each 120 units away
  // from the user moves up one record, each 120 toward the user moves down one.
  while (wheelRemainder_ >= 120) {
    wheelRemainder_ -= 120;
    moveBy(-1);
  }
  while (wheelRemainder_ <= -120) {
    wheelRemainder_ += 120;
    moveBy(1);
  }
}

void TwwGridInput::keyPress(QKeyEvent* event) {
  // OnKeyDown sees every key, even while the link is inactive.
  if (grid_.OnKeyDown) grid_.OnKeyDown(event);
  event->accept();
  TwwGridDataLink* link = grid_.DataLink();
  if (!link->Active()) return;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down) {
    grid_.PaintInvalidNow();
    takeFocus();
  }
  const int visible = grid_.VisibleDataRows();
  const int position = link->ActiveRecord();
  const int windowSize = link->RecordCount();
  switch (key) {
    case Qt::Key_Up:
      // With Ctrl it moves by minus the active record's place in the link's window, onto the
      // window's first record.
      ctrl ? moveBy(-position) : moveBy(-1);
      break;
    case Qt::Key_Left:
      if (!ctrl) moveBy(-1);
      break;
    case Qt::Key_Down:
      // With Ctrl it moves onto the last record of the window.
      ctrl ? moveBy(windowSize - 1 - position) : moveBy(1);
      break;
    case Qt::Key_Right:
      if (ctrl)
        grid_.setLeftCol(0);
      else
        moveBy(1);
      break;
    case Qt::Key_PageUp:
      // Page keys move by the number of fully visible data rows.
      ctrl ? moveBy(-position) : moveBy(-visible);
      break;
    case Qt::Key_PageDown:
      ctrl ? moveBy(windowSize - 1 - position) : moveBy(visible);
      break;
    case Qt::Key_Home:
      // Home and End go to the data set's first and last records, not the window's.
      moveFirst();
      break;
    case Qt::Key_End:
      moveLast();
      break;
    case Qt::Key_Space:
      grid_.ToggleRecordSelection();
      break;
    default:
      // Escape, F2, Enter, Insert, Delete, Ctrl+Delete: nothing in a
      // read-only grid with row selection.
      break;
  }
}
