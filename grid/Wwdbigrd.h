#pragma once
// The base of the record grid: the settings a grid is configured with, its
// column objects and its layout-persistence settings. Everything here runs on
// the user-interface thread.
#include <QAbstractScrollArea>
#include <QFlags>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "grid/Colors.h"
#include "grid/GridGeometry.h"

#include <QImage>
#include <QPixmap>
#include <QRegion>

class QTimer;
#include "grid/GridDataLink.h"
#include "grid/SelectedList.h"

namespace data {
class TDataSet;
class TDataSource;
class TField;
}  // namespace data

enum TwwDBGridOption : unsigned {
  dgEditing = 1u << 0,
  dgAlwaysShowEditor = 1u << 1,
  dgTitles = 1u << 2,
  dgIndicator = 1u << 3,
  dgColumnResize = 1u << 4,
  dgColLines = 1u << 5,
  dgRowLines = 1u << 6,
  dgTabs = 1u << 7,
  dgRowSelect = 1u << 8,
  dgAlwaysShowSelection = 1u << 9,
  dgConfirmDelete = 1u << 10,
  dgCancelOnExit = 1u << 11,
  dgMultiSelect = 1u << 12,
  dgWordWrap = 1u << 13,
  dgPerfectRowFit = 1u << 14,
  dgShowFooter = 1u << 15,
  dgProportionalColResize = 1u << 16,
  dgNoLimitColSize = 1u << 17,
  dgTrailingEllipsis = 1u << 18,
  dgShowCellHint = 1u << 19,
  dgFixedResizable = 1u << 20,
  dgFixedProportionalResize = 1u << 21,
  dgRowLinesDisableFixed = 1u << 22,
  dgColLinesDisableFixed = 1u << 23,
  dgHideBottomDataLine = 1u << 24,
};
Q_DECLARE_FLAGS(TwwDBGridOptions, TwwDBGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TwwDBGridOptions)

enum TwwDBGridKeyOption : unsigned {
  dgEnterToTab = 1u << 0,
  dgAllowDelete = 1u << 1,
  dgAllowInsert = 1u << 2,
};
Q_DECLARE_FLAGS(TwwDBGridKeyOptions, TwwDBGridKeyOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TwwDBGridKeyOptions)

enum TMemoAttribute : unsigned {
  mSizeable = 1u << 0,
  mWordWrap = 1u << 1,
  mGridShow = 1u << 2,
};
Q_DECLARE_FLAGS(TMemoAttributes, TMemoAttribute)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMemoAttributes)

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

enum TwwGridLineStyle { glsSingle, gls3D, glsDynamic };

enum TwwPadColumnStyle { pcsPlain, pcsPadHeader, pcsPadHeaderAndData };

enum TwwIndicatorColor { icBlack, icYellow };

// Line colours of the data area.
struct TwwGridLineColors {
  TColor DataColor = clSilver;
  TColor HighlightColor = clBtnHighlight;
  TColor ShadowColor = clBtnShadow;
  TColor FixedColor = clBlack;
};

struct TwwGridPaintOptions {
  bool FastRecordScrolling = true;
  TColor ActiveRecordColor = clNone;
  TColor AlternatingRowColor = clNone;
};

// Where a grid would keep its column layout between runs. With `Enabled`
// False (the default, and what every grid of this program uses) nothing is
// read or written.
class TwwIniAttributes {
 public:
  bool Enabled = false;
  bool SaveToRegistry = false;
  QString FileName;     // empty: the executable's name up to its first "." plus ".ini"
  QString SectionName;  // empty: the form's name followed by the grid's name
  QString Delimiter = QStringLiteral(";;");
  bool CheckNewFields = false;
};

// The parts of one column-definition line: field name, display width, title,
// read-only flag and group name, separated by tab characters. Parts the line
// lacks are empty; `PartCount` says how many it had.
struct TwwColumnDefinition {
  QString FieldName;
  QString Width;
  QString Title;
  QString ReadOnlyFlag;
  QString GroupName;
  int PartCount = 0;

  static TwwColumnDefinition parse(const QString& line);
};

// Field names of definition lines match ignoring the case of the ASCII letters
// a-z and A-Z only; every other character must be the same.
bool sameTextAscii(const QString& a, const QString& b);

// Part 2 of a definition line read as a width: an optional sign and decimal
// digits. Anything else, the empty text included, throws std::invalid_argument
// with the message "'<text>' is not a valid integer value".
int definitionWidth(const QString& text);

class TwwCustomDBGrid;

