/*
 * Exposes a grid widget to assistive tools as a table whose content comes entirely from a
 * TAccessibleTableSource that the table owns. Cells and column headers are created lazily as
 * TAccessibleCell objects, registered with QAccessible, and cached by id in cells_ and headers_.
 * They are deleted on reset or when the table is destroyed. Child indices list the headers first
 * and then the cells row by row. Only the current row counts as selected, and the texts of one row
 * are cached. The notify functions drop caches and send events; a global flag gates the actions
 * that change the grid.
 */
#include "grid/GridAccessible.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace {

// One cell of the table, or (row -1) the header cell of a column.
class TAccessibleCell : public QAccessibleInterface,
                        public QAccessibleTableCellInterface,
                        public QAccessibleActionInterface {
 public:
  // table_ is a plain pointer, while widget_ is a QPointer, so a deleted widget turns the cell
  // invalid instead of leaving a dangling reference.
  TAccessibleCell(TAccessibleTable* table, QWidget* widget, int row, int column)
      : table_(table), widget_(widget), row_(row), column_(column) {}

  // A header's row of -1 always passes the row test. A cell whose row or column no longer exists
  // after the source shrinks stays alive but reports itself invalid.
  bool isValid() const override {
    if (!widget_) return false;
    const TAccessibleTableSource& s = table_->source();
    return column_ < s.columnCount() && row_ < s.rowCount();
  }
  // A cell is not a QObject; its position in the tree comes only from parent() returning the
  // table.
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return table_; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  // QStringList::value yields an empty string for a column past the end of the row's texts. Check
  // cells take their name from checkCellName and report no value.
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return QString();
    const TAccessibleTableSource& s = table_->source();
    if (row_ < 0) return t == QAccessible::Name ? s.columnTitle(column_) : QString();
    if (t == QAccessible::Name) {
      if (s.isCheckColumn(column_)) return s.checkCellName(row_, column_, table_->texts(row_));
      return table_->texts(row_).value(column_);
    }
    if (t == QAccessible::Value && !s.isCheckColumn(column_)) return table_->texts(row_).value(column_);
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  // The source gives the rectangle in widget coordinates, which are mapped to screen coordinates.
  // An empty source rectangle yields an empty QRect.
  QRect rect() const override {
    if (!isValid()) return QRect();
    const QRect r = table_->source().cellRect(row_, column_);
    if (r.isEmpty()) return QRect();
    return QRect(widget_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override {
    if (row_ < 0) return QAccessible::ColumnHeader;
    return table_->source().isCheckColumn(column_) ? QAccessible::CheckBox : QAccessible::Cell;
  }
  // Only the first column of the current row reports focus, which matches focusChild.
  QAccessible::State state() const override {
    QAccessible::State st;
    if (!isValid()) {
      st.invalid = true;
      return st;
    }
    st.readOnly = true;
    if (row_ < 0) return st;
    const TAccessibleTableSource& s = table_->source();
    st.selectable = true;
    const bool current = s.currentRow() == row_;
    st.selected = current;
    st.focusable = true;
    st.focused = current && column_ == 0 && widget_->hasFocus();
    if (s.isCheckColumn(column_)) {
      st.checkable = true;
      st.checked = s.isChecked(row_);
    }
    return st;
  }
  // Header cells expose no table cell interface, which is why indexOfChild must recognise headers
  // by their role first.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableCellInterface && row_ >= 0)
      return static_cast<QAccessibleTableCellInterface*>(this);
    if (t == QAccessible::ActionInterface && isCheckCell())
      return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  // QAccessibleActionInterface: a check cell toggles as the space bar does.
  QStringList actionNames() const override {
    return isCheckCell() ? QStringList{toggleAction()} : QStringList{};
  }
  QString localizedActionName(const QString& name) const override {
    return name == toggleAction() ? QStringLiteral("切換選取") : QString();
  }
  QString localizedActionDescription(const QString& name) const override {
    return name == toggleAction() ? QStringLiteral("選取或取消選取這筆資料") : QString();
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    return name == toggleAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
  }
  // The action does nothing while actions are disallowed, and the result of toggleCheck is
  // ignored.
  void doAction(const QString& name) override {
    if (name == toggleAction() && isCheckCell() && accessibleTableActionsAllowed())
      table_->source().toggleCheck(row_);
  }

  // QAccessibleTableCellInterface
  bool isSelected() const override { return row_ >= 0 && table_->source().currentRow() == row_; }
  // headerCell returns null for an out-of-range column, so the list can hold a null entry.
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    return {table_->headerCell(column_)};
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return table_; }

 private:
  bool isCheckCell() const { return row_ >= 0 && isValid() && table_->source().isCheckColumn(column_); }

  TAccessibleTable* table_;
  QPointer<QWidget> widget_;
  int row_;
  int column_;
};

// The column takes the low 20 bits, so keys are distinct only for columns below 1,048,576. Row 3,
// column 5 gives 3 * 1048576 + 5 = 3145733.
qint64 key(int row, int column) { return (qint64(row) << 20) | qint64(column); }

// This flag is shared by every table in the process and starts out allowing actions.
bool gActionsAllowed = true;

}  // namespace

