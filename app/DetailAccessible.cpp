/*
 * Exposes a TDBGridView to assistive technology through TAccessibleTable, which asks a
 * TDetailAccessibleSource for rows, columns, titles, texts and cell rectangles. The source reads
 * everything from the view and its model at each call and keeps no copy. It translates between two
 * numberings. Accessible column numbers count only the shown sections, in visual order. Child-cell
 * numbers count every model column plus the title row and the indicator column when they are
 * shown. installDetailAccessibility registers the factory that builds these objects, once per
 * process.
 */
#include "app/DetailAccessible.h"

#include <QAccessible>
#include <QHeaderView>
#include <QPointer>
#include <algorithm>

#include "app/DBGridView.h"
#include "grid/GridAccessible.h"

namespace {

class TDetailAccessibleSource : public TAccessibleTableSource {
 public:
  explicit TDetailAccessibleSource(TDBGridView* view) : view_(view) {}

  int rowCount() const override {
    const QAbstractItemModel* m = model();
    return m ? m->rowCount() : 0;
  }
  int columnCount() const override { return int(sections().size()); }
  // The grid column's title comes first; the model's header text is used when the section has no
  // grid column, and an empty string when the column number is out of range.
  QString columnTitle(int column) const override {
    const int s = sections().value(column, -1);
    if (s < 0) return QString();
    if (const TDBGridColumn* c = view_->columnOfSection(s)) return c->Title;
    return model() ? model()->headerData(s, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
  }
  QStringList rowTexts(int row) const override {
    QStringList texts;
    const QAbstractItemModel* m = model();
    if (!m) return texts;
    for (int s : sections()) texts.append(m->data(m->index(row, s), Qt::DisplayRole).toString());
    return texts;
  }
  bool isCheckColumn(int) const override { return false; }
  bool isChecked(int) const override { return false; }
  int currentRow() const override {
    if (!view_) return -1;
    const QModelIndex i = view_->currentIndex();
    return i.isValid() ? i.row() : -1;
  }
  void setCurrentRow(int row) override {
    const QList<int> s = sections();
    // The row becomes current at its first shown column; with no shown column nothing moves.
    if (view_ && model() && !s.isEmpty()) view_->setCurrentIndex(model()->index(row, s.first()));
  }

  QRect cellRect(int row, int column) const override {
    const int s = sections().value(column, -1);
    if (!view_ || !model() || s < 0) return QRect();
    QWidget* area = view_->viewport();
    QRect r;
    // A negative row stands for the title row: its cell is the header section's strip, and it is
    // empty when the header is hidden.
    if (row < 0) {
      const QHeaderView* h = view_->horizontalHeader();
      if (h->isHidden()) return QRect();
      area = h->viewport();
      r = QRect(h->sectionViewportPosition(s), 0, h->sectionSize(s), area->height());
    } else {
      r = view_->visualRect(model()->index(row, s));
    }
    // Clipping to the visible area turns a cell scrolled out of view into an empty rectangle; any
    // other cell is moved into the view's coordinates.
    r &= area->rect();
    if (r.isEmpty()) return QRect();
    return r.translated(area->mapTo(view_, QPoint(0, 0)));
  }

  // Numbered as the table view numbers its cells in the events it sends: the
  // title row and the indicator column count when shown, and every model
  // column counts, hidden or not.
  int childCount() const override {
    return (rowCount() + headerRow()) * (modelColumns() + headerColumn());
  }
  int childIndex(int row, int column) const override {
    const int s = sections().value(column, -1);
    if (s < 0) return -1;
    // For example, with the title row and indicator column shown and four model columns, row 2 in
    // section 1 gives (2+1)*(4+1)+1+1 = 17.
    return (row + headerRow()) * (modelColumns() + headerColumn()) + s + headerColumn();
  }
  bool childCell(int index, int& row, int& column) const override {
    const int width = modelColumns() + headerColumn();
    if (index < 0 || width == 0 || index >= childCount()) return false;
    // Reverses childIndex: 17 with width 5 gives row 3-1 = 2 and section 2-1 = 1. Indicator cells
    // (section -1) and hidden sections give false, and title-row cells give row -1.
    row = index / width - headerRow();
    const int s = index % width - headerColumn();
    column = int(sections().indexOf(s));
    if (row < 0 && !headerRow()) return false;
    return s >= 0 && column >= 0;
  }

 private:
  const QAbstractItemModel* model() const { return view_ ? view_->model() : nullptr; }
  int modelColumns() const { return model() ? model()->columnCount() : 0; }
  int headerRow() const { return view_ && !view_->horizontalHeader()->isHidden() ? 1 : 0; }
  int headerColumn() const { return view_ && !view_->verticalHeader()->isHidden() ? 1 : 0; }
  // The model columns shown, in the order the user sees them.
  QList<int> sections() const {
    QList<int> shown;
    if (!view_ || !model()) return shown;
    const QHeaderView* h = view_->horizontalHeader();
    for (int s = 0; s < model()->columnCount(); ++s)
      if (!h->isSectionHidden(s)) shown.append(s);
    // Sorting by visual index follows columns that the user has dragged to new places.
    std::sort(shown.begin(), shown.end(),
              [h](int a, int b) { return h->visualIndex(a) < h->visualIndex(b); });
    return shown;
  }

  // Guarded pointer: once the view is gone, every query answers as for an empty table.
  QPointer<TDBGridView> view_;
};

QAccessibleInterface* detailFactory(const QString&, QObject* object) {
  auto* view = qobject_cast<TDBGridView*>(object);
  // Any other object gets nullptr, which leaves it to other factories.
  if (!view) return nullptr;
  return new TAccessibleTable(view, std::make_unique<TDetailAccessibleSource>(view));
}

}  // namespace

void installDetailAccessibility() {
  // The flag stops each later detail table from installing the factory again.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(detailFactory);
}
