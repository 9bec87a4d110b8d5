#pragma once
// The plain data-bound table of the detail lists: a table view with a fixed
// column list (field, title, width, title alignment), a coloured title row and
// an indicator column that marks the current row.
#include <QColor>
#include <QFont>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTableView>

#include "grid/Wwdbigrd.h"

// Header roles through which a model tells the view about its columns: the
// field name a column shows (QString; without it the DisplayRole text is
// taken) and the field's display width in characters (int).
enum TDBGridRole {
  FieldNameRole = Qt::UserRole + 1,
  DisplayWidthRole,
};

struct TDBGridColumn {
  static constexpr int kDefaultWidth = -1;

  QString FieldName;
  QString Title;
  // Pixels, the grid line not counted; kDefaultWidth: the default width rule.
  int Width = kDefaultWidth;
  Qt::Alignment TitleAlignment = Qt::AlignLeft;
};

// Default width of a column without a stored width: (w0 - overhang) x
// displayWidth + overhang + 4, where w0 is the width of "0" in the cell font;
// with titles shown, at least titleWidth + 4.
int defaultColumnWidth(int w0, int overhang, int displayWidth, int titleWidth, bool showTitles);
// The same, measuring "0" in `cellFont` and `title` in `titleFont`.
int defaultColumnWidth(const QFont& cellFont, const QFont& titleFont, const QString& title,
                       int displayWidth, bool showTitles);

class TDBGridHeader;

class TDBGridView : public QTableView {
  Q_OBJECT

 public:
  // A column without a stored width whose field gives no display width.
  static constexpr int kNoFieldWidth = 64;

  explicit TDBGridView(QWidget* parent = nullptr);
  ~TDBGridView() override;

  // The columns shown, left to right. Model columns that no entry names are
  // hidden; an entry whose field the model lacks shows nothing. A width or
  // place the user gives a column (dgColumnResize) is kept across every reset
  // of the model until the next setColumns.
  void setColumns(const QList<TDBGridColumn>& columns);
  const QList<TDBGridColumn>& Columns() const { return columns_; }

  // Any table model; its columns are matched to the column list by field name
  // (ignoring the case of ASCII letters), and its cells are aligned as its
  // TextAlignmentRole says. nullptr shows the titles alone; so does a model
  // that is destroyed while set. The view does not take ownership.
  void setModel(QAbstractItemModel* model) override;

  TwwDBGridOptions Options() const { return options_; }
  // Uses dgTitles, dgIndicator, dgColLines, dgRowLines, dgRowSelect,
  // dgAlwaysShowSelection and dgEditing; the other options are kept only.
  void setOptions(TwwDBGridOptions options);

  QFont TitleFont() const { return titleFont_; }
  void setTitleFont(const QFont& font);
  QColor TitleFontColor() const { return titleFontColor_; }
  void setTitleFontColor(const QColor& color);
  // Background of the title row and of the indicator column.
  QColor FixedColor() const { return fixedColor_; }
  void setFixedColor(const QColor& color);

  // The model column that shows `fieldName`, or -1.
  int sectionOf(const QString& fieldName) const;
  // The column-list entry a model column shows, or nullptr.
  const TDBGridColumn* columnOfSection(int section) const;
  // The width applied to the column of `fieldName`, the grid line not
  // counted; -1 when no column shows it.
  int fieldColumnWidth(const QString& fieldName) const;

  int titleRowHeight() const;
  int dataRowHeight() const;
  static constexpr int kIndicatorWidth = 11;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyColumns();
  void applyPalette();
  int widthFor(const TDBGridColumn& column, int section) const;
  void userResized(int section, int newSize);
  void userMoved();

  QList<TDBGridColumn> columns_;
  QList<int> sectionOfColumn_;  // per entry of columns_: model column or -1
  QList<int> userWidths_;       // per entry of columns_: the user's width or -1
  QList<int> userOrder_;        // entries of columns_ in the user's order; empty: list order
  TwwDBGridOptions options_;
  QFont titleFont_;
  QColor titleFontColor_ = Qt::white;
  QColor fixedColor_;
  QAbstractItemModel* titlesModel_;
  QPointer<QAbstractItemModel> model_;
  QList<QMetaObject::Connection> modelConnections_;
  TDBGridHeader* horizontalHeader_;
  TDBGridHeader* verticalHeader_;
  bool applying_ = false;
};
