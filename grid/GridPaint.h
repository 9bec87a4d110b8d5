#pragma once
// What a record grid's painting keeps from one paint to the next.
#include <QImage>

struct TwwGridPaintState {
  // The picture the window shows: only the invalid area is drawn anew, and a
  // record scroll moves its pixels as it moves the window's.
  QImage offscreen;
  // Grid row in which the arrow was last drawn, and the row last painted as
  // the current row; -1 for none.
  int arrowRow = -1;
  int currentRow = -1;
  // Result position (0-based) of the record in the top data row at the last
  // paint or notice, -1 when unknown: a scroll notice moves the pixels by the
  // distance the grid's own rows moved.
  long long topRecord = -1;
  // A cell is being drawn; a paint requested meanwhile returns at once.
  bool drawingCell = false;
};
