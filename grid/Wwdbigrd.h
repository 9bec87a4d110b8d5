#pragma once
// The record grid: shows the records of one record set as rows and some of its
// fields as columns, lets the user mark records, paints itself through an
// off-screen image and takes mouse, wheel and keys. Everything here runs on
// the user-interface thread.
//
// The class is the grid's public face. Behind it, objects that own their
// state do the jobs, as in Qt's item views: the column header (GridHeader:
// widths, the title row, resizing and dragging columns), the marks
// (GridMarks: the marked records and each row's mark, with one notice when
// they change), the cell painters (CellPainters: one per kind of cell) and
// the input (GridInput: mouse, wheel and keys turned into the grid's
// operations). The grid itself keeps the settings (Wwdbigrd.cpp), lays out
// the columns (GridColumns.cpp), paints and scrolls the rows (GridPaint.cpp),
// runs the scroll bars and routes the widget's events (GridView.cpp) and
// carries out the marking operations (GridSelection.cpp).
#include <QAbstractScrollArea>
#include <QFont>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "grid/CellPainters.h"
#include "grid/Colors.h"
#include "grid/GridColumns.h"
#include "grid/GridDataLink.h"
#include "grid/GridGeometry.h"
#include "grid/GridHeader.h"
#include "grid/GridInput.h"
#include "grid/GridMarks.h"
#include "grid/GridOptions.h"
#include "grid/GridPaint.h"
#include "grid/SelectedList.h"

namespace data {
class TDataSet;
class TDataSource;
class TField;
}  // namespace data

using TwwSelectRecordEvent = std::function<void(TwwCustomDBGrid* Grid, bool Selecting, bool& Accept)>;
using TwwSelectAllRecordEvent = std::function<void(TwwCustomDBGrid* Grid, bool Selecting, bool& Accept)>;
using TwwColumnMovedEvent = std::function<void(TwwCustomDBGrid* Grid, int FromIndex, int ToIndex)>;

