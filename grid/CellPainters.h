#pragma once
// The painters of the record grid's cells, one per kind of cell, as a
// delegate paints one cell of a Qt item view: each is told its look once
// (colours, font, lines) and then paints a cell from its value and state. A
// painter touches no record set and no grid; what the cell shows is found
// by whoever calls it.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

// Draws `text` in `cell` the way the grid writes its texts: `dx`, `dy` from
// the cell's top left (right-aligned text keeps 2 pixels from the right
// edge, centred text starts at most 2 pixels in), clipped to the text
// rectangle; wrapped at word breaks when `wordBreak` and more than one line
// fits, or cut with "..." when `ellipsis`. With `fill` the cell is filled
// with `background` first. An empty text or text rectangle draws no text.
void drawCellText(QPainter& p, const QRect& cell, int dx, int dy, int alignment, const QString& text,
                  bool fill, const QColor& background, bool wordBreak, bool ellipsis, bool mnemonic);

// The line under a data cell, drawn alike by every data cell painter.
struct TwwRowLines {
  bool shown = true;
  // A single line in `data` under the cell; else `shadow` under it and,
  // unless it lies in the current row of a focused grid, `light` over it.
  bool flat = true;
  QColor data, shadow, light;

  // A cell on a white background always gets the single line.
  void draw(QPainter& p, const QRect& cell, bool whiteBackground, bool currentFocused) const;
};

// What a data cell painter is told of one cell besides its value.
struct TwwCellState {
  bool highlighted = false;     // drawn as the grid's current cell
  bool currentFocused = false;  // in the current row of a grid that has the focus
};

// The colours of data cells, plain and highlighted.
struct TwwCellColors {
  QColor background, text, highlight, highlightText;
};

// A cell that shows its field's display text.
class TwwTextCellPainter {
 public:
  struct Look {
    TwwCellColors colors;
    QFont font;
    TwwRowLines lines;
    int top = 2;  // the text's distance from the cell's top
    bool wordWrap = false;
    bool ellipsis = false;
  };
  void setLook(const Look& look) { look_ = look; }

  void paint(QPainter& p, const QRect& cell, const QString& value, int alignment, TwwCellState state) const;

 private:
  Look look_;
};

// A cell with a "CheckBox" control: the platform's check box, centred.
class TwwCheckBoxCellPainter {
 public:
  struct Look {
    TwwCellColors colors;
    TwwRowLines lines;
    // The widget whose style and palette draw the box; set before painting.
    const QWidget* widget = nullptr;
  };
  void setLook(const Look& look) { look_ = look; }

  // `enabled`: the box can be changed (its column is not read-only).
  void paint(QPainter& p, const QRect& cell, bool checked, bool enabled, TwwCellState state) const;

 private:
  Look look_;
};

// A cell of the indicator column: the title colour and, in the current row,
// a glyph for the record set's mode.
class TwwIndicatorPainter {
 public:
  enum class Glyph { None, Arrow, Edit, Insert };

  struct Look {
    QColor background;
    QColor icon;
    int rowHeight = 0;  // the glyph is centred on the data row's height
  };
  void setLook(const Look& look) { look_ = look; }

  void paint(QPainter& p, const QRect& cell, Glyph glyph) const;

 private:
  Look look_;
};
