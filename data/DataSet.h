#pragma once
// Record sets: a static result held by the database client, seen through typed
// fields, a window of fetched rows, moves, bookmarks and notices to data sources.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/Fields.h"
#include "data/client/recordset.h"

namespace data {

class TDataSource;

enum TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter,
  dsNewValue, dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening,
};

enum TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange,
  deFieldListChange, deFocusControl, deParentScroll,
};

// A bookmark: empty, or the client's designation of one row of one result.
using TBookmark = std::optional<dbclient::Bookmark>;

class TDataSet {
 public:
  using Handler = std::function<void(TDataSet&)>;

  explicit TDataSet(std::string name = {});
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }

  // Opening and closing. Open does nothing on an open record set; a failed open
  // leaves it inactive with nothing fetched, and the error passes on.
  void Open();
  void Close();
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool on) { on ? Open() : Close(); }
  TDataSetState State() const { return state_; }

  // Moves. Each raises the closed-dataset error on an inactive record set.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);  // the number of rows actually moved
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return window_.empty(); }
  long long RecordCount() const;  // the closed-dataset error when inactive
  long long RecNo() const;        // 1-based; -1 when empty or inactive

  // Fields, in the order of declaration.
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Field(int index) const { return *fields_.at(index); }
  TField* FindField(std::string_view fieldName) const;  // ignoring case; null when none
  TField& FieldByName(std::string_view fieldName) const;  // "Field '%s' not found"
  int IndexOfField(const TField* f) const;
  // Adds a persistent field (the record set owns it). Only while inactive.
  template <class F>
  F& AddField(std::string fieldName, TFieldKind kind = fkData, std::string componentName = {}) {
    auto f = std::make_unique<F>();
    F& ref = *f;
    ref.SetFieldName(std::move(fieldName));
    ref.SetFieldKind(kind);
    ref.SetName(std::move(componentName));
    AdoptField(std::move(f));
    return ref;
  }
  void AdoptField(std::unique_ptr<TField> f);
  // Moves the field at index `from` to index `to` (the others keep their
  // order) and sends the layout-change notice.
  void MoveField(int from, int to);

  // Bookmarks. GetBookmark gives none unless browsing a non-empty record set.
  TBookmark GetBookmark() const;
  // A bookmark of the row at `position` (0-based) of the result, without a
  // move; none when the record set is closed or the position lies outside.
  TBookmark BookmarkAt(long long position) const;
  void GotoBookmark(const TBookmark& b);
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;
  void FreeBookmark(TBookmark& b) const { b.reset(); }
  bool BookmarkValid(const TBookmark& b) const;

  // Suspending link notices. Resuming the last suspension sends the state
  // change (if any) and one pending notice.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // Deletes the current row from the database and the result.
  void Delete();
  bool CanModify() const;

  // Handlers, optional.
  Handler BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeScroll, AfterScroll,
      BeforeDelete, AfterDelete, OnCalcFields;

  // Data sources and the window of rows, for data sources and links.
  void AttachDataSource(TDataSource* ds);
  void DetachDataSource(TDataSource* ds);
  void UpdateBufferCount();       // the largest buffer count among the links
  int WindowRowCount() const { return static_cast<int>(window_.size()); }
  int ActiveRecord() const { return activeRecord_; }
  // Makes another row of the window current, with no move, notice or fetch.
  void SetActiveRecord(int index);
  int BufferCount() const { return bufferCount_; }

  // Field access, for the fields.
  dbclient::Value FieldValue(const TField& f) const;
  void SetFieldValue(TField& f, dbclient::Value v);

  // Sends a notice to the data sources, honouring suspension.
  void DataEvent(TDataEvent event, long long info = 0);

  // Runs `reader` with the row at `position` (0-based) as the current row of
  // the fields, its calculated fields computed afresh; nothing else moves and
  // no notice is sent. For views that show every row of a result at once.
  void PeekRow(long long position, const std::function<void()>& reader);

 protected:
  // Runs the statement and returns its result; null when the statement gives
  // no result set. Called by Open after BeforeOpen.
  virtual std::unique_ptr<dbclient::Recordset> OpenCursor() = 0;
  // After the rows are released on close or after a failed open.
  virtual void CloseCursor() {}
  dbclient::Recordset* Cursor() const { return rs_.get(); }
  // Replaces the rows after the client re-ran the statement, and moves to the
  // first row. For requery.
  void CursorRefreshed();
  void SetState(TDataSetState s);
  void CheckActive() const;
  [[noreturn]] void Fail(std::string_view message) const;

 private:
  struct Row {
    long long pos;
    std::vector<dbclient::Value> calc;
  };

  void BindFields();
  void UnbindFields();
  void ReleaseCursor();
  Row FetchRow(long long pos);
  void CalculateFields(Row& row);
  void FillFrom(long long firstPos);
  void FillAround(long long pos);
  void CheckBrowseMode();
  long long CurrentPos() const;

  std::string name_;
  TDataSetState state_ = dsInactive;
  std::vector<std::unique_ptr<TField>> fields_;
  bool defaultFields_ = false;
  int calcFieldCount_ = 0;
  std::unique_ptr<dbclient::Recordset> rs_;
  std::vector<Row> window_;
  int activeRecord_ = 0;
  int bufferCount_ = 1;
  bool bof_ = false, eof_ = false;
  std::vector<TDataSource*> dataSources_;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent pendingEvent_ = deDataSetChange;
  // The row fields read while calculated fields are computed or a row is peeked.
  Row* calcRow_ = nullptr;
};

}  // namespace data
