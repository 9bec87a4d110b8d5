#pragma once
// Data sources and data links: how a record set tells the objects that show or
// follow it what happened to it.
#include <functional>
#include <string>
#include <vector>

#include "data/DataSet.h"

namespace data {

class TDataLink;

class TDataSource {
 public:
  explicit TDataSource(std::string name = {});
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  const std::string& Name() const { return name_; }
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* ds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // The record set's state while enabled and attached, otherwise inactive.
  TDataSetState State() const;

  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  const std::vector<TDataLink*>& Links() const { return links_; }

  // Passes a notice on: first to the non-visual links, then to the visual ones,
  // each group from the last attached to the first. Only the state change
  // passes an inactive data source.
  void DataEvent(TDataEvent event, long long info);

 private:
  void NotifyLinksOfState();

  std::string name_;
  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  explicit TDataLink(bool visualControl = true);
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* ds);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool VisualControl() const { return visual_; }

  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int n);
  // Rows the link can show now: its buffer count, or fewer when the window holds fewer.
  int RecordCount() const;
  // The current record among the link's rows (0 = its first visible row).
  int ActiveRecord() const;
  // Makes another visible row current at once, without a move, notice or fetch.
  void SetActiveRecord(int index);
  int FirstRecord() const { return firstRecord_; }

  void DataEvent(TDataEvent event, long long info);

 protected:
  virtual void ActiveChanged() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void CheckBrowseMode() {}
  virtual void EditingChanged() {}

 private:
  friend class TDataSource;
  void UpdateRange();

  TDataSource* dataSource_ = nullptr;
  bool visual_;
  bool active_ = false;
  int bufferCount_ = 1;
  int firstRecord_ = 0;
};

// A detail record set's link to its master's data source.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail);

  TDataSet* Detail() const { return detail_; }
  const std::string& FieldNames() const { return fieldNames_; }
  // Names joined by ";". A change re-resolves the list of master fields.
  void SetFieldNames(const std::string& names);
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override {}

 private:
  void UpdateFields();

  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

}  // namespace data
