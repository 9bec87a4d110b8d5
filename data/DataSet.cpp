/*
 * Implements the record set on top of a client result held in rs_, which has every row, while the
 * record set keeps only a window of Row entries. Each Row is a position in the result plus the
 * values of that row's calculated fields. Open calls OpenCursor, binds the fields to columns and
 * fills the window from the start. Moves slide or refill the window, then tell the attached data
 * sources through DataEvent. The window's size follows the largest buffer count among the links.
 * calcRow_ redirects field reads to a row being calculated or peeked, and
 * DisableControls/EnableControls hold notices back and release one at the end.
 */
#include "data/DataSet.h"

#include <algorithm>

#include "data/DataSource.h"
#include "data/client/error.h"
#include "data/errors.h"

namespace data {

namespace {

// Folds only ASCII A–Z, so "Name" matches "NAME"; every other byte, including non-ASCII letters,
// must match exactly.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TDataSet::TDataSet(std::string name) : name_(std::move(name)) {}

TDataSet::~TDataSet() {
  // Links and data sources may outlive the record set; leave them nothing to
  // call back into.
  for (TDataSource* ds : std::vector<TDataSource*>(dataSources_)) ds->SetDataSet(nullptr);
  // Fields may outlive the record set too; clearing their back-pointer leaves them nothing to call
  // into.
  for (auto& f : fields_) f->dataSet_ = nullptr;
}

void TDataSet::Fail(std::string_view message) const { throw EDatabaseError(name_, message); }

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) Fail(msg::DataSetClosed);
}

// --- fields

TField* TDataSet::FindField(std::string_view fieldName) const {
  for (auto& f : fields_) {
    if (sameNameIgnoringCase(f->FieldName(), fieldName)) return f.get();
  }
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view fieldName) const {
  TField* f = FindField(fieldName);
  if (!f) Fail(format(msg::FieldNotFound, {fieldName}));
  return *f;
}

int TDataSet::IndexOfField(const TField* f) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].get() == f) return static_cast<int>(i);
  }
  return -1;
}

void TDataSet::AdoptField(std::unique_ptr<TField> f) {
  if (state_ != dsInactive) Fail(msg::DataSetOpen);
  f->dataSet_ = this;
  // Calculated fields get consecutive slots in adoption order; the slot indexes Row::calc. For
  // example, the third calculated field added gets slot 2.
  if (f->Calculated()) f->calcSlot_ = calcFieldCount_++;
  fields_.push_back(std::move(f));
}

void TDataSet::MoveField(int from, int to) {
  const int n = static_cast<int>(fields_.size());
  // An out-of-range index or a move onto itself is ignored without a notice.
  if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
  // Example: for fields A B C D, MoveField(0, 2) removes A to leave B C D, then inserts it at 2,
  // giving B C A D.
  auto f = std::move(fields_[from]);
  fields_.erase(fields_.begin() + from);
  fields_.insert(fields_.begin() + to, std::move(f));
  DataEvent(deLayoutChange);
}

void TDataSet::BindFields() {
  if (fields_.empty()) {
    // No persistent fields: one field per column, for as long as the record set is open.
    const auto& cols = rs_->columns();
    for (std::size_t i = 0; i < cols.size(); ++i) {
      auto f = makeDefaultField(fieldTypeOfClientType(cols[i].type), cols[i].size);
      // Column types with no field class are skipped, but fieldNo_ keeps the real column index, so
      // the values still line up.
      if (!f) continue;
      f->SetFieldName(cols[i].name);
      f->dataSet_ = this;
      f->fieldNo_ = static_cast<int>(i);
      fields_.push_back(std::move(f));
    }
    // Marks the fields as made here, so UnbindFields discards them on close while persistent
    // fields survive.
    defaultFields_ = true;
    return;
  }
  const auto& cols = rs_->columns();
  for (auto& f : fields_) {
    // Only data fields map to columns; calculated fields are read through calcSlot_ instead.
    if (f->FieldKind() != fkData) continue;
    int col = rs_->findColumn(f->FieldName());
    // The throw reaches Open's catch, whose ReleaseCursor unbinds the fields bound so far.
    if (col < 0) Fail(format(msg::FieldNotFound, {f->DisplayName()}));
    TFieldType colType = fieldTypeOfClientType(cols[col].type);
    if (!f->AcceptsColumnType(colType)) {
      Fail(format(msg::FieldTypeMismatch,
                  {f->DisplayName(), fieldTypeName(f->DataType()), fieldTypeName(colType)}));
    }
    f->fieldNo_ = col;
  }
}

