#pragma once
// Where the cells of a record grid lie in its client area. Pure arithmetic on
// the column widths, the row heights and the client size: no widget, no
// record set, so painting, input and the tests all share one answer.
//
// Grid columns: with an indicator column it is column 0 (never scrolls) and
// data column i is grid column i + 1. Grid rows: with titles row 0 is the
// title row and data row k (the k-th record of the link's window, from 0) is
// grid row k + 1. Every column and every row is followed by a 1-pixel gap,
// which belongs to the cell before it.
#include <QPoint>
#include <QRect>
#include <vector>

struct TwwGridGeometry {
  int clientWidth = 0;
  int clientHeight = 0;
  bool titles = true;
  bool indicator = true;
  int titleHeight = 0;  // Ht
  int rowHeight = 0;    // H
  // Pixel widths of the grid columns, the indicator column first when shown.
  std::vector<int> colWidths;
  int leftCol = 1;  // grid column of the left-most data column shown

  int fixedCols() const { return indicator ? 1 : 0; }
  int fixedRows() const { return titles ? 1 : 0; }
  int colCount() const { return int(colWidths.size()); }
  // Left column kept between the first data column and the last one.
  int clampedLeftCol(int left) const;

  // First pixel column of grid column c; a hidden column (left of the left
  // column) has none and answers -1. Columns right of the client area still
  // answer their position.
  int colLeft(int c) const;
  // First pixel row of grid row r (title row 0 at y = 0).
  int rowTop(int r) const;
  int rowHeightOf(int r) const { return (titles && r == 0) ? titleHeight : rowHeight; }
  int firstDataY() const { return titles ? titleHeight + 1 : 0; }

  // The cell's own pixels (x, y, w, h); its right edge x + w and bottom edge
  // y + h are the gap after it. Empty for a hidden column.
  QRect cellRect(int c, int r) const;

  // Data rows from the first down to the last fully visible one (the bottom
  // edge within the client height); always at least one.
  int visibleDataRows() const;
  // The last grid column that shows at least partly, and the last fully
  // visible one (its right edge within the client width; at least the left
  // column).
  int lastVisibleCol() const;
  int lastFullyVisibleCol() const;
  bool lastColFullyVisible() const;
  // Lmax: the left column at which the last grid column is just fully
  // visible (never left of the first data column).
  int maxLeftCol() const;

  // The cell that owns point p (its pixels and the gap after them); false when
  // the point lies beyond the last column or the last of `dataRows` rows.
  bool cellAt(QPoint p, int dataRows, int& col, int& row) const;
  // A point of the title row within 3 pixels left to 4 pixels right of the
  // right edge of a data column shown: that column (the indicator column
  // cannot be resized).
  bool sizingColumnAt(QPoint p, int& col) const;
};
