#pragma once
// Reaches inside a record grid where what the user sees is not enough to
// tell a state apart: which mouse gesture is under way.
#include "grid/Wwdbigrd.h"

class TwwGridPeer {
 public:
  static TwwGridState gesture(const TwwCustomDBGrid& grid) { return grid.header_->gesture(); }
};