void TDataSet::UnbindFields() {
  if (defaultFields_) {
    fields_.clear();
    defaultFields_ = false;
    return;
  }
  for (auto& f : fields_) f->fieldNo_ = -1;
}

// --- values

long long TDataSet::CurrentPos() const {
  // A row being calculated or peeked takes precedence over the window's current row.
  if (calcRow_) return calcRow_->pos;
  if (window_.empty()) return -1;
  return window_[activeRecord_].pos;
}

dbclient::Value TDataSet::FieldValue(const TField& f) const {
  if (state_ == dsInactive || !rs_) return {};
  if (f.calcSlot_ >= 0) {
    const Row* row = calcRow_ ? calcRow_ : (window_.empty() ? nullptr : &window_[activeRecord_]);
    // A row with no calculated values, or a slot beyond them, reads as an empty value.
    if (!row || f.calcSlot_ >= static_cast<int>(row->calc.size())) return {};
    return row->calc[f.calcSlot_];
  }
  long long pos = CurrentPos();
  if (pos < 0 || f.fieldNo_ < 0) return {};
  return rs_->value(pos, f.fieldNo_);
}

void TDataSet::SetFieldValue(TField& f, dbclient::Value v) {
  // Writes are accepted only to calculated fields during OnCalcFields; every other case throws.
  if (state_ == dsCalcFields && calcRow_ && f.calcSlot_ >= 0) {
    calcRow_->calc[f.calcSlot_] = std::move(v);
    return;
  }
  if (state_ == dsInactive) Fail(msg::DataSetClosed);
  Fail("Dataset not in edit or insert mode");
}

TDataSet::Row TDataSet::FetchRow(long long pos) {
  Row row{pos, {}};
  CalculateFields(row);
  return row;
}

void TDataSet::CalculateFields(Row& row) {
  // With no calculated fields, the row's calc stays empty and OnCalcFields is never called.
  if (calcFieldCount_ == 0) return;
  row.calc.assign(calcFieldCount_, dbclient::Value{});
  // State and calcRow_ are saved and restored on both paths, so a throwing handler, or a nested
  // calculation through PeekRow, leaves the outer state intact.
  TDataSetState saved = state_;
  Row* savedRow = calcRow_;
  state_ = dsCalcFields;
  calcRow_ = &row;
  try {
    if (OnCalcFields) OnCalcFields(*this);
  } catch (...) {
    state_ = saved;
    calcRow_ = savedRow;
    throw;
  }
  state_ = saved;
  calcRow_ = savedRow;
}

void TDataSet::PeekRow(long long position, const std::function<void()>& reader) {
  CheckActive();
  // A position outside the result does nothing, and reader is never called.
  if (position < 0 || position >= rs_->recordCount()) return;
  Row row = FetchRow(position);
  // State stays unchanged, unlike in CalculateFields, so SetFieldValue throws during reader.
  Row* saved = calcRow_;
  calcRow_ = &row;
  try {
    reader();
  } catch (...) {
    calcRow_ = saved;
    throw;
  }
  calcRow_ = saved;
}

// --- window

void TDataSet::FillFrom(long long firstPos) {
  window_.clear();
  long long count = rs_->recordCount();
  // Stops at the result's end or at bufferCount_. For example, with 3 rows and a buffer count of
  // 5, the window holds rows 0..2.
  for (long long p = firstPos; p < count && static_cast<int>(window_.size()) < bufferCount_; ++p) {
    window_.push_back(FetchRow(p));
  }
  activeRecord_ = 0;
}

