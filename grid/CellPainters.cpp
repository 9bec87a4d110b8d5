/*
 * Turns a cell rectangle and its state into pixels for the grid's text, check box and indicator
 * cells. drawCellText works out a text rectangle inside the cell, optionally fills the cell, then
 * elides or wraps the text and draws it clipped. The text and check box painters choose plain or
 * highlight colours from the state, draw their content, and then draw the row lines over it. The
 * indicator painter fills past the cell's edges and draws one of three 6 x 11 glyphs pixel by
 * pixel in the icon colour.
 */
#include "grid/CellPainters.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace {

// The indicator glyphs, 6 x 11, "#" for the pixels drawn in the icon colour.
const char* const kArrowGlyph[11] = {"#.....", "##....", "###...", "####..", "#####.", "######",
                                     "#####.", "####..", "###...", "##....", "#....."};
const char* const kEditGlyph[11] = {"##.##.", "..##..", "..##..", "..##..", "..##..", "..##..",
                                    "..##..", "..##..", "..##..", "..##..", "##.##."};
const char* const kInsertGlyph[11] = {"......", "......", "......", "..##..", "#.##.#", ".####.",
                                      ".####.", "#.##.#", "..##..", "......", "......"};

// Each row string must hold at least 6 characters, and the array must hold 11 rows; every '#'
// becomes one 1 x 1 rectangle at (x + column, y + row).
void drawGlyph(QPainter& p, const char* const rows[11], int x, int y, const QColor& color) {
  for (int r = 0; r < 11; ++r)
    for (int c = 0; c < 6; ++c)
      if (rows[r][c] == '#') p.fillRect(x + c, y + r, 1, 1, color);
}

// A 1-pixel line that leaves out its end point, as the platform draws them.
void hline(QPainter& p, int x1, int x2, int y, const QColor& c) {
  // Fills x1 up to x2 - 1; for x1 10 and x2 50 that is 40 pixels. x2 <= x1 draws nothing.
  if (x2 > x1) p.fillRect(x1, y, x2 - x1, 1, c);
}

}  // namespace

void drawCellText(QPainter& p, const QRect& cell, int dx, int dy, int alignment, const QString& text, bool fill,
                  const QColor& background, bool wordBreak, bool ellipsis, bool mnemonic) {
  const int left = cell.x(), top = cell.y();
  const int rightEdge = cell.x() + cell.width(), bottomEdge = cell.y() + cell.height();
  QRect tr;
  const Qt::Alignment h = Qt::Alignment(alignment) & Qt::AlignHorizontal_Mask;
  // The QPoint corners are inclusive, so for a cell at x 0 and width 100 the right-aligned
  // rectangle ends at 97, leaving pixels 98 and 99 free. The bottom corner leaves the cell's last
  // pixel row free. Centred text ignores dx except as a switch: dx 3 or more starts it at left +
  // 2, otherwise it starts at left.
  if (h & Qt::AlignRight)
    tr = QRect(QPoint(left + dx, top + dy), QPoint(rightEdge - 2 - 1, bottomEdge - 1 - 1));
  else if (h & Qt::AlignHCenter)
    tr = QRect(QPoint(dx >= 3 ? left + 2 : left, top + dy), QPoint(rightEdge - 1, bottomEdge - 1 - 1));
  else
    tr = QRect(QPoint(left + dx, top + dy), QPoint(rightEdge - 1, bottomEdge - 1 - 1));
  // The fill comes before the early return, so a cell with empty text is still filled.
  if (fill) p.fillRect(cell, background);
  if (tr.width() <= 0 || tr.height() <= 0 || text.isEmpty()) return;

  const QFontMetrics fm(p.font());
  int flags = int(h) | Qt::AlignTop | Qt::TextExpandTabs;
  if (mnemonic) flags |= Qt::TextShowMnemonic;
  QString shown = text;
  // Word breaks only where the rectangle holds more than one line.
  const bool multiLine = wordBreak && fm.height() + 2 * 1 + 3 < tr.height();
  // Ellipsis wins over word wrap, and the text is only cut when its width exceeds the rectangle.
  if (ellipsis) {
    if (fm.horizontalAdvance(shown) > tr.width())
      shown = fm.elidedText(shown, Qt::ElideRight, tr.width(), mnemonic ? Qt::TextShowMnemonic : 0);
  } else if (multiLine) {
    flags |= Qt::TextWordWrap;
  }
  // The save and restore keep the clip from limiting the row lines drawn after this call.
  p.save();
  p.setClipRect(tr);
  p.drawText(tr, flags, shown);
  p.restore();
}

