#pragma once
// Tables as assistive technology (a screen reader such as Orca) sees them: one
// column per visible column, headed by the title the user sees, one row per
// record with the display texts as the cells' names, check-box cells whose
// checked state is the record's mark, and the current record as the selected
// and focused row.
#include <QAccessibleWidget>
#include <QHash>
#include <QRect>
#include <QString>
#include <memory>

// What a table says about itself; each kind of table has its own.
class TAccessibleTableSource {
 public:
  virtual ~TAccessibleTableSource() = default;
  virtual int rowCount() const = 0;
  virtual int columnCount() const = 0;
  virtual QString columnTitle(int column) const = 0;
  // All cells of a row at once (a record is read once, not per cell).
  virtual QStringList rowTexts(int row) const = 0;
  virtual bool isCheckColumn(int column) const = 0;
  virtual bool isChecked(int row) const = 0;
  virtual int currentRow() const = 0;  // -1 when there is none
  // Makes `row` the current record (a screen reader's "select this row").
  virtual void setCurrentRow(int row) = 0;
  // Where a cell lies in the table widget's coordinates (row -1: the header
  // cell of the column); an empty rectangle for a cell that is not on screen.
  virtual QRect cellRect(int row, int column) const = 0;
  // The name of a check cell: by default its column's title.
  virtual QString checkCellName(int row, int column, const QStringList& rowTexts) const;
  // Toggles the check box of a row as the user's own gesture does; false
  // when the table cannot.
  virtual bool toggleCheck(int row);
  // The cell under a point of the table widget (row -1: a header cell);
  // false where there is none. By default no cell is found.
  virtual bool cellAtPoint(QPoint point, int& row, int& column) const;

  // How the table's children are numbered: by default the column headers
  // first, then the cells row by row. A table whose widget reports its own
  // child numbers in its events numbers them the widget's way instead. Row -1
  // is the header row.
  virtual int childCount() const;
  virtual int childIndex(int row, int column) const;
  // False for a child number that names nothing the table shows.
  virtual bool childCell(int index, int& row, int& column) const;
};

class TAccessibleTable : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  TAccessibleTable(QWidget* widget, std::unique_ptr<TAccessibleTableSource> source);
  ~TAccessibleTable() override;

  const TAccessibleTableSource& source() const { return *source_; }
  TAccessibleTableSource& source() { return *source_; }

  // QAccessibleInterface
  QAccessible::Role role() const override { return QAccessible::Table; }
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  void* interface_cast(QAccessible::InterfaceType t) override;

  // QAccessibleTableInterface
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override;
  int columnCount() const override;
  int rowCount() const override;
  QString columnDescription(int column) const override;
  QString rowDescription(int row) const override;
  int selectedCellCount() const override;
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override;
  QList<QAccessibleInterface*> selectedCells() const override;
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override;
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override;
  bool selectRow(int row) override;
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent* event) override;

  // Forgets the cells handed out (the rows or columns changed) and tells a
  // listening screen reader.
  void reset();
  // The header cell of a column.
  QAccessibleInterface* headerCell(int column) const;
  QStringList texts(int row) const;
  // The texts of a record are read again at the next question.
  void dropTextCache() { cachedRow_ = -1; }

 private:
  std::unique_ptr<TAccessibleTableSource> source_;
  mutable QHash<qint64, QAccessible::Id> cells_;
  mutable QHash<int, QAccessible::Id> headers_;
  mutable int cachedRow_ = -1;
  mutable QStringList cachedTexts_;
};

// Whether assistive technology may act on the tables now: make a row current
// (select row) or toggle a mark. While not, such actions do nothing and
// report failure; reading goes on as usual. The application forbids them
// while a command runs, so that nothing steers the command's work; allowed
// until told otherwise.
void setAccessibleTableActionsAllowed(bool allowed);
bool accessibleTableActionsAllowed();

// Makes every record grid of the program a table to assistive technology.
// Safe to call more than once.
void installGridAccessibility();

// Tells a listening screen reader what changed in a table widget: the rows as
// a whole, or which record is current now.
void notifyAccessibleTableReset(QWidget* table);
void notifyAccessibleCurrentRow(QWidget* table);
// The marks (check boxes) of `count` rows from `firstRow` on changed.
void notifyAccessibleMarksChanged(QWidget* table, long long firstRow, int count);