void TDataSet::FillAround(long long pos) {
  window_.clear();
  long long count = rs_->recordCount();
  // Centres pos. For example, with a buffer count of 5, pos 10 and 12 rows: first=8, last=11, then
  // first=min(8, 11-4)=7, giving a window of 7..11 with activeRecord_ 3.
  long long first = std::max<long long>(0, pos - (bufferCount_ - 1) / 2);
  long long last = std::min<long long>(count - 1, first + bufferCount_ - 1);
  // Short of rows after it: take more before, as far as rows exist.
  first = std::max<long long>(0, std::min(first, last - bufferCount_ + 1));
  for (long long p = first; p <= last; ++p) window_.push_back(FetchRow(p));
  activeRecord_ = static_cast<int>(pos - first);
}

void TDataSet::UpdateBufferCount() {
  int n = 1;
  for (TDataSource* ds : dataSources_) {
    // The count never falls below 1, even with no links.
    for (TDataLink* l : ds->Links()) n = std::max(n, l->BufferCount());
  }
  if (n == bufferCount_) return;
  bufferCount_ = n;
  // When inactive, only the number is stored; the next fill uses it.
  if (state_ == dsInactive || !rs_ || window_.empty()) return;
  long long count = rs_->recordCount();
  // Shrink: drop rows after the current one first, then before it.
  while (static_cast<int>(window_.size()) > bufferCount_) {
    if (activeRecord_ < static_cast<int>(window_.size()) - 1) {
      window_.pop_back();
    } else {
      window_.erase(window_.begin());
      --activeRecord_;
    }
  }
  // Grow: more rows after the window, then before it.
  while (static_cast<int>(window_.size()) < bufferCount_ && window_.back().pos + 1 < count) {
    window_.push_back(FetchRow(window_.back().pos + 1));
  }
  while (static_cast<int>(window_.size()) < bufferCount_ && window_.front().pos > 0) {
    window_.insert(window_.begin(), FetchRow(window_.front().pos - 1));
    ++activeRecord_;
  }
}

void TDataSet::SetActiveRecord(int index) {
  if (index >= 0 && index < static_cast<int>(window_.size())) activeRecord_ = index;
}

// --- open and close

void TDataSet::Open() {
  // Opening an open record set does nothing, and BeforeOpen is not run.
  if (state_ != dsInactive) return;
  if (BeforeOpen) BeforeOpen(*this);
  try {
    auto rs = OpenCursor();
    // Waiting for a connection lets the event loop run; if what ran meanwhile
    // opened this record set, that opening stands.
    if (state_ != dsInactive) return;
    rs_ = std::move(rs);
    // A statement with no result set is an error, and the catch below releases what was taken.
    if (!rs_) Fail(msg::NoResultSet);
    BindFields();
    FillFrom(0);
    bof_ = true;
    // An empty result is at both ends at once.
    eof_ = window_.empty();
  } catch (...) {
    ReleaseCursor();
    throw;
  }
  SetState(dsBrowse);
  if (AfterOpen) AfterOpen(*this);
}

void TDataSet::ReleaseCursor() {
  window_.clear();
  activeRecord_ = 0;
  bof_ = eof_ = false;
  UnbindFields();
  rs_.reset();
  // CloseCursor runs only after the rows and fields are released.
  CloseCursor();
}

void TDataSet::Close() {
  if (state_ == dsInactive) return;
  if (BeforeClose) BeforeClose(*this);
  // Links learn of the state change before the rows are dropped.
  SetState(dsInactive);
  ReleaseCursor();
  if (AfterClose) AfterClose(*this);
}

void TDataSet::SetState(TDataSetState s) {
  if (state_ == s) return;
  state_ = s;
  DataEvent(deUpdateState);
}

