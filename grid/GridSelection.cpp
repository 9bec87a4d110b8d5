// The record grid's selected records: the selected list and the operations
// that change it, and the row states that painting reads.
#include "data/DataSet.h"
#include "data/errors.h"
#include "grid/GridAccessible.h"
#include "grid/Wwdbigrd.h"

namespace {

// A record set must be open to select in it; the check goes to its links first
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

bool TwwCustomDBGrid::IsRecordSelected() const {
  data::TDataSet* ds = DataSet();
  if (!ds || ds->State() == data::dsEdit || ds->State() == data::dsInsert) return false;
  const data::TBookmark current = ds->GetBookmark();
  return current && selectedList_.Designates(*current);
}

void TwwCustomDBGrid::SelectRecord() {
  data::TDataSet* ds = DataSet();
  if (!ds) return;
  checkBrowseMode(*ds);
  if (IsRecordSelected()) return;
  if (!FireSelectRecord(true)) return;
  if (const data::TBookmark b = ds->GetBookmark()) {
    selectedList_.Append(*b);
    notifyAccessibleMarksChanged(this, ds->RecNo() - 1, 1);
  }
  InvalidateRow(CurrentGridRow());
}

void TwwCustomDBGrid::UnselectRecord() {
  data::TDataSet* ds = DataSet();
  if (!ds || !IsRecordSelected()) return;
  if (!FireSelectRecord(false)) return;
  const data::TBookmark b = ds->GetBookmark();
  if (b && selectedList_.Remove(*b)) {
    InvalidateRow(CurrentGridRow());
    notifyAccessibleMarksChanged(this, ds->RecNo() - 1, 1);
  }
}

void TwwCustomDBGrid::SelectAllRecords() {
  data::TDataSet* ds = DataSet();
  if (!ds) return;
  if (!FireSelectAll(true)) return;
  selectedList_.Clear();
  data::TBookmark saved = ds->GetBookmark();
  // Neither this grid nor a detail of the record set follows the walk; the
  // resumption sends one data-change notice.
  ds->DisableControls();
  try {
    ds->First();
    selectedList_.Reserve(static_cast<std::size_t>(ds->RecordCount()));
    while (!ds->Eof()) {
      if (const data::TBookmark b = ds->GetBookmark()) selectedList_.Append(*b);
      ds->Next();
    }
    ds->GotoBookmark(saved);
  } catch (...) {
    ds->FreeBookmark(saved);
    ds->EnableControls();
    throw;
  }
  ds->FreeBookmark(saved);
  ds->EnableControls();
  announceMarksOnScreen();
}

void TwwCustomDBGrid::UnselectAllRecords() {
  if (!DataSet()) return;
  if (!FireSelectAll(false)) return;
  selectedList_.Clear();
  InvalidateGrid();
  rowStates_.assign(static_cast<std::size_t>(dataLink_->RecordCount()), false);
  announceMarksOnScreen();
}

void TwwCustomDBGrid::announceMarksOnScreen() {
  data::TDataSet* ds = DataSet();
  if (!dataLink_->Active() || !ds || !ds->Active() || ds->RecNo() < 1) return;
  // The records of the link's window: the ones the user sees.
  const long long top = ds->RecNo() - 1 - dataLink_->ActiveRecord();
  notifyAccessibleMarksChanged(this, top, dataLink_->RecordCount());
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

void TwwCustomDBGrid::RefreshRowStates() {
  rowStates_.clear();
  const int rows = dataLink_->RecordCount();
  if (selectedList_.IsEmpty()) {
    rowStates_.assign(static_cast<std::size_t>(rows), false);
    return;
  }
  const int saved = dataLink_->ActiveRecord();
  try {
    for (int row = 0; row < rows; ++row) {
      dataLink_->SetActiveRecord(row);
      rowStates_.push_back(IsRecordSelected());
    }
  } catch (...) {
    // Rows not asked count as not selected.
  }
  dataLink_->SetActiveRecord(saved);
}

bool TwwCustomDBGrid::RowSelected(int row) const {
  return row >= 0 && row < static_cast<int>(rowStates_.size()) && rowStates_[static_cast<std::size_t>(row)];
}