void TwwRowLines::draw(QPainter& p, const QRect& cell, bool whiteBackground, bool currentFocused) const {
  if (!shown) return;
  const int right = cell.x() + cell.width();
  const int bottom = cell.y() + cell.height();
  if (flat || whiteBackground) {
    // bottom is cell.y() + height, the first pixel row below the cell, not the cell's own last
    // row.
    hline(p, cell.x(), right, bottom, data);
  } else {
    hline(p, cell.x(), right, bottom, shadow);
    if (!currentFocused) hline(p, cell.x(), right, cell.y(), light);
  }
}

void TwwTextCellPainter::paint(QPainter& p, const QRect& cell, const QString& value, int alignment,
                               TwwCellState state) const {
  // A plain cell passes fill = false, so it is not filled and keeps whatever lies under it. The
  // chosen colour still decides the white-background line style.
  const QColor& background = state.highlighted ? look_.colors.highlight : look_.colors.background;
  p.setFont(look_.font);
  p.setPen(state.highlighted ? look_.colors.highlightText : look_.colors.text);
  drawCellText(p, cell, 2, look_.top, alignment, value, state.highlighted, background, look_.wordWrap,
               look_.ellipsis, false);
  // rgb() compares as opaque colours, so only pure white (255, 255, 255) counts as a white
  // background.
  look_.lines.draw(p, cell, background.rgb() == qRgb(255, 255, 255), state.currentFocused);
}

void TwwCheckBoxCellPainter::paint(QPainter& p, const QRect& cell, bool checked, bool enabled,
                                   TwwCellState state) const {
  // The plain background is always filled, and the highlight is painted over it only for the
  // current cell.
  p.fillRect(cell, look_.colors.background);
  const QColor& background = state.highlighted ? look_.colors.highlight : look_.colors.background;
  if (state.highlighted) p.fillRect(cell, background);
  // This equals x + (width - 10) / 2. For x 0 and width 30 it gives 10, so the 13 x 13 box spans 9
  // to 21.
  const int bx = (cell.x() + cell.x() + cell.width() - 10) / 2;
  const int by = (cell.y() + cell.y() + cell.height() - 10) / 2;
  QStyleOptionButton box;
  box.rect = QRect(bx - 1, by - 1, 13, 13);
  // look_.widget must be non-null here, since both its palette and its style are used.
  box.palette = look_.widget->palette();
  box.state = checked ? QStyle::State_On : QStyle::State_Off;
  if (enabled) box.state |= QStyle::State_Enabled;
  p.save();
  p.setClipRect(cell);
  look_.widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p, look_.widget);
  p.restore();
  look_.lines.draw(p, cell, background.rgb() == qRgb(255, 255, 255), state.currentFocused);
}

void TwwIndicatorPainter::paint(QPainter& p, const QRect& cell, Glyph glyph) const {
  // Covers one pixel column left of the cell and one pixel row above and below it, the places
  // where neighbouring lines fall. Glyph::None returns after this fill.
  p.fillRect(QRect(cell.x() - 1, cell.y() - 1, cell.width() + 1, cell.height() + 2), look_.background);
  const char* const* rows = nullptr;
  switch (glyph) {
    case Glyph::None: return;
    case Glyph::Arrow: rows = kArrowGlyph; break;
    case Glyph::Edit: rows = kEditGlyph; break;
    case Glyph::Insert: rows = kInsertGlyph; break;
  }
  // For a cell at x 0 and width 12 the glyph starts at 4, one pixel right of the centre. The
  // vertical centring uses rowHeight, not the cell's own height; a row height of 19 puts the glyph
  // 4 pixels below the top.
  const int x = (cell.x() + cell.width() - 6) / 2 + 1;
  const int y = cell.y() + (look_.rowHeight - 11) / 2;
  drawGlyph(p, rows, x, y, look_.icon);
}