void TDataSet::CursorRefreshed() {
  window_.clear();
  activeRecord_ = 0;
  // First checks the state, runs the scroll handlers and sends deDataSetChange.
  First();
}

// --- notices

void TDataSet::AttachDataSource(TDataSource* ds) {
  // Attaching twice adds the source once, but the buffer count is recomputed each time.
  if (std::find(dataSources_.begin(), dataSources_.end(), ds) == dataSources_.end()) dataSources_.push_back(ds);
  UpdateBufferCount();
}

void TDataSet::DetachDataSource(TDataSource* ds) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), ds), dataSources_.end());
  UpdateBufferCount();
}

void TDataSet::DataEvent(TDataEvent event, long long info) {
  if (disableCount_ > 0) {
    // While suspended, only a layout change or a switch to inactive is remembered, as
    // deLayoutChange; every other notice is dropped.
    if (event == deLayoutChange || (event == deUpdateState && state_ == dsInactive)) pendingEvent_ = deLayoutChange;
    return;
  }
  // A link may attach or detach sources while it is told; walk a copy.
  for (TDataSource* ds : std::vector<TDataSource*>(dataSources_)) ds->DataEvent(event, info);
}

void TDataSet::DisableControls() {
  // Only the outermost suspension records the state and resets the pending notice.
  if (disableCount_++ == 0) {
    disableState_ = state_;
    pendingEvent_ = deDataSetChange;
  }
}

void TDataSet::EnableControls() {
  // An unmatched EnableControls is ignored.
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  if (disableState_ != state_) DataEvent(deUpdateState);
  // The pending notice goes out only if the record set was open both when suspended and now.
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(pendingEvent_);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
}

// --- moves

