#pragma once
// The record grid's column header, as Qt's header view is a table view's: it
// owns the pixel width of every grid column, the look and the painting of the
// title row, and the two gestures of the title row, resizing a column by its
// border and dragging a title to another place. It reads titles and cell
// positions from the grid's public interface and reports a finished gesture
// through its signals; it holds no record set.
//
// User-interface thread only.
#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <vector>

#include "grid/Colors.h"
#include "grid/GridOptions.h"

class QPainter;
class QTimer;
class TwwCustomDBGrid;

// The gesture under way: none, resizing a column by its border in the title
// row, or dragging a title to another place.
enum class TwwGridState { Normal, Resizing, Dragging };

class TwwGridHeader : public QObject {
  Q_OBJECT

 public:
  // The header of `grid`, which outlives it and owns it.
  explicit TwwGridHeader(TwwCustomDBGrid* grid);

  // ---- Widths of the grid columns, the indicator column first when shown.
  int count() const { return static_cast<int>(widths_.size()); }
  // 0 for a column that does not exist.
  int width(int gridCol) const;
  // `count` columns, each `width` pixels wide.
  void reset(int count, int width);
  // A column that does not exist is left alone.
  void setWidth(int gridCol, int width);

  // ---- The title row's look: the font and its colour, the background, the
  // alignment of the titles and the lines of title text (with more than one,
  // "~" breaks a line).
  const QFont& font() const { return font_; }
  void setFont(const QFont& font) { font_ = font; }
  TColor fontColor() const { return fontColor_; }
  void setFontColor(TColor color) { fontColor_ = color; }
  TColor color() const { return color_; }
  void setColor(TColor color) { color_ = color; }
  TAlignment alignment() const { return alignment_; }
  void setAlignment(TAlignment alignment) { alignment_ = alignment; }
  int lines() const { return lines_; }
  void setLines(int lines) { lines_ = lines; }

  // Width a title needs: its widest line ("~" separates lines) and 4 pixels.
  int titleWidth(const QString& title) const;
  // The height of the title row with or without row lines.
  int rowHeight(bool rowLines) const;
  // Paints the title cell of grid column `gridCol` (the indicator column's
  // cell is the corner: its colour only) into `cell`.
  void paintTitle(QPainter& p, int gridCol, const QRect& cell) const;

  // ---- Gestures.
  TwwGridState gesture() const { return state_; }
  // A press on the right border of grid column `gridCol` at x `pressX`
  // starts resizing it.
  void startResize(int gridCol, int pressX);
  // A left press on the title of grid column `gridCol` may start a drag,
  // once the pointer moves far enough.
  void pressTitle(int gridCol, QPoint pos);
  // The pointer moved (its button still down) or was released.
  void moveTo(QPoint pos);
  void releaseAt(QPoint pos);
  // Ends a gesture without its result (the mouse was taken away).
  void cancel();
  // What lies over the picture while a gesture runs: the dotted sizing line
  // down to `bottom`, the dragged title and its drop markers.
  void paintOverlay(QPainter& p, int bottom) const;

 signals:
  // A resize ended with `gridCol` `width` pixels wide; the press was at x
  // `pressX`. Widths of one pixel or less end nothing.
  void columnResized(int gridCol, int width, int pressX);
  // A title was dropped: grid column `from` goes to the place of `to`.
  void columnDropped(int from, int to);

 private:
  QColor sys(TColor c) const;
  int dropTargetAt(int x) const;
  QRect dragImageRect() const;
  QPixmap titleImage(int gridCol, int width) const;
  void autoScroll();

  TwwCustomDBGrid* grid_;
  std::vector<int> widths_;
  QFont font_;
  TColor fontColor_ = clWindowText;
  TColor color_ = clBtnFace;
  TAlignment alignment_ = taLeftJustify;
  int lines_ = 1;

  TwwGridState state_ = TwwGridState::Normal;
  // Resizing: the grid column, the x of the dotted line, the offset between
  // the press and the column's right edge, the x of the press.
  int sizingCol_ = -1;
  int sizingX_ = -1;
  int sizingOffset_ = 0;
  int sizingPressX_ = 0;
  // Dragging: the source and target grid columns, the press point, whether
  // the pointer moved far enough to start, the image, where the pointer is,
  // its last x and the direction it last moved (-1 left, 1 right).
  int dragCol_ = -1;
  int dragTarget_ = -1;
  QPoint dragPress_;
  bool dragStarted_ = false;
  QPixmap dragImage_;
  QPoint dragPos_;
  int dragLastX_ = 0;
  int dragDir_ = 0;
  QTimer* dragTimer_ = nullptr;  // a child, made at the first drag
};
