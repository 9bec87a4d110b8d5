#pragma once
// The record grid of the program's master lists.
#include "grid/Wwdbigrd.h"

class TwwDBGrid : public TwwCustomDBGrid {
  Q_OBJECT

 public:
  explicit TwwDBGrid(QWidget* parent = nullptr);

  QString GetColumnDisplayText(int dataCol) const override;
};