void TDataSet::First() {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  FillFrom(0);
  bof_ = true;
  eof_ = window_.empty();
  DataEvent(deDataSetChange);
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Last() {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  long long count = rs_->recordCount();
  window_.clear();
  for (long long p = std::max<long long>(0, count - bufferCount_); p < count; ++p) window_.push_back(FetchRow(p));
  activeRecord_ = window_.empty() ? 0 : static_cast<int>(window_.size()) - 1;
  eof_ = true;
  bof_ = window_.empty();
  DataEvent(deDataSetChange);
  if (AfterScroll) AfterScroll(*this);
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  // Moving past an end, or by zero, returns 0 with no notice and no AfterScroll.
  if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
  bof_ = eof_ = false;
  const std::size_t oldRows = window_.size();
  const long long count = rs_->recordCount();
  int slid = 0;
  int moved = 0;
  if (window_.empty()) {
    // Nothing to step through: an empty result is at both ends.
    bof_ = eof_ = true;
  }
  while (distance > 0 && !window_.empty()) {
    if (activeRecord_ < static_cast<int>(window_.size()) - 1) {
      ++activeRecord_;
    } else if (window_.back().pos + 1 < count) {
      Row row = FetchRow(window_.back().pos + 1);
      // A full window slides: its first row is dropped and slid goes down by one; otherwise the
      // window grows.
      if (static_cast<int>(window_.size()) >= bufferCount_) {
        window_.erase(window_.begin());
        --slid;
      } else {
        ++activeRecord_;
      }
      window_.push_back(std::move(row));
      activeRecord_ = static_cast<int>(window_.size()) - 1;
    } else {
      eof_ = true;
      break;
    }
    ++moved;
    --distance;
  }
  while (distance < 0 && !window_.empty()) {
    if (activeRecord_ > 0) {
      --activeRecord_;
    } else if (window_.front().pos > 0) {
      Row row = FetchRow(window_.front().pos - 1);
      if (static_cast<int>(window_.size()) >= bufferCount_) {
        window_.pop_back();
        ++slid;
      }
      window_.insert(window_.begin(), std::move(row));
      activeRecord_ = 0;
    } else {
      bof_ = true;
      break;
    }
    ++moved;
    ++distance;
  }
  // Same size means the rows only shifted: the notice carries slid. For example, with a buffer
  // count of 3, rows 5..7 at 7, MoveBy(2) drops 5 and 6 and sends deDataSetScroll with -2.
  if (window_.size() == oldRows) {
    DataEvent(deDataSetScroll, slid);
  } else {
    DataEvent(deDataSetChange);
  }
  if (AfterScroll) AfterScroll(*this);
  return moved;
}

long long TDataSet::RecordCount() const {
  CheckActive();
  return rs_->recordCount();
}

long long TDataSet::RecNo() const {
  if (state_ == dsInactive || window_.empty()) return -1;
  return CurrentPos() + 1;
}

// --- bookmarks

TBookmark TDataSet::GetBookmark() const {
  // No bookmark in calculation or other special states, or on an empty window.
  if ((state_ != dsBrowse && state_ != dsEdit && state_ != dsInsert) || window_.empty()) return std::nullopt;
  return rs_->bookmarkAt(window_[activeRecord_].pos);
}

TBookmark TDataSet::BookmarkAt(long long position) const {
  if (state_ == dsInactive || !rs_ || position < 0 || position >= rs_->recordCount()) return std::nullopt;
  return rs_->bookmarkAt(position);
}

bool TDataSet::BookmarkValid(const TBookmark& b) const {
  if (!b || state_ == dsInactive || !rs_) return false;
  // The bookmark is compared with itself; only Equal means the client still recognises it.
  return rs_->compareBookmarks(*b, *b) == dbclient::BookmarkOrder::Equal;
}

void TDataSet::GotoBookmark(const TBookmark& b) {
  if (!b) return;
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  try {
    // Any client failure to move becomes the record-not-found error.
    rs_->moveToBookmark(*b);
  } catch (const dbclient::Error&) {
    Fail(msg::RecordNotFound);
  }
  // The window is rebuilt around wherever the client's cursor landed.
  FillAround(rs_->position());
  bof_ = eof_ = false;
  DataEvent(deDataSetChange);
  if (AfterScroll) AfterScroll(*this);
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  if (!a && !b) return 0;
  if (!b) return -1;
  if (!a) return 1;
  dbclient::BookmarkOrder order = rs_ ? rs_->compareBookmarks(*a, *b) : dbclient::BookmarkOrder::NotComparable;
  switch (order) {
    case dbclient::BookmarkOrder::Less: return -1;
    case dbclient::BookmarkOrder::Equal: return 0;
    case dbclient::BookmarkOrder::Greater: return 1;
    default: break;
  }
  // Not comparable: order by the values themselves, never calling them equal.
  if (a->result != b->result) return a->result > b->result ? 1 : -1;
  return a->row > b->row ? 1 : -1;
}

// --- deleting

bool TDataSet::CanModify() const { return state_ != dsInactive && rs_ && rs_->supportsUpdates(); }

void TDataSet::Delete() {
  CheckActive();
  if (window_.empty()) Fail(msg::DataSetEmpty);
  CheckBrowseMode();
  if (BeforeDelete) BeforeDelete(*this);
  if (BeforeScroll) BeforeScroll(*this);
  long long pos = window_[activeRecord_].pos;
  try {
    // Window rows are positions only, so the client's cursor must be moved to the row before
    // deleting it.
    rs_->moveTo(pos);
    rs_->deleteCurrent();
  } catch (const dbclient::Error& e) {
    // The client error is rethrown as a database error that keeps its diagnostics.
    throw EDatabaseError(e.what(), TClientDiagnostics::of(e));
  }
  long long count = rs_->recordCount();
  if (count == 0) {
    window_.clear();
    activeRecord_ = 0;
    bof_ = eof_ = true;
  } else {
    // The same position now holds the next row; deleting the last row moves to the new last one.
    // For example, deleting pos 9 of 10 rows leaves count 9, then FillAround(8).
    FillAround(std::min(pos, count - 1));
    bof_ = eof_ = false;
  }
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
  if (AfterDelete) AfterDelete(*this);
  if (AfterScroll) AfterScroll(*this);
}

}  // namespace data