// The control of a field's cells, from its control-type line: the kind
// ("CheckBox", "CustomEdit", "URL-Link", ...) and the parameters after the
// second ";". Both empty when the field has none.
struct TwwControlType {
  QString Kind;
  QString Parameters;
};

// One entry of the control cache, per grid column (the indicator column
// included): the control type of the column's field, looked up once per
// layout rebuild so that painting does not scan the control-type lines.
struct TwwCacheColInfoItem {
  QString ControlType;
  QString Parameters;
  QWidget* Control = nullptr;  // an attached edit control; none in this program
  bool AlwaysPaint = false;
};

// The checked and unchecked values of a "CheckBox" control-type line.
struct TwwCheckBoxValues {
  bool Found = false;
  QString Checked;
  QString Unchecked;
};

class TwwCustomDBGrid;
using TwwSelectRecordEvent = std::function<void(TwwCustomDBGrid* Grid, bool Selecting, bool& Accept)>;
using TwwSelectAllRecordEvent = std::function<void(TwwCustomDBGrid* Grid, bool Selecting, bool& Accept)>;
using TwwColumnMovedEvent = std::function<void(TwwCustomDBGrid* Grid, int FromIndex, int ToIndex)>;

// One shown column. It keeps only the field name (and a footer value); width,
// title, read-only flag and group name are read from the grid's definition line
// of that field on every request, so they follow changes of `Selected`.
class TwwColumn {
 public:
  TwwColumn(TwwCustomDBGrid* grid, QString fieldName);

  const QString& FieldName() const { return fieldName_; }
  QString FooterValue;

  // From the definition line of the field. Without a line: width 0, empty
  // title, not read-only, no group. DisplayWidth throws as definitionWidth
  // does for a width part that is not an integer.
  int DisplayWidth() const;
  QString DisplayLabel() const;
  bool ReadOnly() const;
  QString GroupName() const;

 private:
  bool definition(TwwColumnDefinition& out) const;

