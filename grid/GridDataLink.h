#pragma once
// The record grid's link to its data source: it receives the record set's
// notices for the grid and keeps the field map, the ordered list of fields
// shown, one per data column.
#include <vector>

#include "data/DataSource.h"

class TwwCustomDBGrid;

class TwwGridDataLink : public data::TDataLink {
 public:
  // More fields than a grid can show.
  static constexpr int kMaxFields = 16380;

  explicit TwwGridDataLink(TwwCustomDBGrid* grid);

  // The field shown in data column `dataCol`; null outside the map.
  data::TField* Field(int dataCol) const;
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const std::vector<data::TField*>& Fields() const { return fields_; }

  void ClearMapping() { fields_.clear(); }
  // Appends a field; fails with "Grid requested to display more than 256
  // columns" when the map is full.
  void AddMapping(data::TField* field);

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void LayoutChanged() override;

 private:
  TwwCustomDBGrid* grid_;
  std::vector<data::TField*> fields_;
};