class TwwCustomDBGrid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TwwCustomDBGrid(QWidget* parent = nullptr);
  ~TwwCustomDBGrid() override;

  // Column-definition lines, one per data column, in display order. Assigning
  // replaces all lines; they take effect at the next layout rebuild.
  const QStringList& Selected() const { return selected_; }
  void setSelected(const QStringList& lines);
  // Control-type lines ("field;kind;parameters").
  const QStringList& ControlType() const { return controlType_; }
  void setControlType(const QStringList& lines);

  TwwDBGridOptions Options() const { return options_; }
  void setOptions(TwwDBGridOptions options);
  TwwDBGridKeyOptions KeyOptions() const { return keyOptions_; }
  void setKeyOptions(TwwDBGridKeyOptions options) { keyOptions_ = options; }
  bool UseTFields() const { return useTFields_; }
  void setUseTFields(bool on);
  bool ControlInfoInDataset() const { return controlInfoInDataset_; }
  void setControlInfoInDataset(bool on) { controlInfoInDataset_ = on; }
  bool EditCalculated() const { return editCalculated_; }
  void setEditCalculated(bool on) { editCalculated_ = on; }
  int FixedCols() const { return fixedCols_; }
  void setFixedCols(int count);
  bool ReadOnly() const { return readOnly_; }
  void setReadOnly(bool on) { readOnly_ = on; }
  // A value of 0 or less is stored as 100.
  int RowHeightPercent() const { return rowHeightPercent_; }
  void setRowHeightPercent(int percent);

  // The cell font is the widget's own font; its colour is kept beside it.
  QFont Font() const { return font(); }
  TColor FontColor() const { return fontColor_; }
  void setFontColor(TColor color);
  QFont TitleFont() const { return header_->font(); }
  void setTitleFont(const QFont& font);
  TColor TitleFontColor() const { return header_->fontColor(); }
  void setTitleFontColor(TColor color);
  TColor TitleColor() const { return header_->color(); }
  void setTitleColor(TColor color);
  TAlignment TitleAlignment() const { return header_->alignment(); }
  void setTitleAlignment(TAlignment alignment);
  // Values below 1 are ignored.
  int TitleLines() const { return header_->lines(); }
  void setTitleLines(int lines);
  bool TitleButtons() const { return titleButtons_; }
  void setTitleButtons(bool on) { titleButtons_ = on; }
  TMemoAttributes MemoAttributes() const { return memoAttributes_; }
  void setMemoAttributes(TMemoAttributes attributes) { memoAttributes_ = attributes; }

  TwwIniAttributes& IniAttributes() { return iniAttributes_; }
  const TwwIniAttributes& IniAttributes() const { return iniAttributes_; }

  TColor Color() const { return color_; }
  void setColor(TColor color);
  TwwGridLineStyle LineStyle() const { return lineStyle_; }
  void setLineStyle(TwwGridLineStyle style);
  TwwGridLineColors& LineColors() { return lineColors_; }
  const TwwGridLineColors& LineColors() const { return lineColors_; }
  TwwPadColumnStyle PadColumnStyle() const { return padColumnStyle_; }
  void setPadColumnStyle(TwwPadColumnStyle style);
  TwwIndicatorColor IndicatorColor() const { return indicatorColor_; }
  // icYellow also sets the icon colour to yellow, icBlack to black.
  void setIndicatorColor(TwwIndicatorColor color);
  TColor IndicatorIconColor() const { return indicatorIconColor_; }
  void setIndicatorIconColor(TColor color);
  TwwGridPaintOptions& PaintOptions() { return paintOptions_; }
  const TwwGridPaintOptions& PaintOptions() const { return paintOptions_; }
  bool DefaultDrawing() const { return defaultDrawing_; }
  void setDefaultDrawing(bool on) { defaultDrawing_ = on; }
  bool HideAllLines() const { return hideAllLines_; }
  void setHideAllLines(bool on);
  bool ShowVertScrollBar() const { return showVertScrollBar_; }
  void setShowVertScrollBar(bool on);
  bool ShowHorzScrollBar() const { return showHorzScrollBar_; }
  void setShowHorzScrollBar(bool on);

  // The definition line of `fieldName`: the first line whose field name part
  // equals it, ignoring the case of ASCII letters. False when there is none.
  bool DefinitionOf(const QString& fieldName, TwwColumnDefinition& out) const;

  // Text of the field shown in data column `dataCol` for the current record;
  // the empty text for a column without a field.
  virtual QString GetColumnDisplayText(int dataCol) const;

  // Rebuilds the column layout from the settings and the record set: the
  // field map, the column objects, the column count, widths and tab stops, the
  // row heights and the control cache. A call made while a rebuild runs returns
  // at once; a width part that is not an integer stops the rebuild at its line
  // with "'<text>' is not a valid integer value".
  void RebuildColumnLayout();

  // ---- Data binding
  data::TDataSource* DataSource() const { return dataLink_->DataSource(); }
  // Replacing the data source rebuilds the layout.
  void setDataSource(data::TDataSource* source);
  // The record set of the data source; null when there is none.
  data::TDataSet* DataSet() const { return dataLink_->DataSet(); }
  // The link's window of records (BufferCount) is what the grid shows: it
  // holds as many records as there are visible data rows once the grid is on
  // screen.
  TwwGridDataLink* DataLink() const { return dataLink_.get(); }

  // ---- Columns (data column i is grid column i + IndicatorOffset())
  int IndicatorOffset() const { return options_.testFlag(dgIndicator) ? 1 : 0; }
  // The field of data column `dataCol`; null when the column is not mapped.
  data::TField* ColumnField(int dataCol) const { return dataLink_->Field(dataCol); }
  // The data column that shows the field of that name (ignoring the case of
  // ASCII letters); -1 when none does.
  int DataColumnOfField(const QString& fieldName) const;
  // The column objects, one per mapped field, in data-column order.
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TwwColumn* Columns(int dataCol) const;
  // The column object of a field name, ignoring the case of ASCII letters; the
  // default column (without a field name) when none matches.
  TwwColumn* ColumnByName(const QString& fieldName) const;
  // The title shown above data column `dataCol` ("~" starts a new line).
  QString ColumnTitle(int dataCol) const;
  // Moves a data column's definition line from data position `from` to `to`,
  // rebuilds the layout and calls OnColumnMoved.
  void MoveColumn(int from, int to);
  TwwColumnMovedEvent OnColumnMoved;

  // Grid columns (the indicator column included), their pixel widths and tab stops.
  int ColCount() const { return header_->count(); }
  int ColWidths(int gridCol) const { return header_->width(gridCol); }
  bool TabStops(int gridCol) const;
  // Sets a grid column's width as the user's drag does: outside a layout
  // rebuild and with the record set open, the widths are written back into the
  // definition lines (rounded to whole characters) and the layout is rebuilt.
  void setColWidth(int gridCol, int width);
  // The current grid column; a rebuild moves it off the indicator column.
  int Col() const { return col_; }
  void setCol(int gridCol) { col_ = gridCol; }

  // ---- Control types and check boxes
  // The kind and parameters of the last control-type line naming the field
  // exactly; both empty when none does.
  TwwControlType FindControlType(const QString& fieldName) const;
  // The control cache, one entry per grid column.
  const TwwCacheColInfoItem* ControlCache(int gridCol) const;
  // For a data cell (grid column and grid row): the values of the first
  // "CheckBox" line of the column's field.
  TwwCheckBoxValues GetCheckBoxValues(int gridCol, int gridRow) const;
  // A data column whose control is "CheckBox" and whose field is a calculated
  // field named "selected" in any letter case: its box shows the record's mark.
  bool IsSelectionColumn(int dataCol) const;
  // Whether the check box of data column `dataCol` is ticked in visible data
  // row `row`: for a selection column the row's state in the row-state list,
  // else whether the display text equals the checked value (ignoring the case
  // of ASCII letters). False for a column without a "CheckBox" control.
  bool CheckBoxChecked(int dataCol, int row);

  // ---- Marked records (the selected list). Every change of a record's mark
  // repaints its row and is announced to assistive technology.
  const TwwSelectedList& SelectedList() const;
  // The marks themselves, which the accessible table reads.
  const TwwGridMarks& Marks() const { return *marks_; }
  bool IsRecordSelected() const;
  void SelectRecord();
  void UnselectRecord();
  void SelectAllRecords();
  virtual void UnselectAllRecords();
  void ToggleRecordSelection();
  TwwSelectRecordEvent OnMultiSelectRecord;
  TwwSelectAllRecordEvent OnMultiSelectAllRecords;
  // Rebuilds the row states: one per record of the link's window, true when
  // that row's record is marked.
  void RefreshRowStates();
  // The state of data row `row` (0-based) at the last RefreshRowStates; a row
  // outside the window is not marked.
  bool RowSelected(int row) const;

  // ---- Geometry
  // Heights set by the layout rebuild: the data row height H and the title
  // row height Ht; and the indicator column's width.
  int DataRowHeight() const { return rowHeight_; }
  int TitleRowHeight() const { return titleRowHeight_; }
  int IndicatorWidth() const { return indicatorWidth_; }
  // The geometry of the cells as they are laid out now.
  TwwGridGeometry Geometry() const;
  // Data rows fully visible in the client area now (at least one): the
  // number of records the grid asks its data link for.
  int VisibleDataRows() const;
  // The data rows the grid has: one per record of the link's window, at
  // least one, never more than the visible ones.
  int DataRowCount() const;
  // Grid column of the left-most data column shown; kept within the data
  // columns and never right of the left column at which the last column is
  // fully visible.
  int LeftCol() const { return IndicatorOffset() + leftCol_; }
  void setLeftCol(int col);
  // Grid row of the current record (the title row coming first); -1 when the
  // data link is not active.
  int CurrentGridRow() const;

  // ---- Repaint requests; they only mark areas invalid.
  void InvalidateGrid();
  // Every cell of one grid row, the indicator cell included.
  void InvalidateRow(int gridRow);
  void InvalidateCell(int gridCol, int gridRow);
  // Paints whatever is invalid now.
  void PaintInvalidNow();

  // ---- Input. Optional events (none of the program's grids sets them).
  std::function<void(QMouseEvent*)> OnMouseDown;
  std::function<void()> OnDblClick;
  std::function<void(QKeyEvent*)> OnKeyDown;
  std::function<void(int gridCol)> OnColWidthChanged;

  // ---- Notices from the data link
  virtual void LinkActiveChanged();
  virtual void LinkDataChanged();
  virtual void LinkScrolled(int distance);
  virtual void LinkLayoutChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TwwGridPeer;

  // The vertical bar's values as the grid keeps them (minimum, maximum, page,
  // position, counted the platform's way: the last position is maximum -
  // page + 1) and the horizontal bar's (range 0..127, or 0..0 when hidden).
  struct ScrollValues {
    int min = 0, max = 0, page = 0, pos = 0;
    friend bool operator==(const ScrollValues&, const ScrollValues&) = default;
  };

  // Columns (GridColumns.cpp).
  void BuildFieldMap();
  void SetColumnWidthsAndTabStops();
  void SetRowHeights();
  void RebuildControlCache();
  void WriteBackWidths();
  // A column with a "CheckBox" control and a field (grid column).
  bool isCheckBoxColumn(int gridCol) const;
  // The read-only flag of data column `dataCol`'s definition line.
  bool definitionReadOnly(int dataCol) const;
  // Horizontal alignment of a data column's texts: its field's alignment.
  int cellAlignment(int dataCol) const;

  // Selection (GridSelection.cpp).
  bool FireSelectRecord(bool selecting);
  bool FireSelectAll(bool selecting);
  // The marks' notice: the rows on screen among them are repainted and
  // assistive technology is told.
  void marksChanged(long long firstRow, int count);

  // Painting (GridPaint.cpp).
  void paintGrid(QPainter& p, const QRegion& region);
  void drawIndicatorCell(QPainter& p, int row, const QRect& r);
  void drawDataCell(QPainter& p, int col, int row, const QRect& r, bool currentCell);
  void drawCheckBoxCell(QPainter& p, int col, int row, const QRect& r, bool currentCell);
  void drawGridLines(QPainter& p);
  // Gives the cell painters the grid's look as it is now.
  void preparePainters();
  TwwCellState cellState(int gridRow, bool currentCell) const;
  bool dataLinesFlat() const;
  QColor sys(TColor c) const;
  long long topRecordPosition() const;
  // Moves the pixels of `area` of the off-screen image as the window's move.
  void scrollImage(const QRect& area, int dy);
  void UpdateScrollBars();
  // After a layout rebuild: the left column kept in range, the bars updated.
  void LayoutRebuilt();

  // The scroll area (GridView.cpp).
  void connectScrollBars();
  void verticalAction(int action);
  void verticalThumbReleased(int position);
  void horizontalAction(int action);
  void horizontalThumbReleased(int position);
  // A resize of the header ended: the width is written back and the
  // columns laid out anew.
  void columnResized(int gridCol, int width, int pressX);

  std::unique_ptr<TwwGridDataLink> dataLink_;
  std::vector<std::unique_ptr<TwwColumn>> columns_;
  std::unique_ptr<TwwColumn> defaultColumn_;
  std::vector<bool> tabStops_;
  std::vector<TwwCacheColInfoItem> controlCache_;
  int col_ = 0;
  int leftCol_ = 0;  // the left column as a data column
  int rowHeight_ = 0;
  int titleRowHeight_ = 0;
  int indicatorWidth_ = 0;
  bool rebuilding_ = false;
  TwwGridMarks* marks_;  // a child object
  bool focusFlag_ = false;
  ScrollValues vert_, horz_;
  bool syncingBars_ = false;
  TwwGridPaintState paint_;
  TwwTextCellPainter textPainter_;
  TwwCheckBoxCellPainter checkBoxPainter_;
  TwwIndicatorPainter indicatorPainter_;
  TwwGridHeader* header_;  // a child object
  std::unique_ptr<TwwGridInput> input_;

  QStringList selected_;
  QStringList controlType_;
  TwwDBGridOptions options_;
  TwwDBGridKeyOptions keyOptions_ = dgAllowDelete | dgAllowInsert;
  bool useTFields_ = true;
  bool controlInfoInDataset_ = true;
  bool editCalculated_ = false;
  int fixedCols_ = 0;
  bool readOnly_ = false;
  int rowHeightPercent_ = 100;
  TColor fontColor_ = clWindowText;
  bool titleButtons_ = false;
  TMemoAttributes memoAttributes_ = mSizeable | mWordWrap;
  TwwIniAttributes iniAttributes_;
  TColor color_ = clWindow;
  TwwGridLineStyle lineStyle_ = glsDynamic;
  TwwGridLineColors lineColors_;
  TwwPadColumnStyle padColumnStyle_ = pcsPadHeaderAndData;
  TwwIndicatorColor indicatorColor_ = icBlack;
  TColor indicatorIconColor_ = clBlack;
  TwwGridPaintOptions paintOptions_;
  bool defaultDrawing_ = true;
  bool hideAllLines_ = false;
  bool showVertScrollBar_ = true;
  bool showHorzScrollBar_ = true;
};
