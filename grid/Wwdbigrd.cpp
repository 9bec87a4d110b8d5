#include "grid/Wwdbigrd.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <stdexcept>

namespace {

constexpr TwwDBGridOptions kDefaultOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize |
                                             dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
                                             dgCancelOnExit | dgWordWrap;

// The options whose change alters the column layout or the row heights.
constexpr TwwDBGridOptions kLayoutOptions =
    dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator | dgColLines | dgRowLines |
    dgRowSelect | dgAlwaysShowSelection | dgPerfectRowFit | dgShowFooter | dgProportionalColResize;

QChar asciiLower(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

}  // namespace

TwwColumnDefinition TwwColumnDefinition::parse(const QString& line) {
  const QStringList parts = line.split(QLatin1Char('\t'));
  TwwColumnDefinition d;
  d.PartCount = int(parts.size());
  d.FieldName = parts.value(0);
  d.Width = parts.value(1);
  d.Title = parts.value(2);
  d.ReadOnlyFlag = parts.value(3);
  d.GroupName = parts.value(4);
  return d;
}

bool sameTextAscii(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

int definitionWidth(const QString& text) {
  bool ok = false;
  int value = 0;
  const bool wellFormed = !text.isEmpty() && [&] {
    qsizetype i = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
      if (text[i] < u'0' || text[i] > u'9') return false;
    return true;
  }();
  if (wellFormed) value = text.toInt(&ok, 10);
  if (!ok)
    throw std::invalid_argument("'" + text.toStdString() + "' is not a valid integer value");
  return value;
}

TwwColumn::TwwColumn(TwwCustomDBGrid* grid, QString fieldName)
    : grid_(grid), fieldName_(std::move(fieldName)) {}

bool TwwColumn::definition(TwwColumnDefinition& out) const {
  return grid_ && grid_->DefinitionOf(fieldName_, out);
}

int TwwColumn::DisplayWidth() const {
  TwwColumnDefinition d;
  return definition(d) ? definitionWidth(d.Width) : 0;
}

QString TwwColumn::DisplayLabel() const {
  TwwColumnDefinition d;
  return definition(d) ? d.Title : QString();
}

bool TwwColumn::ReadOnly() const {
  TwwColumnDefinition d;
  return definition(d) && d.ReadOnlyFlag == QLatin1String("T");
}

QString TwwColumn::GroupName() const {
  TwwColumnDefinition d;
  return definition(d) ? d.GroupName : QString();
}

TwwCustomDBGrid::TwwCustomDBGrid(QWidget* parent)
    : QAbstractScrollArea(parent),
      dataLink_(std::make_unique<TwwGridDataLink>(this)),
      defaultColumn_(std::make_unique<TwwColumn>(this, QString())),
      options_(kDefaultOptions),
      titleFont_(font()) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  initView();
  RebuildColumnLayout();
}

TwwCustomDBGrid::~TwwCustomDBGrid() = default;

void TwwCustomDBGrid::setSelected(const QStringList& lines) { selected_ = lines; }

void TwwCustomDBGrid::setControlType(const QStringList& lines) { controlType_ = lines; }

void TwwCustomDBGrid::setOptions(TwwDBGridOptions options) {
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
  titleFont_ = font;
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setTitleFontColor(TColor color) {
  titleFontColor_ = color;
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setTitleColor(TColor color) {
  titleColor_ = color;
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setTitleAlignment(TAlignment alignment) {
  titleAlignment_ = alignment;
  RebuildColumnLayout();
}

void TwwCustomDBGrid::setTitleLines(int lines) {
  if (lines < 1 || lines == titleLines_) return;
  titleLines_ = lines;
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
  setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TwwCustomDBGrid::setShowHorzScrollBar(bool on) {
  showHorzScrollBar_ = on;
  setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool TwwCustomDBGrid::DefinitionOf(const QString& fieldName, TwwColumnDefinition& out) const {
  for (const QString& line : selected_) {
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    if (sameTextAscii(tab < 0 ? line : line.left(tab), fieldName)) {
      out = TwwColumnDefinition::parse(line);
      return true;
    }
  }
  return false;
}


void TwwCustomDBGrid::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) RebuildColumnLayout();
  QAbstractScrollArea::changeEvent(event);
}
