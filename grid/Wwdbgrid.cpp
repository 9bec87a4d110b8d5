#include "grid/Wwdbgrid.h"

TwwDBGrid::TwwDBGrid(QWidget* parent) : TwwCustomDBGrid(parent) {}

QString TwwDBGrid::GetColumnDisplayText(int dataCol) const {
  return TwwCustomDBGrid::GetColumnDisplayText(dataCol);
}
