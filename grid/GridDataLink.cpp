/*
 * Forwards each record-set notice it receives to the matching Link method of its grid, and holds
 * the field map that AddMapping fills in data-column order after ClearMapping.
 */
#include "grid/GridDataLink.h"

#include "data/errors.h"
#include "grid/Wwdbigrd.h"

TwwGridDataLink::TwwGridDataLink(TwwCustomDBGrid* grid) : data::TDataLink(true), grid_(grid) {}

data::TField* TwwGridDataLink::Field(int dataCol) const {
  if (dataCol < 0 || dataCol >= static_cast<int>(fields_.size())) return nullptr;
  return fields_[static_cast<std::size_t>(dataCol)];
}

void TwwGridDataLink::AddMapping(data::TField* field) {
  // The check runs before the push, so the map never holds more than kMaxFields entries.
  if (static_cast<int>(fields_.size()) >= kMaxFields)
    throw data::EDatabaseError("Grid requested to display more than 256 columns");
  fields_.push_back(field);
}

void TwwGridDataLink::ActiveChanged() { grid_->LinkActiveChanged(); }

void TwwGridDataLink::DataSetChanged() { grid_->LinkDataChanged(); }

void TwwGridDataLink::DataSetScrolled(int distance) { grid_->LinkScrolled(distance); }

void TwwGridDataLink::LayoutChanged() { grid_->LinkLayoutChanged(); }
