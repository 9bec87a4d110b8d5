/*
 * Holds the grid's settings. The constructor builds the helper objects, wires the marks' and
 * header's notices to the grid, and ends with a first layout rebuild. Each setter stores its value
 * and then either rebuilds the column layout, when the setting affects columns, widths or row
 * heights, or only asks the viewport to repaint, when it affects just the look. DefinitionOf looks
 * up a field's line among the column-definition lines.
 */
#include "grid/Wwdbigrd.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include "grid/GridAccessible.h"

namespace {

// The options every new grid starts with; options_ is initialised from this.
constexpr TwwDBGridOptions kDefaultOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize |
                                             dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
                                             dgCancelOnExit | dgWordWrap;

// The options whose change alters the column layout or the row heights.
constexpr TwwDBGridOptions kLayoutOptions =
    dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator | dgColLines | dgRowLines |
    dgRowSelect | dgAlwaysShowSelection | dgPerfectRowFit | dgShowFooter | dgProportionalColResize;

}  // namespace

// Members are initialised in declaration order, not list order: dataLink_ is built before marks_
// takes it, and header_ before input_ takes it, so reordering the declarations would hand them
// unbuilt objects.
TwwCustomDBGrid::TwwCustomDBGrid(QWidget* parent)
    : QAbstractScrollArea(parent),
      dataLink_(std::make_unique<TwwGridDataLink>(this)),
      defaultColumn_(std::make_unique<TwwColumn>(this, QString())),
      marks_(new TwwGridMarks(*dataLink_, this)),
      header_(new TwwGridHeader(this)),
      input_(std::make_unique<TwwGridInput>(*this, *header_)),
      options_(kDefaultOptions) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the viewport before each paint event, so the paint code must cover every
  // pixel itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Move events then arrive with no button pressed as well, and mouseMoveEvent passes them to
  // input_.
  viewport()->setMouseTracking(true);
  connectScrollBars();
  connect(marks_, &TwwGridMarks::changed, this, &TwwCustomDBGrid::marksChanged);
  connect(header_, &TwwGridHeader::columnResized, this, &TwwCustomDBGrid::columnResized);
  // The header reports grid columns, but MoveColumn takes data positions. With the indicator
  // shown, a drop from grid column 3 to 1 moves data column 2 to 0.
  connect(header_, &TwwGridHeader::columnDropped, this, [this](int from, int to) {
    MoveColumn(from - IndicatorOffset(), to - IndicatorOffset());
  });
  installGridAccessibility();
  // Runs last, once options_ is set and every notice is connected.
  RebuildColumnLayout();
}

TwwCustomDBGrid::~TwwCustomDBGrid() = default;

void TwwCustomDBGrid::setSelected(const QStringList& lines) { selected_ = lines; }

void TwwCustomDBGrid::setControlType(const QStringList& lines) { controlType_ = lines; }

void TwwCustomDBGrid::setOptions(TwwDBGridOptions options) {
  // XOR leaves set only the flags that differ. Toggling dgTabs alone is not in kLayoutOptions, so
  // no rebuild follows.
  const TwwDBGridOptions changed = options_ ^ options;
  options_ = options;
  if (changed & kLayoutOptions) RebuildColumnLayout();
}

void TwwCustomDBGrid::setUseTFields(bool on) {
  if (useTFields_ == on) return;
  useTFields_ = on;
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setFixedCols(int count) {
  if (fixedCols_ == count) return;
  fixedCols_ = count;
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setRowHeightPercent(int percent) {
  // Zero or a negative percent becomes 100, so the rebuild never gets a height factor of nothing.
  if (percent <= 0) percent = 100;
  if (rowHeightPercent_ == percent) return;
  rowHeightPercent_ = percent;
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setFontColor(TColor color) {
  fontColor_ = color;
  viewport()->update();
}

void TwwCustomDBGrid::setTitleFont(const QFont& font) {
  header_->setFont(font);
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setTitleFontColor(TColor color) {
  header_->setFontColor(color);
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setTitleColor(TColor color) {
  header_->setColor(color);
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setTitleAlignment(TAlignment alignment) {
  header_->setAlignment(alignment);
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setTitleLines(int lines) {
  if (lines < 1 || lines == header_->lines()) return;
  header_->setLines(lines);
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setColor(TColor color) {
  color_ = color;
  viewport()->update();
}

void TwwCustomDBGrid::setLineStyle(TwwGridLineStyle style) {
  lineStyle_ = style;
  viewport()->update();
}

void TwwCustomDBGrid::setPadColumnStyle(TwwPadColumnStyle style) {
  padColumnStyle_ = style;
  viewport()->update();
}

void TwwCustomDBGrid::setIndicatorColor(TwwIndicatorColor color) {
  indicatorColor_ = color;
  // This overwrites any colour given earlier through setIndicatorIconColor, so a custom icon
  // colour must be set after this call.
  indicatorIconColor_ = color == icYellow ? TColor(0x0000FFFFu) : clBlack;
  viewport()->update();
}

void TwwCustomDBGrid::setIndicatorIconColor(TColor color) {
  indicatorIconColor_ = color;
  viewport()->update();
}

void TwwCustomDBGrid::setHideAllLines(bool on) {
  hideAllLines_ = on;
  viewport()->update();
}

void TwwCustomDBGrid::setShowVertScrollBar(bool on) {
  showVertScrollBar_ = on;
  // When on, the bar shows only when its range needs it; when off, it never shows, whatever the
  // range.
  setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TwwCustomDBGrid::setShowHorzScrollBar(bool on) {
  showHorzScrollBar_ = on;
  setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool TwwCustomDBGrid::DefinitionOf(const QString& fieldName, TwwColumnDefinition& out) const {
  for (const QString& line : selected_) {
    // The field name part is the text before the first tab, or the whole line when there is none.
    // The first match wins, and out is left untouched when nothing matches.
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    if (sameTextAscii(tab < 0 ? line : line.left(tab), fieldName)) {
      out = TwwColumnDefinition::parse(line);
      return true;
    }
  }
  return false;
}


void TwwCustomDBGrid::changeEvent(QEvent* event) {
  // The widget font is the cell font, so row heights and widths depend on it. The rebuild runs
  // before the base class sees the event.
  if (event->type() == QEvent::FontChange) RebuildColumnLayout();
  QAbstractScrollArea::changeEvent(event);
}
