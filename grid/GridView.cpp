// What the grid's drawing and input ask of its columns, its selection and its
// data link, in one place.
#include <QFontMetrics>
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
  computeRowHeights();
  installGridAccessibility();
}

int TwwCustomDBGrid::viewColCount() const {
  return int(selected_.size()) + ((options_ & dgIndicator) ? 1 : 0);
}

int TwwCustomDBGrid::viewColWidth(int gridCol) const {
  const int fixed = (options_ & dgIndicator) ? 1 : 0;
  if (gridCol < fixed) return 11;
  const TwwColumnDefinition d = TwwColumnDefinition::parse(selected_.value(gridCol - fixed));
  const int w0 = QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'));
  int width = d.Width.toInt() * w0 + 4;
  int tw = 0;
  for (const QString& part : d.Title.split(QLatin1Char('~'))) {
    if (part.isEmpty()) break;
    tw = std::max(tw, QFontMetrics(titleFont_).horizontalAdvance(part));
  }
  return std::max(width, tw + 4);
}

bool TwwCustomDBGrid::viewLinkActive() const { return false; }
data::TDataSet* TwwCustomDBGrid::viewDataSet() const { return nullptr; }
int TwwCustomDBGrid::viewWindowRecords() const { return 0; }
int TwwCustomDBGrid::viewActiveRecord() const { return 0; }
void TwwCustomDBGrid::viewSetActiveRecord(int) {}

QString TwwCustomDBGrid::viewTitle(int dataCol) const {
  return TwwColumnDefinition::parse(selected_.value(dataCol)).Title;
}

bool TwwCustomDBGrid::viewIsCheckBoxColumn(int) const { return false; }
bool TwwCustomDBGrid::viewCheckBoxState(int, int) const { return false; }
bool TwwCustomDBGrid::viewDefinitionReadOnly(int dataCol) const {
  return TwwColumnDefinition::parse(selected_.value(dataCol)).ReadOnlyFlag == QLatin1String("T");
}
bool TwwCustomDBGrid::viewIsSelectionColumn(int) const { return false; }
int TwwCustomDBGrid::viewAlignment(int) const { return Qt::AlignLeft; }
void TwwCustomDBGrid::viewRefreshRowStates() {}
void TwwCustomDBGrid::viewToggleSelection() {}
void TwwCustomDBGrid::viewSetUserColumnWidth(int, int) {}
void TwwCustomDBGrid::viewMoveColumn(int, int) {}
void TwwCustomDBGrid::viewSetBufferCount(int) {}

int TwwCustomDBGrid::viewRecordCount() const { return 0; }
int TwwCustomDBGrid::viewCurrentRecord() const { return -1; }
void TwwCustomDBGrid::viewGoToRecord(int) {}
QStringList TwwCustomDBGrid::viewRecordTexts(int) const { return {}; }
bool TwwCustomDBGrid::viewRecordMarked(int) const { return false; }
