#include "grid/Wwdbgrid.h"

TwwDBGrid::TwwDBGrid(QWidget* parent) : TwwCustomDBGrid(parent) {}

QString TwwDBGrid::GetColumnDisplayText(int dataCol) const {
  const QString text = TwwCustomDBGrid::GetColumnDisplayText(dataCol);
  // A link cell holds the text to show and an address, separated by "#".
  const TwwCacheColInfoItem* cache = ControlCache(dataCol + IndicatorOffset());
  if (cache && cache->ControlType == QLatin1String("URL-Link")) return text.section(QLatin1Char('#'), 0, 0);
  return text;
}
