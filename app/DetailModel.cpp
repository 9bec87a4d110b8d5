/*
 * Presents a data set to Qt views through a private data link. The link's notices either reset the
 * model or report a moved cursor. The model reads the field display texts one row at a time and
 * caches them until the next reset. bindDetailTable ties a view's current index to the data set's
 * cursor in both directions. Cursor moves asked for by the view, and Ctrl+Delete deletions, both
 * go through runCommand, so they are refused while another command runs.
 */
#include "app/DetailModel.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include "app/CommandGate.h"
#include "app/ConfirmBox.h"
#include "app/DBGridView.h"
#include "app/ErrorBox.h"

class TDetailModel::Link : public data::TDataLink {
 public:
  explicit Link(TDetailModel& model) : data::TDataLink(true), model_(model) {}

 protected:
  // Changes of activity, data or layout can alter any row, so the cache is dropped; a scroll only
  // moves the cursor, so it just reports the new current row.
  void ActiveChanged() override { model_.reset(); }
  void DataSetChanged() override { model_.reset(); }
  void DataSetScrolled(int) override { emit model_.currentRowChanged(model_.currentRow()); }
  void LayoutChanged() override { model_.reset(); }

 private:
  TDetailModel& model_;
};

TDetailModel::TDetailModel(data::TDataSource* source, QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<Link>(*this)) {
  link_->SetDataSource(source);
}

TDetailModel::~TDetailModel() {
  // Detach first: the link must not call back into a half-destroyed model.
  link_->SetDataSource(nullptr);
}

data::TDataSet* TDetailModel::dataSet() const { return link_->DataSet(); }

// Clearing the cache between begin and end keeps views from reading stale texts, and the signal
// lets bound views find the cursor again.
void TDetailModel::reset() {
  beginResetModel();
  cache_.clear();
  endResetModel();
  emit currentRowChanged(currentRow());
}

int TDetailModel::rowCount(const QModelIndex& parent) const {
  data::TDataSet* ds = dataSet();
  // An inactive link shows no rows, even though columnCount still reports the fields.
  if (parent.isValid() || !link_->Active() || !ds) return 0;
  return static_cast<int>(ds->RecordCount());
}

int TDetailModel::columnCount(const QModelIndex& parent) const {
  data::TDataSet* ds = dataSet();
  if (parent.isValid() || !ds) return 0;
  return ds->FieldCount();
}

// All fields of a row are read together inside PeekRow for that row, once, and then served from
// the cache until reset drops it.
const QStringList& TDetailModel::rowTexts(int row) const {
  auto it = cache_.find(row);
  if (it != cache_.end()) return *it;
  QStringList texts;
  data::TDataSet* ds = dataSet();
  ds->PeekRow(row, [&] {
    for (int i = 0; i < ds->FieldCount(); ++i) texts << QString::fromStdString(ds->Field(i).DisplayText());
  });
  return *cache_.insert(row, texts);
}

QVariant TDetailModel::data(const QModelIndex& index, int role) const {
  data::TDataSet* ds = dataSet();
  if (!index.isValid() || !ds || !link_->Active() || index.column() >= ds->FieldCount()) return {};
  if (role == Qt::DisplayRole) {
    const QStringList& texts = rowTexts(index.row());
    // A cached row shorter than the column index gives an empty text instead of reading past its
    // end.
    return index.column() < texts.size() ? texts[index.column()] : QString();
  }
  if (role == Qt::TextAlignmentRole) {
    switch (ds->Field(index.column()).Alignment()) {
      case data::taRightJustify: return int(Qt::AlignRight | Qt::AlignVCenter);
      case data::taCenter: return int(Qt::AlignHCenter | Qt::AlignVCenter);
      default: return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  return {};
}

QVariant TDetailModel::headerData(int section, Qt::Orientation orientation, int role) const {
  data::TDataSet* ds = dataSet();
  if (orientation != Qt::Horizontal || !ds || section < 0 || section >= ds->FieldCount()) return {};
  const data::TField& f = ds->Field(section);
  if (role == Qt::DisplayRole) return QString::fromStdString(f.DisplayLabel());
  if (role == FieldNameRole) return QString::fromStdString(f.FieldName());
  if (role == DisplayWidthRole) return f.DisplayWidth();
  return {};
}

int TDetailModel::currentRow() const {
  data::TDataSet* ds = dataSet();
  if (!ds || !link_->Active() || ds->IsEmpty()) return -1;
  // RecNo counts from 1, so record 3 is row 2.
  return static_cast<int>(ds->RecNo() - 1);
}

void TDetailModel::moveToRow(int row) {
  data::TDataSet* ds = dataSet();
  int current = currentRow();
  if (!ds || current < 0 || row < 0 || row == current) return;
  // Moves relative to the cursor: going from row 2 to row 5 is MoveBy(3). Without a current
  // record, or for a negative row, nothing moves.
  ds->MoveBy(row - current);
}

bool TDetailModel::canDeleteCurrent() const {
  data::TDataSet* ds = dataSet();
  return ds && link_->Active() && !ds->IsEmpty() && ds->CanModify();
}

void TDetailModel::deleteCurrent() {
  if (data::TDataSet* ds = dataSet()) ds->Delete();
}

namespace {

// Ctrl+Delete on the view: confirm, then delete the current row. The two are
// one command, so nothing else runs (and moves the current row) while the
// confirmation is open.
class DeleteKeyFilter : public QObject {
 public:
  DeleteKeyFilter(TDetailModel& model, QObject* parent) : QObject(parent), model_(model) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Only Ctrl+Delete is handled; every other event goes on to the view.
    if (key->key() != Qt::Key_Delete || !(key->modifiers() & Qt::ControlModifier)) return false;
    auto* view = qobject_cast<QWidget*>(watched);
    runCommand([&] {
      if (model_.canDeleteCurrent() && confirmBox(QStringLiteral("Delete record?"), view)) model_.deleteCurrent();
    });
    // The key is consumed even when nothing is deleted, so the view never receives it.
    return true;
  }

 private:
  TDetailModel& model_;
};

}  // namespace

void bindDetailTable(TDBGridView& view, TDetailModel& model) {
  view.setModel(&model);
  // follow skips rows out of range and the row that is already current, which stops the two
  // directions from echoing each other. It keeps the current column, or else takes the column at
  // the viewport's left edge, or else column 0.
  auto follow = [&view, &model](int row) {
    if (row < 0 || row >= model.rowCount()) return;
    const QModelIndex current = view.currentIndex();
    if (current.isValid() && current.row() == row) return;
    const int column = current.isValid() ? current.column() : view.columnAt(0) < 0 ? 0 : view.columnAt(0);
    view.selectionModel()->setCurrentIndex(model.index(row, column),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  };
  QObject::connect(&model, &TDetailModel::currentRowChanged, &view, follow);
  // After a reset the view has lost its current index, so it is set from the cursor again.
  QObject::connect(&model, &QAbstractItemModel::modelReset, &view, [&model, follow] { follow(model.currentRow()); });
  // A row chosen in the view moves the record set; while another command runs
  // the move is refused and the view goes back to the record set's row.
  QObject::connect(view.selectionModel(), &QItemSelectionModel::currentRowChanged, &view,
                   [&model, follow](const QModelIndex& current, const QModelIndex&) {
                     // The row set by follow itself equals the cursor's row and stops here.
                     if (!current.isValid() || current.row() == model.currentRow()) return;
                     if (!runCommand([&] { model.moveToRow(current.row()); })) follow(model.currentRow());
                   });
  // Parented to the view, the filter is destroyed together with it.
  view.installEventFilter(new DeleteKeyFilter(model, &view));
}