void setAccessibleTableActionsAllowed(bool allowed) { gActionsAllowed = allowed; }

bool accessibleTableActionsAllowed() { return gActionsAllowed; }

// By default the row and its texts are ignored, so every check cell is named after its column
// title.
QString TAccessibleTableSource::checkCellName(int, int column, const QStringList&) const {
  return columnTitle(column);
}

// By default nothing toggles, and cellAtPoint finds no cell, so childAt returns null.
bool TAccessibleTableSource::toggleCheck(int) { return false; }

bool TAccessibleTableSource::cellAtPoint(QPoint, int&, int&) const { return false; }

// One header per column plus every data cell; 4 columns and 10 rows give 4 + 40 = 44.
int TAccessibleTableSource::childCount() const {
  const int cols = columnCount();
  return cols + cols * rowCount();
}

// Row -1 maps to the header range 0 to cols - 1. With 4 columns, row 2, column 1 gives 4 * 3 + 1 =
// 13.
int TAccessibleTableSource::childIndex(int row, int column) const {
  return columnCount() * (row + 1) + column;
}

// The inverse of childIndex: 13 with 4 columns gives row 13 / 4 - 1 = 2 and column 1. The cols ==
// 0 check prevents a division by zero.
bool TAccessibleTableSource::childCell(int index, int& row, int& column) const {
  const int cols = columnCount();
  if (index < 0 || cols == 0 || index >= childCount()) return false;
  row = index / cols - 1;
  column = index % cols;
  return true;
}

TAccessibleTable::TAccessibleTable(QWidget* widget, std::unique_ptr<TAccessibleTableSource> source)
    : QAccessibleWidget(widget, QAccessible::Table), source_(std::move(source)) {}

