// The record grid as a table for assistive technology: every record of the
// result is a row, not only the rows on screen.
#include <QAccessible>
#include <algorithm>

#include "data/DataSet.h"
#include "grid/GridAccessible.h"
#include "grid/Wwdbigrd.h"

namespace {

// Answers the table's questions from a TwwCustomDBGrid and its record set. Every row index here is
// a zero-based number within the whole record set, converted to and from the one-based RecNo.
class TwwGridAccessibleSource : public TAccessibleTableSource {
 public:
  explicit TwwGridAccessibleSource(TwwCustomDBGrid* grid) : grid_(grid) {}

  int rowCount() const override {
    data::TDataSet* ds = openDataSet();
    // A missing or closed record set reports no rows.
    return ds ? int(ds->RecordCount()) : 0;
  }
  // The indicator column is no table column, so table column 0 is the grid's first field column.
  int columnCount() const override { return grid_->ColCount() - grid_->IndicatorOffset(); }
  QString columnTitle(int column) const override {
    QString title = grid_->ColumnTitle(column);
    title.replace(QLatin1Char('~'), QLatin1Char(' '));
    // A mnemonic "&" is not part of what the user reads.
    if (grid_->UseTFields()) return title;
    // An "&" followed by another character is dropped and that character kept. So "&Name" reads
    // "Name", "a&&b" reads "a&b", and a trailing "&" stays.
    QString shown;
    for (qsizetype i = 0; i < title.size(); ++i) {
      if (title[i] == u'&' && i + 1 < title.size()) ++i;
      shown += title[i];
    }
    return shown;
  }
  QStringList rowTexts(int row) const override {
    QStringList texts;
    data::TDataSet* ds = openDataSet();
    if (!ds) return texts;
    const int cols = columnCount();
    // All column texts of the row are gathered inside one PeekRow call, so a record is visited
    // once per row rather than once per cell.
    ds->PeekRow(row, [&] {
      for (int c = 0; c < cols; ++c) texts.append(grid_->GetColumnDisplayText(c));
    });
    return texts;
  }
  bool isCheckColumn(int column) const override { return grid_->IsSelectionColumn(column); }
  // Marks are consulted only while the set is open; otherwise every row reads as unchecked.
  bool isChecked(int row) const override { return openDataSet() && grid_->Marks().markedAt(row); }
  int currentRow() const override {
    data::TDataSet* ds = openDataSet();
    if (!ds) return -1;
    const long long n = ds->RecNo();
    // RecNo 1 is row 0. A RecNo below 1 means there is no current record.
    return n < 1 ? -1 : int(n - 1);
  }
  void setCurrentRow(int row) override {
    data::TDataSet* ds = openDataSet();
    if (!ds) return;
    const long long n = ds->RecNo();
    // Moves relative to the current record: with RecNo 5 and row 2, MoveBy(-2) lands on record 3,
    // which is row 2. Without a current record nothing moves.
    if (n >= 1) ds->MoveBy(int(row + 1 - n));
  }
  QRect cellRect(int row, int column) const override {
    const TwwGridGeometry g = grid_->Geometry();
    int gridRow = 0;
    if (row < 0) {
      if (!g.titles) return QRect();
    } else {
      // Only the records of the link's window are on screen.
      data::TDataSet* ds = openDataSet();
      if (!ds || ds->RecNo() < 1) return QRect();
      // top is the zero-based record shown in the first data row: the current record less its
      // place in the link's window. With RecNo 10 and ActiveRecord 3, top is 6, so row 8 is window
      // row 2.
      const long long top = ds->RecNo() - 1 - grid_->DataLink()->ActiveRecord();
      const long long windowRow = row - top;
      const int shown = std::min(grid_->DataLink()->RecordCount(), g.visibleDataRows());
      if (windowRow < 0 || windowRow >= shown) return QRect();
      // The grid's fixed (title) rows come before the data rows.
      gridRow = g.fixedRows() + int(windowRow);
    }
    // The cell is clipped to the viewport, so a partly hidden cell yields only its visible part.
    // The result is then moved from viewport coordinates into the grid widget's coordinates.
    const QRect r = g.cellRect(column + grid_->IndicatorOffset(), gridRow) & grid_->viewport()->rect();
    if (r.isEmpty()) return QRect();
    return r.translated(grid_->viewport()->mapTo(grid_, QPoint(0, 0)));
  }
  // "選取 傳票號碼 100000025 已選取": the record's number (the text of the first
  // column that is no check column) and whether it is marked.
  QString checkCellName(int row, int column, const QStringList& texts) const override {
    QStringList parts{columnTitle(column)};
    for (int c = 0; c < columnCount(); ++c) {
      if (isCheckColumn(c)) continue;
      parts << columnTitle(c) << texts.value(c);
      break;
    }
    parts << (isChecked(row) ? QStringLiteral("已選取") : QStringLiteral("未選取"));
    return parts.join(QLatin1Char(' '));
  }
  bool cellAtPoint(QPoint point, int& row, int& column) const override {
    const TwwGridGeometry g = grid_->Geometry();
    const QPoint at = grid_->viewport()->mapFrom(grid_, point);
    if (!grid_->viewport()->rect().contains(at)) return false;
    data::TDataSet* ds = openDataSet();
    const int shown = ds ? std::min(grid_->DataLink()->RecordCount(), g.visibleDataRows()) : 0;
    int gridCol = -1, gridRow = -1;
    // Points on fixed columns, such as the indicator, name no table cell.
    if (!g.cellAt(at, shown, gridCol, gridRow) || gridCol < g.fixedCols()) return false;
    column = gridCol - g.fixedCols();
    if (gridRow < g.fixedRows()) {
      row = -1;
      return true;
    }
    if (!ds || ds->RecNo() < 1) return false;
    // Uses the same window arithmetic as cellRect, run backwards.
    row = int(ds->RecNo() - 1 - grid_->DataLink()->ActiveRecord()) + gridRow - g.fixedRows();
    return true;
  }
  bool toggleCheck(int row) override {
    if (!openDataSet() || row < 0 || row >= rowCount()) return false;
    // ToggleRecordSelection takes no row, so the record is made current first.
    setCurrentRow(row);
    grid_->ToggleRecordSelection();
    return true;
  }

 private:
  data::TDataSet* openDataSet() const {
    data::TDataSet* ds = grid_->DataSet();
    // The set counts as open only while both the grid's link and the set are active; every method
    // above treats anything else as an empty table.
    return grid_->DataLink()->Active() && ds && ds->Active() ? ds : nullptr;
  }

  TwwCustomDBGrid* grid_;
};

// Qt calls this for accessible objects. Anything that is not a TwwCustomDBGrid gets nullptr and is
// left to other factories. The table takes ownership of the source.
QAccessibleInterface* gridFactory(const QString&, QObject* object) {
  auto* grid = qobject_cast<TwwCustomDBGrid*>(object);
  if (!grid) return nullptr;
  return new TAccessibleTable(grid, std::make_unique<TwwGridAccessibleSource>(grid));
}

}  // namespace

void installGridAccessibility() {
  // Repeated calls register the factory only once.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(gridFactory);
}
