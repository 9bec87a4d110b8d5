#pragma once
// What a record grid's mouse handling keeps while a gesture runs.
#include <QPixmap>
#include <QPoint>

class QTimer;

// The gesture under way: none, resizing a column by its border in the title
// row, or dragging a title to another place.
enum class TwwGridState { Normal, Resizing, Dragging };

struct TwwGridInputState {
  TwwGridState state = TwwGridState::Normal;
  // Wheel rotation not yet a whole notch.
  int wheelRemainder = 0;

  // Resizing: the grid column, the x of the dotted line, the offset between
  // the press and the column's right edge, the x of the press.
  int sizingCol = -1;
  int sizingX = -1;
  int sizingOffset = 0;
  int sizingPressX = 0;

  // Dragging: the source and target grid columns, the press point, whether
  // the pointer moved far enough to start, the image, where the pointer is,
  // its last x and the direction it last moved (-1 left, 1 right).
  int dragCol = -1;
  int dragTarget = -1;
  QPoint dragPress;
  bool dragStarted = false;
  QPixmap dragImage;
  QPoint dragPos;
  int dragLastX = 0;
  int dragDir = 0;
  QTimer* dragTimer = nullptr;  // owned by the grid, made at the first drag
};
