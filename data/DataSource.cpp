/*
 * Keeps record sets, data sources and data links in step. Each side updates the other on attach
 * and detach. TDataSource::DataEvent hands each notice to the links that are still attached.
 * TDataLink::DataEvent tracks whether a link is active and which window rows it shows, then calls
 * its virtual hooks. TMasterDataLink turns those hooks into the OnMasterChange and OnMasterDisable
 * callbacks, filtered by a list of master fields.
 */
#include "data/DataSource.h"

#include <algorithm>

namespace data {

// --- TDataSource

TDataSource::TDataSource(std::string name) : name_(std::move(name)) {}

TDataSource::~TDataSource() {
  // Iterates a copy, because SetDataSource(nullptr) calls RemoveLink, which erases from links_
  // while the loop runs.
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* ds) {
  if (ds == dataSet_) return;
  // Detaches from the old record set before attaching to the new one, then tells every link, since
  // State() depends on the record set.
  if (dataSet_) dataSet_->DetachDataSource(this);
  dataSet_ = ds;
  if (dataSet_) dataSet_->AttachDataSource(this);
  NotifyLinksOfState();
}

void TDataSource::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  NotifyLinksOfState();
}

TDataSetState TDataSource::State() const {
  return enabled_ && dataSet_ ? dataSet_->State() : dsInactive;
}

void TDataSource::NotifyLinksOfState() { DataEvent(deUpdateState, 0); }

void TDataSource::AddLink(TDataLink* link) {
  links_.push_back(link);
  if (dataSet_) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataSet_) dataSet_->UpdateBufferCount();
}

void TDataSource::DataEvent(TDataEvent event, long long info) {
  // Letting deUpdateState through while inactive is what tells a link that it has just become
  // inactive.
  if (event != deUpdateState && State() == dsInactive) return;
  // Details first, so that a grid showing a detail of this record set's
  // master sees the detail's new rows; within each group the last attached first.
  std::vector<TDataLink*> order(links_.rbegin(), links_.rend());
  // Stable, so the reversed order holds within each group: links A (visual), B, C (visual),
  // attached in that order, are called as B, C, A.
  std::stable_partition(order.begin(), order.end(), [](TDataLink* l) { return !l->VisualControl(); });
  for (TDataLink* l : order) {
    // A link may have been detached by an earlier one.
    if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->DataEvent(event, info);
  }
}

// --- TDataLink

TDataLink::TDataLink(bool visualControl) : visual_(visualControl) {}

TDataLink::~TDataLink() {
  if (dataSource_) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* ds) {
  if (ds == dataSource_) return;
  if (dataSource_) dataSource_->RemoveLink(this);
  dataSource_ = ds;
  if (dataSource_) dataSource_->AddLink(this);
  DataEvent(deUpdateState, 0);
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetBufferCount(int n) {
  if (n < 1) n = 1;
  if (n == bufferCount_) return;
  bufferCount_ = n;
  if (TDataSet* ds = DataSet()) ds->UpdateBufferCount();
  if (active_) UpdateRange();
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return 0;
  // Example: buffer 10, window of 25 rows, firstRecord_ 20 gives min(10, 5) = 5 rows; a window
  // shorter than firstRecord_ gives 0.
  return std::max(0, std::min(bufferCount_, ds->WindowRowCount() - firstRecord_));
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return 0;
  return ds->ActiveRecord() - firstRecord_;
}

void TDataLink::SetActiveRecord(int index) {
  if (TDataSet* ds = DataSet(); active_ && ds) ds->SetActiveRecord(firstRecord_ + index);
}

void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) {
    firstRecord_ = 0;
    return;
  }
  int active = ds->ActiveRecord();
  int rows = ds->WindowRowCount();
  // Slides the window the least distance that keeps the active row visible, then keeps it inside
  // the rows. Buffer 5, 20 rows, active 12, first 0: 12 >= 5 gives first 8; a later active row of
  // 2 gives first 2.
  if (firstRecord_ > active) firstRecord_ = active;
  if (active >= firstRecord_ + bufferCount_) firstRecord_ = active - bufferCount_ + 1;
  if (firstRecord_ + bufferCount_ > rows) firstRecord_ = rows - bufferCount_;
  if (firstRecord_ < 0) firstRecord_ = 0;
}

void TDataLink::DataEvent(TDataEvent event, long long info) {
  switch (event) {
    case deUpdateState: {
      bool nowActive = dataSource_ && dataSource_->State() != dsInactive;
      if (nowActive != active_) {
        active_ = nowActive;
        firstRecord_ = 0;
        if (active_) UpdateRange();
        ActiveChanged();
      } else if (active_) {
        // A state change that leaves the link active reaches the link as EditingChanged rather
        // than ActiveChanged.
        EditingChanged();
      }
      break;
    }
    case deDataSetChange:
      if (!active_) break;
      UpdateRange();
      DataSetChanged();
      break;
    case deDataSetScroll:
      if (!active_) break;
      // info carries the scroll distance; firstRecord_ is shifted by it first, so UpdateRange only
      // corrects what still falls outside.
      firstRecord_ += static_cast<int>(info);
      UpdateRange();
      DataSetScrolled(static_cast<int>(info));
      break;
    case deLayoutChange:
      if (!active_) break;
      UpdateRange();
      LayoutChanged();
      break;
    case deRecordChange:
      if (active_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deCheckBrowseMode:
      if (active_) CheckBrowseMode();
      break;
    default:
      break;
  }
}

// --- TMasterDataLink

TMasterDataLink::TMasterDataLink(TDataSet* detail) : TDataLink(false), detail_(detail) {}

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == fieldNames_) return;
  fieldNames_ = names;
  UpdateFields();
}

void TMasterDataLink::UpdateFields() {
  fields_.clear();
  TDataSet* master = DataSet();
  if (!Active() || !master) return;
  std::size_t start = 0;
  // The test start <= size lets a last piece without a trailing ';' be read. "A;;B;" yields A and
  // B, and empty pieces are skipped.
  while (start <= fieldNames_.size()) {
    std::size_t end = fieldNames_.find(';', start);
    if (end == std::string::npos) end = fieldNames_.size();
    std::string name = fieldNames_.substr(start, end - start);
    if (!name.empty()) {
      // A name the master lacks is left out without error.
      if (TField* f = master->FindField(name)) fields_.push_back(f);
    }
    start = end + 1;
  }
}

void TMasterDataLink::ActiveChanged() {
  UpdateFields();
  if (Active()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (!DataSource() || DataSource()->State() == dsSetKey) return;
  // A null field, which arrives from DataSetChanged, always passes; a single field passes only
  // when it is one of the resolved master fields.
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace data
