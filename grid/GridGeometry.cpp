/*
 * Computes cell positions from the column widths, the row heights, the left column and the client
 * size, each method a pure function of these fields. Fixed columns are always laid out from x = 0,
 * and the scrolled part starts at leftCol, so columns between the fixed ones and leftCol take no
 * pixels.
 */
#include "grid/GridGeometry.h"

#include <algorithm>

int TwwGridGeometry::clampedLeftCol(int left) const {
  const int first = fixedCols();
  // The max keeps the range non-empty when only fixed columns exist, so clamp never gets a last
  // below its first.
  const int last = std::max(first, colCount() - 1);
  return std::clamp(left, first, last);
}

int TwwGridGeometry::colLeft(int c) const {
  if (c < 0 || c >= colCount()) return -1;
  int x = 0;
  for (int i = 0; i < fixedCols() && i < colCount(); ++i) {
    if (i == c) return x;
    x += colWidths[size_t(i)] + 1;
  }
  if (c < leftCol) return -1;
  // Each column adds its width plus its 1-pixel gap: with a 10-pixel indicator, leftCol 3 and c 5,
  // x = 11 + (w3 + 1) + (w4 + 1).
  for (int i = leftCol; i < c; ++i) x += colWidths[size_t(i)] + 1;
  return x;
}

int TwwGridGeometry::rowTop(int r) const {
  if (titles) {
    if (r == 0) return 0;
    return titleHeight + 1 + (r - 1) * (rowHeight + 1);
  }
  return r * (rowHeight + 1);
}

QRect TwwGridGeometry::cellRect(int c, int r) const {
  const int x = colLeft(c);
  if (x < 0) return QRect();
  return QRect(x, rowTop(r), colWidths[size_t(c)], rowHeightOf(r));
}

int TwwGridGeometry::visibleDataRows() const {
  const int first = firstDataY();
  if (rowHeight <= 0) return 1;
  // Row k ends (its bottom edge) at first + k * (H + 1) + H.
  const int fit = (clientHeight - first - rowHeight) / (rowHeight + 1) + 1;
  return std::max(1, clientHeight - first - rowHeight < 0 ? 1 : fit);
}

int TwwGridGeometry::lastVisibleCol() const {
  int last = std::max(0, std::min(leftCol, colCount()) - 1);
  for (int c = leftCol; c < colCount(); ++c) {
    const int x = colLeft(c);
    if (x >= clientWidth) break;
    last = c;
  }
  return last;
}

int TwwGridGeometry::lastFullyVisibleCol() const {
  int last = std::min(leftCol, colCount() - 1);
  for (int c = leftCol; c < colCount(); ++c) {
    if (colLeft(c) + colWidths[size_t(c)] > clientWidth) break;
    last = c;
  }
  return last;
}

bool TwwGridGeometry::lastColFullyVisible() const {
  const int last = colCount() - 1;
  if (last < leftCol) return true;
  return colLeft(last) + colWidths[size_t(last)] <= clientWidth;
}

int TwwGridGeometry::maxLeftCol() const {
  const int first = fixedCols();
  const int last = colCount() - 1;
  if (last < first) return first;
  int fixedWidth = 0;
  for (int i = 0; i < first; ++i) fixedWidth += colWidths[size_t(i)] + 1;
  // Walk left from the last column while the columns still fit.
  int used = fixedWidth + colWidths[size_t(last)];
  int left = last;
  // Example: client 200, fixed part 11, last three widths 80, 60, 50: used starts at 61 and
  // becomes 122 with the 60 column, while the 80 one would give 203, so the column of width 60 is
  // the answer.
  while (left > first && used + 1 + colWidths[size_t(left - 1)] <= clientWidth) {
    used += 1 + colWidths[size_t(left - 1)];
    --left;
  }
  return left;
}

bool TwwGridGeometry::cellAt(QPoint p, int dataRows, int& col, int& row) const {
  col = -1;
  row = -1;
  if (p.x() < 0 || p.y() < 0) return false;
  // Columns: the fixed part from 0, the rest from the left column on.
  int x = 0;
  for (int c = 0; c < fixedCols() && c < colCount(); ++c) {
    const int end = x + colWidths[size_t(c)];  // the gap after the cell is its own
    if (p.x() <= end) {
      col = c;
      break;
    }
    x = end + 1;
  }
  if (col < 0) {
    for (int c = leftCol; c < colCount(); ++c) {
      const int end = x + colWidths[size_t(c)];
      if (p.x() <= end) {
        col = c;
        break;
      }
      x = end + 1;
    }
  }
  const int rows = fixedRows() + std::max(0, dataRows);
  for (int r = 0; r < rows; ++r) {
    if (p.y() <= rowTop(r) + rowHeightOf(r)) {
      row = r;
      break;
    }
  }
  if (col < 0 || row < 0) {
    col = row = -1;
    return false;
  }
  return true;
}

bool TwwGridGeometry::sizingColumnAt(QPoint p, int& col) const {
  col = -1;
  if (!titles || p.y() < 0 || p.y() > titleHeight) return false;
  for (int c = std::max(leftCol, fixedCols()); c < colCount(); ++c) {
    const int edge = colLeft(c) + colWidths[size_t(c)];
    // Borders past the client width cannot be grabbed, and later columns lie further right, so the
    // scan stops at the first such border.
    if (edge - 3 > clientWidth) break;
    if (p.x() >= edge - 3 && p.x() <= edge + 4) {
      col = c;
      return true;
    }
  }
  return false;
}
