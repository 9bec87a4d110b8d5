// The record grid as a table for assistive technology.
#include <QAccessible>

#include "grid/GridAccessible.h"
#include "grid/Wwdbigrd.h"

class TwwGridAccessibleSource : public TAccessibleTableSource {
 public:
  explicit TwwGridAccessibleSource(TwwCustomDBGrid* grid) : grid_(grid) {}

  int rowCount() const override { return grid_->viewRecordCount(); }
  int columnCount() const override {
    return grid_->viewColCount() - ((grid_->Options() & dgIndicator) ? 1 : 0);
  }
  QString columnTitle(int column) const override {
    QString title = grid_->viewTitle(column);
    title.replace(QLatin1Char('~'), QLatin1Char(' '));
    // A mnemonic "&" is not part of what the user reads.
    if (grid_->UseTFields()) return title;
    QString shown;
    for (qsizetype i = 0; i < title.size(); ++i) {
      if (title[i] == u'&' && i + 1 < title.size()) ++i;
      shown += title[i];
    }
    return shown;
  }
  QStringList rowTexts(int row) const override { return grid_->viewRecordTexts(row); }
  bool isCheckColumn(int column) const override { return grid_->viewIsSelectionColumn(column); }
  bool isChecked(int row) const override { return grid_->viewRecordMarked(row); }
  int currentRow() const override { return grid_->viewCurrentRecord(); }
  void setCurrentRow(int row) override { grid_->viewGoToRecord(row); }

 private:
  TwwCustomDBGrid* grid_;
};

namespace {

QAccessibleInterface* gridFactory(const QString&, QObject* object) {
  auto* grid = qobject_cast<TwwCustomDBGrid*>(object);
  if (!grid) return nullptr;
  return new TAccessibleTable(grid, std::make_unique<TwwGridAccessibleSource>(grid));
}

}  // namespace

void installGridAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(gridFactory);
}
