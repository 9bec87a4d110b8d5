#pragma once
// The detail tables' model: every row of a record set seen through a data
// link, one column per field, with the record set's current record as the
// view's current row.
#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <memory>

#include "data/DataSource.h"

class TDBGridView;

class TDetailModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TDetailModel(data::TDataSource* source, QObject* parent = nullptr);
  ~TDetailModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Horizontal: the field's display label, its name (FieldNameRole) and its
  // display width (DisplayWidthRole).
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  data::TDataSet* dataSet() const;
  // The current record's row, -1 when there is none.
  int currentRow() const;
  // Moves the record set to `row` (a move, with its notices).
  void moveToRow(int row);
  // Whether the current record can be deleted, and deleting it.
  bool canDeleteCurrent() const;
  void deleteCurrent();

 signals:
  void currentRowChanged(int row);

 private:
  class Link;
  void reset();
  const QStringList& rowTexts(int row) const;

  std::unique_ptr<Link> link_;
  mutable QHash<int, QStringList> cache_;
};

// Binds a detail table to a model: the view shows the model's rows and
// follows its current row, a row chosen in the view becomes the record set's
// current record, and Ctrl+Delete deletes the current row after the
// confirmation "Delete record?". Errors go to the application error box.
void bindDetailTable(TDBGridView& view, TDetailModel& model);
