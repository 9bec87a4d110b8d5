// The record grid's marking operations: each asks its event first, then has
// the marks change; the marks' notice repaints the rows and tells assistive
// technology.
#include <algorithm>

#include "data/DataSet.h"
#include "data/errors.h"
#include "grid/GridAccessible.h"
#include "grid/Wwdbigrd.h"

namespace {

// A record set must be open to mark in it; the check goes to its links first
// as the record set's own browse-mode check does.
void checkBrowseMode(data::TDataSet& ds) {
  if (!ds.Active()) throw data::EDatabaseError(ds.Name(), data::msg::DataSetClosed);
  ds.DataEvent(data::deCheckBrowseMode);
}

}  // namespace

bool TwwCustomDBGrid::FireSelectRecord(bool selecting) {
  bool accept = true;
  if (OnMultiSelectRecord) OnMultiSelectRecord(this, selecting, accept);
  return accept;
}

bool TwwCustomDBGrid::FireSelectAll(bool selecting) {
  bool accept = true;
  if (OnMultiSelectAllRecords) OnMultiSelectAllRecords(this, selecting, accept);
  return accept;
}

const TwwSelectedList& TwwCustomDBGrid::SelectedList() const { return marks_->list(); }

bool TwwCustomDBGrid::IsRecordSelected() const { return marks_->currentMarked(); }

void TwwCustomDBGrid::SelectRecord() {
  data::TDataSet* ds = DataSet();
  if (!ds) return;
  checkBrowseMode(*ds);
  if (marks_->currentMarked()) return;
  if (!FireSelectRecord(true)) return;
  marks_->markCurrent();
}

void TwwCustomDBGrid::UnselectRecord() {
  if (!DataSet() || !marks_->currentMarked()) return;
  if (!FireSelectRecord(false)) return;
  marks_->unmarkCurrent();
}

void TwwCustomDBGrid::SelectAllRecords() {
  if (!DataSet()) return;
  if (!FireSelectAll(true)) return;
  marks_->markAll();
}

void TwwCustomDBGrid::UnselectAllRecords() {
  if (!DataSet()) return;
  if (!FireSelectAll(false)) return;
  marks_->clear();
  InvalidateGrid();
}

void TwwCustomDBGrid::marksChanged(long long firstRow, int count) {
  // The rows on screen among those whose marks changed.
  if (data::TDataSet* ds = DataSet(); ds && dataLink_->Active() && ds->RecNo() >= 1) {
    const long long top = ds->RecNo() - 1 - dataLink_->ActiveRecord();
    const int titles = options_.testFlag(dgTitles) ? 1 : 0;
    const long long from = std::max(firstRow, top);
    const long long to = std::min(firstRow + count, top + dataLink_->RecordCount());
    for (long long row = from; row < to; ++row) InvalidateRow(int(row - top) + titles);
  }
  notifyAccessibleMarksChanged(this, firstRow, count);
}

void TwwCustomDBGrid::ToggleRecordSelection() {
  if (IsRecordSelected())
    UnselectRecord();
  else
    SelectRecord();
}

int TwwCustomDBGrid::CurrentGridRow() const {
  if (!dataLink_->Active()) return -1;
  return dataLink_->ActiveRecord() + (options_.testFlag(dgTitles) ? 1 : 0);
}

void TwwCustomDBGrid::RefreshRowStates() { marks_->refreshRows(); }

bool TwwCustomDBGrid::RowSelected(int row) const { return marks_->rowMarked(row); }
