// What the grid's drawing and input ask of its columns, its selection and its
// data link, in one place.
#include <QScrollBar>

#include "data/DataSet.h"
#include "grid/GridAccessible.h"
#include "grid/Wwdbigrd.h"

void TwwCustomDBGrid::initView() {
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(true);
  verticalScrollBar()->setRange(0, 0);
  horizontalScrollBar()->setRange(0, 0);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { verticalAction(action); });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
          [this] { verticalThumbReleased(verticalScrollBar()->sliderPosition()); });
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { horizontalAction(action); });
  connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this,
          [this] { horizontalThumbReleased(horizontalScrollBar()->sliderPosition()); });
  installGridAccessibility();
}

int TwwCustomDBGrid::viewColCount() const { return ColCount(); }

int TwwCustomDBGrid::viewColWidth(int gridCol) const { return ColWidths(gridCol); }

bool TwwCustomDBGrid::viewLinkActive() const { return dataLink_->Active(); }
data::TDataSet* TwwCustomDBGrid::viewDataSet() const { return DataSet(); }
int TwwCustomDBGrid::viewWindowRecords() const { return dataLink_->RecordCount(); }
int TwwCustomDBGrid::viewActiveRecord() const { return dataLink_->ActiveRecord(); }
void TwwCustomDBGrid::viewSetActiveRecord(int index) { dataLink_->SetActiveRecord(index); }

QString TwwCustomDBGrid::viewTitle(int dataCol) const { return ColumnTitle(dataCol); }

bool TwwCustomDBGrid::viewIsCheckBoxColumn(int gridCol) const {
  const TwwCacheColInfoItem* c = ControlCache(gridCol);
  return c && c->ControlType == QLatin1String("CheckBox") && ColumnField(gridCol - IndicatorOffset());
}

bool TwwCustomDBGrid::viewCheckBoxState(int gridCol, int windowRow) const {
  return const_cast<TwwCustomDBGrid*>(this)->CheckBoxChecked(gridCol - IndicatorOffset(), windowRow);
}

bool TwwCustomDBGrid::viewDefinitionReadOnly(int dataCol) const {
  const TwwColumn* c = Columns(dataCol);
  return c && c->ReadOnly();
}

bool TwwCustomDBGrid::viewIsSelectionColumn(int dataCol) const { return IsSelectionColumn(dataCol); }

int TwwCustomDBGrid::viewAlignment(int dataCol) const {
  const data::TField* f = ColumnField(dataCol);
  if (!f) return Qt::AlignLeft;
  switch (f->Alignment()) {
    case data::taRightJustify: return Qt::AlignRight;
    case data::taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

void TwwCustomDBGrid::viewRefreshRowStates() { RefreshRowStates(); }

void TwwCustomDBGrid::viewToggleSelection() {
  data::TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  ToggleRecordSelection();
  notifyAccessibleCheckChanged(this);
}

void TwwCustomDBGrid::viewSetUserColumnWidth(int gridCol, int width) { setColWidth(gridCol, width); }
void TwwCustomDBGrid::viewMoveColumn(int fromData, int toData) { MoveColumn(fromData, toData); }
void TwwCustomDBGrid::viewSetBufferCount(int rows) { setVisibleDataRows(rows); }

int TwwCustomDBGrid::viewRecordCount() const {
  data::TDataSet* ds = DataSet();
  if (!dataLink_->Active() || !ds || !ds->Active()) return 0;
  return int(ds->RecordCount());
}

int TwwCustomDBGrid::viewCurrentRecord() const {
  data::TDataSet* ds = DataSet();
  if (!dataLink_->Active() || !ds || !ds->Active()) return -1;
  const long long n = ds->RecNo();
  return n < 1 ? -1 : int(n - 1);
}

void TwwCustomDBGrid::viewGoToRecord(int record) {
  data::TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  const long long n = ds->RecNo();
  if (n >= 1) ds->MoveBy(int(record + 1 - n));
}

QStringList TwwCustomDBGrid::viewRecordTexts(int record) const {
  QStringList texts;
  data::TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return texts;
  const int cols = ColCount() - IndicatorOffset();
  ds->PeekRow(record, [&] {
    for (int c = 0; c < cols; ++c) texts.append(GetColumnDisplayText(c));
  });
  return texts;
}

bool TwwCustomDBGrid::viewRecordMarked(int record) const {
  data::TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || selectedList_.IsEmpty()) return false;
  const data::TBookmark b = ds->BookmarkAt(record);
  return b && selectedList_.Designates(*b);
}
