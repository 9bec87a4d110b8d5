#pragma once
// The record grid's input, as a table view routes its events: mouse presses,
// double clicks, moves and releases, the wheel and the keys, each turned into
// the grid's operations (move the current record, toggle its mark, scroll
// sideways) or handed to the column header for its gestures. It keeps only
// what lies between two events: the wheel's rotation short of a notch.
//
// User-interface thread only.
#include <QPoint>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class TwwCustomDBGrid;
class TwwGridHeader;

class TwwGridInput {
 public:
  // `grid` and its `header` outlive the input.
  TwwGridInput(TwwCustomDBGrid& grid, TwwGridHeader& header);

  void mousePress(QMouseEvent* event);
  void mouseDoubleClick(QMouseEvent* event);
  void mouseMove(QMouseEvent* event);
  void mouseRelease(QMouseEvent* event);
  void wheel(QWheelEvent* event);
  void keyPress(QKeyEvent* event);

  // Gives the grid the keyboard focus as a click does; false when it cannot
  // have it (disabled, no focus policy, or another widget kept it).
  bool takeFocus();
  // Moves the current record; nothing without a record set.
  void moveBy(int distance);
  void moveFirst();
  void moveLast();

 private:
  // The pointer's shape: the sizing arrows over a column border of the title
  // row and while a column is resized.
  void updatePointer(QPoint pos);

  TwwCustomDBGrid& grid_;
  TwwGridHeader& header_;
  // Wheel rotation not yet a whole notch.
  int wheelRemainder_ = 0;
};