  TwwCustomDBGrid* grid_;
  QString fieldName_;
};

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
  QFont TitleFont() const { return titleFont_; }
  void setTitleFont(const QFont& font);
  TColor TitleFontColor() const { return titleFontColor_; }
  void setTitleFontColor(TColor color);
  TColor TitleColor() const { return titleColor_; }
  void setTitleColor(TColor color);
  TAlignment TitleAlignment() const { return titleAlignment_; }
  void setTitleAlignment(TAlignment alignment);
  // Values below 1 are ignored.
  int TitleLines() const { return titleLines_; }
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
  // Moves a data column's definition line from data position `from` to `to`,
  // rebuilds the layout and calls OnColumnMoved.
  void MoveColumn(int from, int to);
  TwwColumnMovedEvent OnColumnMoved;

  // ---- Control types and check boxes
  // The kind and parameters of the last control-type line naming the field
  // exactly; both empty when none does.
  TwwControlType FindControlType(const QString& fieldName) const;
  // For a data cell (grid column and grid row): the values of the first
  // "CheckBox" line of the column's field.
  TwwCheckBoxValues GetCheckBoxValues(int gridCol, int gridRow) const;
  // A data column whose control is "CheckBox" and whose field is a calculated
  // field named "selected" in any letter case: its box shows the selection.
  bool IsSelectionColumn(int dataCol) const;
  // Whether the check box of data column `dataCol` is ticked in visible data
  // row `row`: for a selection column the row's state in the row-state list,
  // else whether the display text equals the checked value (ignoring the case
  // of ASCII letters). False for a column without a "CheckBox" control.
  bool CheckBoxChecked(int dataCol, int row);

  // ---- Selected records
  const TwwSelectedList& SelectedList() const { return selectedList_; }
  bool IsRecordSelected() const;
  void SelectRecord();
  void UnselectRecord();
  void SelectAllRecords();
  virtual void UnselectAllRecords();
  void ToggleRecordSelection();
  TwwSelectRecordEvent OnMultiSelectRecord;
  TwwSelectAllRecordEvent OnMultiSelectAllRecords;

  // ---- What painting reads
  // The title shown above data column `dataCol` ("~" starts a new line).
  QString ColumnTitle(int dataCol) const;
  // Grid columns (the indicator column included), their pixel widths and tab stops.
  int ColCount() const { return static_cast<int>(colWidths_.size()); }
  int ColWidths(int gridCol) const;
  bool TabStops(int gridCol) const;
  // Sets a grid column's width as the user's drag does: outside a layout
  // rebuild and with the record set open, the widths are written back into the
  // definition lines (rounded to whole characters) and the layout is rebuilt.
  void setColWidth(int gridCol, int width);
  // The current grid column; a rebuild moves it off the indicator column.
  int Col() const { return col_; }
  void setCol(int gridCol) { col_ = gridCol; }
  // The control cache, one entry per grid column.
  const TwwCacheColInfoItem* ControlCache(int gridCol) const;
  // Heights set by the layout rebuild, and the indicator column's width.
  int DefaultRowHeight() const { return rowHeight_; }
  int TitleRowHeight() const { return titleRowHeight_; }
  int IndicatorWidth() const { return indicatorWidth_; }
  // Data rows the grid shows at most (the data link's buffer count).
  int VisibleDataRows() const { return dataLink_->BufferCount(); }
  void setVisibleDataRows(int rows) { dataLink_->SetBufferCount(rows); }
  // Grid row of the current record (the title row coming first); -1 when the
  // data link is not active.
  int CurrentGridRow() const;
  // Rebuilds the row-state list: one entry per visible data row, true when
  // that row's record is selected.
  void RefreshRowStates();
  // The state of visible data row `row` at the last RefreshRowStates; a row
  // outside the list is not selected.
  bool RowSelected(int row) const;
  int RowStateCount() const { return static_cast<int>(rowStates_.size()); }

  // ---- Repaint requests, to be filled in by the painting code
  virtual void InvalidateRow(int gridRow);
  virtual void InvalidateGrid();

  // ---- Notices from the data link
  virtual void LinkActiveChanged();
  virtual void LinkDataChanged();
  virtual void LinkScrolled(int distance);
  virtual void LinkLayoutChanged();

  // ==== Drawing and input =================================================
  // (geometry, painting into an off-screen image, scrolling, mouse, keys)
 public:
  // The data row height H (DefaultRowHeight), set by every layout rebuild.
  int DataRowHeight() const { return rowHeight_; }
  // The geometry of the cells as they are laid out now.
  TwwGridGeometry Geometry() const;
  // Data rows that are fully visible in the client area now (at least one):
  // the size of the window of records the grid asks its data link for.
  int FitDataRows() const;
  // Grid column of the left-most data column shown; kept within the data
  // columns and never right of the left column at which the last column is
  // fully visible.
  int LeftCol() const { return ((options_ & dgIndicator) ? 1 : 0) + leftCol_; }
  void setLeftCol(int col);

  // Whether the grid is the active control (highlighting follows it).
  bool FocusFlag() const { return focusFlag_; }

  // Requests to repaint (with InvalidateGrid and InvalidateRow); they only
  // mark areas invalid.
  void InvalidateCell(int gridCol, int gridRow);
  // Paints whatever is invalid now.
  void PaintInvalidNow();

  // The vertical bar's values as the grid keeps them (minimum, maximum, page,
  // position, counted the platform's way: the last position is maximum -
  // page + 1) and the horizontal bar's (range 0..127, or 0..0 when hidden).
  struct ScrollValues {
    int min = 0, max = 0, page = 0, pos = 0;
    friend bool operator==(const ScrollValues&, const ScrollValues&) = default;
  };
  ScrollValues VertScrollValues() const { return vert_; }
  ScrollValues HorzScrollValues() const { return horz_; }
  void UpdateScrollBars();
  // After a layout rebuild: the left column kept in range, the bars updated.
  void LayoutRebuilt();

  // Counts kept for tests and benchmarks: cells drawn, texts fetched and
  // row-state rebuilds since the last reset.
  struct PaintCounters {
    int cells = 0, texts = 0, rowStateRefreshes = 0, paints = 0;
    QRegion lastRegion;
  };
  PaintCounters& Counters() { return counters_; }

  // Optional events of the input handling (none of the program's grids sets
  // them).
  std::function<void(QMouseEvent*)> OnMouseDown;
  std::function<void()> OnDblClick;
  std::function<void(QKeyEvent*)> OnKeyDown;
  std::function<void(int gridCol)> OnColWidthChanged;

  // The state of the mouse gestures.
  enum class GridState { Normal, Resizing, Dragging };
  GridState State() const { return gridState_; }

 protected:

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

 private:
  // What painting and input need from the columns, the selection and the
  // data link.
  int viewColCount() const;
  int viewColWidth(int gridCol) const;
  bool viewLinkActive() const;
  data::TDataSet* viewDataSet() const;
  int viewWindowRecords() const;  // records in the link's window
  int viewActiveRecord() const;   // the current record's place in the window
  void viewSetActiveRecord(int index);
  QString viewTitle(int dataCol) const;
  bool viewIsCheckBoxColumn(int gridCol) const;
  bool viewCheckBoxState(int gridCol, int windowRow) const;
  bool viewDefinitionReadOnly(int dataCol) const;
  bool viewIsSelectionColumn(int dataCol) const;
  int viewAlignment(int dataCol) const;  // Qt::Alignment of the field
  void viewRefreshRowStates();
  void viewToggleSelection();
  void viewSetUserColumnWidth(int gridCol, int width);
  void viewMoveColumn(int fromData, int toData);
  void viewSetBufferCount(int rows);
  // For assistive technology: every record of the result, not only the
  // window.
  int viewRecordCount() const;
  int viewCurrentRecord() const;  // 0-based, -1 when there is none
  void viewGoToRecord(int record);
  QStringList viewRecordTexts(int record) const;
  bool viewRecordMarked(int record) const;
  friend class TwwGridAccessibleSource;

  // Painting.
  int dataRowsShown() const;
  void paintGrid(QPainter& p, const QRegion& region);
  void drawTitleCell(QPainter& p, int col, const QRect& r);
  void drawIndicatorCell(QPainter& p, int row, const QRect& r);
  void drawDataCell(QPainter& p, int col, int row, const QRect& r, bool selected);
  void drawCheckBoxCell(QPainter& p, int col, int row, const QRect& r, bool selected);
  void drawRowLine(QPainter& p, const QRect& r, bool white, bool currentFocused);
  void drawGridLines(QPainter& p);
  void writeText(QPainter& p, const QRect& cell, int dx, int dy, int alignment, const QString& text,
                 bool fill, const QColor& background, bool wordBreak, bool ellipsis, bool mnemonic);
  bool dataLinesFlat() const;
  QColor sys(TColor c) const;

  // Input.
  bool takeFocus();
  void moveBy(int distance);
  void moveFirst();
  void moveLast();
  void initView();
  void verticalAction(int action);
  void verticalThumbReleased(int position);
  void horizontalAction(int action);
  void horizontalThumbReleased(int position);
  void startResize(int col, int pressX);
  void endResize(int x);
  void dragMove(QPoint pos);
  void dragTimer();
  void endDrag(QPoint pos);
  int dragTargetAt(int x) const;
  QPixmap titleCellImage(int col, int width);
  void paintDragOverlay(QPainter& p);
  QRect dragImageRect() const;
  void updatePointer(QPoint pos);

  int leftCol_ = 0;  // the left column as a data column
  bool focusFlag_ = false;
  int arrowRow_ = -1;      // grid row of the arrow last drawn
  int paintedCurrentRow_ = -1;
  long long knownTop_ = -1;  // result position of the record in the top row
  long long topRecordPosition() const;
  // Moves the pixels of `area` of the off-screen image as the window's move.
  void scrollImage(const QRect& area, int dy);
  bool drawingCell_ = false;
  QImage offscreen_;
  ScrollValues vert_, horz_;
  PaintCounters counters_;
  int wheelAccum_ = 0;
  bool syncingBars_ = false;

  GridState gridState_ = GridState::Normal;
  // Resizing: the column, the sizing position and the offset of the press.
  int sizingCol_ = -1, sizingX_ = -1, sizingOffset_ = 0, sizingPressX_ = 0;
  // Dragging: the source column, the press point, whether it started, the
  // image, its position, the direction and the target.
  int dragCol_ = -1, dragTarget_ = -1, dragLastX_ = 0, dragDir_ = 0;
  QPoint dragPress_, dragPos_;
  bool dragStarted_ = false;
  QPixmap dragImage_;
  QTimer* dragTimer_ = nullptr;
  // ==== end of drawing and input ==========================================

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildFieldMap();
  void SetColumnWidthsAndTabStops();
  void SetRowHeights();
  void RebuildControlCache();
  int TitleWidth(const QString& title) const;
  void WriteBackWidths();
  bool FireSelectRecord(bool selecting);
  bool FireSelectAll(bool selecting);

  std::unique_ptr<TwwGridDataLink> dataLink_;
  std::vector<std::unique_ptr<TwwColumn>> columns_;
  std::unique_ptr<TwwColumn> defaultColumn_;
  std::vector<int> colWidths_;
  std::vector<bool> tabStops_;
  std::vector<TwwCacheColInfoItem> controlCache_;
  int col_ = 0;
  int rowHeight_ = 0;
  int titleRowHeight_ = 0;
  int indicatorWidth_ = 0;
  TwwSelectedList selectedList_;
  std::vector<bool> rowStates_;

 private:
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
  QFont titleFont_;
  TColor titleFontColor_ = clWindowText;
  TColor titleColor_ = clBtnFace;
  TAlignment titleAlignment_ = taLeftJustify;
  int titleLines_ = 1;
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
  bool rebuilding_ = false;
};