// Registered interfaces belong to the QAccessible registry, so they are released by id rather than
// with delete.
TAccessibleTable::~TAccessibleTable() {
  for (QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
  for (QAccessible::Id id : std::as_const(headers_)) QAccessible::deleteAccessibleInterface(id);
}

void* TAccessibleTable::interface_cast(QAccessible::InterfaceType t) {
  if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
  return QAccessibleWidget::interface_cast(t);
}

int TAccessibleTable::rowCount() const { return source_->rowCount(); }
int TAccessibleTable::columnCount() const { return source_->columnCount(); }

// Only one row is cached. Asking again for that row skips the source, until reset or dropTextCache
// discards the cache.
QStringList TAccessibleTable::texts(int row) const {
  if (row != cachedRow_) {
    cachedTexts_ = source_->rowTexts(row);
    cachedRow_ = row;
  }
  return cachedTexts_;
}

int TAccessibleTable::childCount() const { return source_->childCount(); }

// The cache members and the cell's table pointer need non-const access, hence the const_cast. A
// later call finds the same registered interface through its id.
QAccessibleInterface* TAccessibleTable::headerCell(int column) const {
  if (column < 0 || column >= columnCount()) return nullptr;
  auto it = headers_.find(column);
  if (it != headers_.end()) return QAccessible::accessibleInterface(*it);
  auto* cell = new TAccessibleCell(const_cast<TAccessibleTable*>(this), widget(), -1, column);
  headers_.insert(column, QAccessible::registerAccessibleInterface(cell));
  return cell;
}

// Out-of-range positions are refused before anything is created, so no cell is registered for a
// row that does not exist.
QAccessibleInterface* TAccessibleTable::cellAt(int row, int column) const {
  if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
  const qint64 k = key(row, column);
  auto it = cells_.find(k);
  if (it != cells_.end()) return QAccessible::accessibleInterface(*it);
  auto* cell = new TAccessibleCell(const_cast<TAccessibleTable*>(this), widget(), row, column);
  cells_.insert(k, QAccessible::registerAccessibleInterface(cell));
  return cell;
}

QAccessibleInterface* TAccessibleTable::child(int index) const {
  int row = -1, column = -1;
  if (!source_->childCell(index, row, column)) return nullptr;
  return row < 0 ? headerCell(column) : cellAt(row, column);
}

// Headers are found by a linear scan of headers_. Data cells are located through their row and
// column instead.
int TAccessibleTable::indexOfChild(const QAccessibleInterface* child) const {
  if (!child) return -1;
  if (child->role() == QAccessible::ColumnHeader) {
    for (auto it = headers_.begin(); it != headers_.end(); ++it)
      if (QAccessible::accessibleInterface(*it) == child) return source_->childIndex(-1, it.key());
    return -1;
  }
  auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
  if (!cell) return -1;
  return source_->childIndex(cell->rowIndex(), cell->columnIndex());
}

QAccessibleInterface* TAccessibleTable::childAt(int x, int y) const {
  int row = -1, column = -1;
  // The point arrives in screen coordinates and is mapped into the widget before the source tests
  // it.
  if (!source_->cellAtPoint(widget()->mapFromGlobal(QPoint(x, y)), row, column)) return nullptr;
  return row < 0 ? headerCell(column) : cellAt(row, column);
}

// Returns null without a current row or while the widget lacks focus.
QAccessibleInterface* TAccessibleTable::focusChild() const {
  const int row = source_->currentRow();
  if (row < 0 || !widget()->hasFocus()) return nullptr;
  return cellAt(row, 0);
}

QString TAccessibleTable::columnDescription(int column) const { return source_->columnTitle(column); }

// Rows are described by their 1-based number.
QString TAccessibleTable::rowDescription(int row) const { return QString::number(row + 1); }

// All columns of the current row count as selected cells.
int TAccessibleTable::selectedCellCount() const {
  return source_->currentRow() >= 0 ? columnCount() : 0;
}

int TAccessibleTable::selectedRowCount() const { return source_->currentRow() >= 0 ? 1 : 0; }

QList<QAccessibleInterface*> TAccessibleTable::selectedCells() const {
  QList<QAccessibleInterface*> cells;
  const int row = source_->currentRow();
  if (row >= 0)
    for (int c = 0; c < columnCount(); ++c) cells.append(cellAt(row, c));
  return cells;
}

QList<int> TAccessibleTable::selectedRows() const {
  const int row = source_->currentRow();
  return row >= 0 ? QList<int>{row} : QList<int>{};
}

bool TAccessibleTable::isRowSelected(int row) const { return row >= 0 && row == source_->currentRow(); }

// Out-of-range rows, and any row while actions are disallowed, are refused before the source is
// touched.
bool TAccessibleTable::selectRow(int row) {
  if (row < 0 || row >= rowCount() || !accessibleTableActionsAllowed()) return false;
  source_->setCurrentRow(row);
  return true;
}

void TAccessibleTable::modelChange(QAccessibleTableModelChangeEvent*) { reset(); }

// Every interface previously handed out is destroyed here, so no pointer to a cell or header may
// be kept across a reset.
void TAccessibleTable::reset() {
  for (QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
  for (QAccessible::Id id : std::as_const(headers_)) QAccessible::deleteAccessibleInterface(id);
  cells_.clear();
  headers_.clear();
  cachedRow_ = -1;
}

namespace {

TAccessibleTable* tableOf(QWidget* widget) {
  if (!widget) return nullptr;
  // dynamic_cast returns null for a widget whose interface is not a TAccessibleTable.
  return dynamic_cast<TAccessibleTable*>(QAccessible::queryAccessibleInterface(widget));
}

}  // namespace

// The cells are dropped even when no assistive tool is active, so stale cells never survive a
// model reset; only the event depends on QAccessible::isActive().
void notifyAccessibleTableReset(QWidget* table) {
  TAccessibleTable* iface = tableOf(table);
  if (!iface) return;
  iface->reset();
  if (!QAccessible::isActive()) return;
  QAccessibleTableModelChangeEvent event(table, QAccessibleTableModelChangeEvent::ModelReset);
  QAccessible::updateAccessibility(&event);
}

// The cache is dropped first because the texts of the row may have changed. The selection event is
// sent before the focus event on the current row's first cell.
void notifyAccessibleCurrentRow(QWidget* table) {
  TAccessibleTable* iface = tableOf(table);
  if (!iface) return;
  iface->dropTextCache();
  if (!QAccessible::isActive()) return;
  QAccessibleEvent selection(table, QAccessible::SelectionWithin);
  QAccessible::updateAccessibility(&selection);
  if (table->hasFocus()) {
    if (QAccessibleInterface* cell = iface->focusChild()) {
      QAccessibleEvent focus(cell, QAccessible::Focus);
      QAccessible::updateAccessibility(&focus);
    }
  }
}

// firstRow + count is computed in long long. The range is clipped to rows 0 up to the row count;
// firstRow -2, count 5 and 10 rows cover rows 0 to 2. cellAt creates any missing cell in the range
// before the events are sent.
void notifyAccessibleMarksChanged(QWidget* table, long long firstRow, int count) {
  TAccessibleTable* iface = tableOf(table);
  if (!iface) return;
  iface->dropTextCache();
  if (!QAccessible::isActive()) return;
  const int rows = iface->rowCount();
  for (long long row = std::max(0LL, firstRow); row < firstRow + count && row < rows; ++row) {
    for (int c = 0; c < iface->columnCount(); ++c) {
      if (!iface->source().isCheckColumn(c)) continue;
      if (QAccessibleInterface* cell = iface->cellAt(int(row), c)) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent state(cell, changed);
        QAccessible::updateAccessibility(&state);
        // The name says whether the record is marked.
        QAccessibleEvent name(cell, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&name);
      }
    }
  }
}
