// The record grid's columns: the field map and column objects, the layout
// rebuild with widths, tab stops, row heights and the control cache, width
// write-back, moving a column, control types and cell texts.
#include <QFontMetrics>
#include <algorithm>
#include <stdexcept>

#include "data/DataSet.h"
#include "data/Fields.h"
#include "grid/Wwdbigrd.h"

namespace {

// Lowers only A–Z, so sameTextAscii ignores case for ASCII letters and compares every other
// character exactly, whatever the locale.
QChar asciiLower(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

// Resets a flag however the scope is left.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }

 private:
  bool& flag_;
};

QString fieldNameOf(const data::TField* f) { return QString::fromStdString(f->FieldName()); }

// Definition lines are tab-separated with the field name first; a line without a tab is the name
// alone.
QString definitionFieldName(const QString& line) {
  const qsizetype tab = line.indexOf(QLatin1Char('\t'));
  return tab < 0 ? line : line.left(tab);
}

constexpr int kDefaultColWidth = 64;
constexpr int kIndicatorWidth = 11;

}  // namespace

// Missing parts come back empty. PartCount records how many parts were present, which later
// decides whether the line supplies the title (3 or more parts) and which parts are written back.
// "Name\t10" gives PartCount 2 and an empty Title.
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

// Strings match only at equal length, compared unit by unit.
bool sameTextAscii(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// Accepts an optional sign followed by decimal digits only. "", "+", " 12", "12px" and numbers
// outside int range all leave ok false and throw. "-3" gives -3.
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

// A column keeps no copy of its line; each property reads the grid's current line for its field. A
// column without a grid or a line reports empty defaults.
bool TwwColumn::definition(TwwColumnDefinition& out) const {
  return grid_ && grid_->DefinitionOf(fieldName_, out);
}

// A line whose width part is missing or not an integer makes this throw.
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
  // Only exactly "T" marks a column read-only.
  return definition(d) && d.ReadOnlyFlag == QLatin1String("T");
}

QString TwwColumn::GroupName() const {
  TwwColumnDefinition d;
  return definition(d) ? d.GroupName : QString();
}


void TwwCustomDBGrid::setDataSource(data::TDataSource* source) {
  if (source == dataLink_->DataSource()) return;
  dataLink_->SetDataSource(source);
  RebuildColumnLayout();
}

void TwwCustomDBGrid::RebuildColumnLayout() {
  // Re-entry guard: calls made during the rebuild, such as setColWidth, may come back here.
  // FlagGuard clears rebuilding_ even when an exception escapes, for example a bad width from
  // definitionWidth.
  if (rebuilding_) return;
  FlagGuard guard(rebuilding_);
  BuildFieldMap();

  int count = dataLink_->FieldCount();
  // Without mapped fields (closed set), the definition lines decide the count. There is always at
  // least one data column: with 3 lines and the indicator, that makes 4 grid columns.
  if (count == 0 && !useTFields_) count = static_cast<int>(selected_.size());
  count = std::max(count, 1) + IndicatorOffset();
  header_->reset(count, kDefaultColWidth);
  tabStops_.assign(static_cast<std::size_t>(count), true);
  if (options_.testFlag(dgIndicator)) {
    indicatorWidth_ = kIndicatorWidth;
    header_->setWidth(0, indicatorWidth_);
    tabStops_[0] = false;
    // The current column may not sit on the indicator.
    if (col_ == 0) col_ = 1;
  } else {
    indicatorWidth_ = 0;
  }
  if (col_ >= count) col_ = count - 1;

  // Order matters: the control cache sizes itself from the header reset above, and the width and
  // tab-stop pass reads the control cache for calculated columns.
  SetRowHeights();
  RebuildControlCache();
  SetColumnWidthsAndTabStops();
  InvalidateGrid();
  LayoutRebuilt();
}

void TwwCustomDBGrid::BuildFieldMap() {
  dataLink_->ClearMapping();
  data::TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  if (useTFields_) {
    for (int i = 0; i < ds->FieldCount(); ++i) {
      if (ds->Field(i).Visible()) dataLink_->AddMapping(&ds->Field(i));
    }
  } else {
    // Lines of fields the record set lacks are dropped for good.
    for (qsizetype i = 0; i < selected_.size();) {
      // Only the name part of the line is looked up.
      data::TField* f = ds->FindField(definitionFieldName(selected_[i]).toStdString());
      if (!f) {
        selected_.removeAt(i);
        continue;
      }
      dataLink_->AddMapping(f);
      ++i;
    }
  }
  // Each mapped field gets a new column object. FooterValue is carried over from an old column of
  // the same name (ASCII case ignored). The old objects are destroyed when columns_ is replaced,
  // so pointers from Columns() or ColumnByName() do not outlive a rebuild.
  std::vector<std::unique_ptr<TwwColumn>> fresh;
  fresh.reserve(dataLink_->Fields().size());
  for (data::TField* f : dataLink_->Fields()) {
    auto column = std::make_unique<TwwColumn>(this, fieldNameOf(f));
    for (const auto& old : columns_) {
      if (sameTextAscii(old->FieldName(), column->FieldName())) {
        column->FooterValue = old->FooterValue;
        break;
      }
    }
    fresh.push_back(std::move(column));
  }
  columns_ = std::move(fresh);
}

void TwwCustomDBGrid::SetRowHeights() {
  // Row lines count unless dgRowLinesDisableFixed is set without dgRowLines.
  const bool hasRowLines = options_.testFlag(dgRowLines) || !options_.testFlag(dgRowLinesDisableFixed);
  const int th = QFontMetrics(font()).height();
  // Text height plus 2 px, plus 1 px for a row line, scaled by the percentage with truncation. A
  // 16 px font with row lines gives 19 at 100% and 28 at 150%.
  rowHeight_ = ((th + 2 + (hasRowLines ? 1 : 0)) * rowHeightPercent_) / 100;
  if (options_.testFlag(dgTitles)) {
    titleRowHeight_ = header_->rowHeight(hasRowLines);
  } else {
    titleRowHeight_ = 0;
  }
}

void TwwCustomDBGrid::RebuildControlCache() {
  // One entry per grid column, indicator included, reset on each rebuild so stale control types do
  // not persist. Columns without a field keep the default entry.
  controlCache_.assign(static_cast<std::size_t>(header_->count()), TwwCacheColInfoItem{});
  for (std::size_t gridCol = 0; gridCol < controlCache_.size(); ++gridCol) {
    data::TField* f = ColumnField(static_cast<int>(gridCol) - IndicatorOffset());
    if (!f) continue;
    const TwwControlType t = FindControlType(fieldNameOf(f));
    controlCache_[gridCol].ControlType = t.Kind;
    controlCache_[gridCol].Parameters = t.Parameters;
  }
}

void TwwCustomDBGrid::SetColumnWidthsAndTabStops() {
  // Widths are counted in widths of "0" plus 4 px: a width of 10 with a 7 px digit gives 74 px.
  const int w0 = QFontMetrics(font()).horizontalAdvance(QStringLiteral("0"));
  const bool proportional = options_.testFlag(dgProportionalColResize) && !useTFields_;
  // Widens a column to fit its title, unless titles are hidden, dgNoLimitColSize is set or
  // proportional resizing applies.
  const bool titleRule = options_.testFlag(dgTitles) && !options_.testFlag(dgNoLimitColSize) && !proportional;
  const int offset = IndicatorOffset();
  data::TDataSet* ds = DataSet();

  auto setColumn = [&](int dataCol, int width, const QString& title, data::TField* field, bool readOnlyLine) {
    const std::size_t gridCol = static_cast<std::size_t>(dataCol + offset);
    // Definition lines beyond the grid's columns are skipped.
    if (gridCol >= static_cast<std::size_t>(header_->count())) return;
    if (titleRule) width = std::max(width, header_->titleWidth(title));
    header_->setWidth(int(gridCol), width);
    if (!field) return;
    // A tab stop requires a writable field, no "T" on its line, and, for calculated fields,
    // editCalculated_. Widths are set even for columns without a field.
    bool stop = !field->ReadOnly();
    if (readOnlyLine) stop = false;
    if (stop && !editCalculated_ && field->Calculated()) stop = false;
    tabStops_[gridCol] = stop;
  };

  if (!useTFields_) {
    for (qsizetype i = 0; i < selected_.size(); ++i) {
      const TwwColumnDefinition d = TwwColumnDefinition::parse(selected_[i]);
      const int n = definitionWidth(d.Width);
      data::TField* field = ds ? ds->FindField(d.FieldName.toStdString()) : nullptr;
      QString title = d.Title;
      // A line of fewer than 3 parts carries no title, so the field's label is used.
      if (d.PartCount < 3 && field) title = QString::fromStdString(field->DisplayLabel());
      setColumn(static_cast<int>(i), n * w0 + 4, title, field, d.ReadOnlyFlag == QLatin1String("T"));
    }
  } else {
    for (int i = 0; i < dataLink_->FieldCount(); ++i) {
      data::TField* field = dataLink_->Field(i);
      TwwColumnDefinition d;
      const bool hasLine = DefinitionOf(fieldNameOf(field), d);
      setColumn(i, field->DisplayWidth() * w0 + 4, QString::fromStdString(field->DisplayLabel()), field,
                hasLine && d.ReadOnlyFlag == QLatin1String("T"));
    }
  }

  // Calculated columns that still take the keyboard: selection columns and
  // columns with a control of their own.
  if (ds && ds->Active()) {
    // This pass runs after the general one, so these calculated columns regain their tab stops
    // whatever that rule decided.
    for (int i = 0; i < dataLink_->FieldCount(); ++i) {
      data::TField* field = dataLink_->Field(i);
      const std::size_t gridCol = static_cast<std::size_t>(i + offset);
      if (!field->Calculated() || gridCol >= tabStops_.size()) continue;
      const TwwCacheColInfoItem& c = controlCache_[gridCol];
      if (IsSelectionColumn(i) || c.Control || c.ControlType == QLatin1String("Bitmap") ||
          c.ControlType == QLatin1String("ImageIndex"))
        tabStops_[gridCol] = true;
    }
  }
}

bool TwwCustomDBGrid::TabStops(int gridCol) const {
  // tabStops_ has one entry per grid column from the last rebuild.
  if (gridCol < 0 || gridCol >= ColCount()) return false;
  return tabStops_[static_cast<std::size_t>(gridCol)];
}

const TwwCacheColInfoItem* TwwCustomDBGrid::ControlCache(int gridCol) const {
  if (gridCol < 0 || gridCol >= static_cast<int>(controlCache_.size())) return nullptr;
  return &controlCache_[static_cast<std::size_t>(gridCol)];
}

void TwwCustomDBGrid::setColWidth(int gridCol, int width) {
  if (gridCol < 0 || gridCol >= ColCount()) return;
  header_->setWidth(gridCol, width);
  // During a rebuild the width is only applied. Otherwise it is written back to the definition
  // lines or fields and the layout is rebuilt from them, so the header ends at the rounded
  // character width.
  if (rebuilding_) return;
  data::TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  WriteBackWidths();
  RebuildColumnLayout();
}

void TwwCustomDBGrid::WriteBackWidths() {
  const int w0 = QFontMetrics(font()).horizontalAdvance(QStringLiteral("0"));
  if (w0 <= 0) return;
  const int offset = IndicatorOffset();
  auto characters = [&](int gridCol) {
    // Converts pixels back to characters, rounding with max(0, w0/2 - 3) as the addend. With w0 =
    // 7, 74 px gives 70/7 = 10. With w0 = 10, 101 px gives (97 + 2)/10 = 9.
    return (ColWidths(gridCol) - 4 + std::max(0, (w0 / 2) - 3)) / w0;
  };
  if (useTFields_) {
    for (int i = 0; i < dataLink_->FieldCount(); ++i) {
      if (i + offset < ColCount()) dataLink_->Field(i)->SetDisplayWidth(characters(i + offset));
    }
    return;
  }
  const QChar tab(u'\t');
  for (qsizetype i = 0; i < selected_.size(); ++i) {
    const int gridCol = static_cast<int>(i) + offset;
    if (gridCol >= ColCount()) break;
    const TwwColumnDefinition d = TwwColumnDefinition::parse(selected_[i]);
    // Read-only and group parts are kept only when present. A line of fewer than three parts comes
    // back with three, its title part empty.
    QString line = d.FieldName + tab + QString::number(characters(gridCol)) + tab + d.Title;
    if (d.PartCount >= 4) line += tab + d.ReadOnlyFlag;
    if (d.PartCount >= 5) line += tab + d.GroupName;
    selected_[i] = line;
  }
}

void TwwCustomDBGrid::MoveColumn(int from, int to) {
  // Equal or negative indexes change nothing.
  if (from == to || from < 0 || to < 0) return;
  if (useTFields_) {
    // The columns are the record set's visible fields: move the field itself.
    data::TDataSet* ds = DataSet();
    data::TField* moved = ColumnField(from);
    data::TField* target = ColumnField(to);
    if (!ds || !moved || !target) return;
    // Hidden fields make data columns and field indexes differ, so the move uses the set's own
    // field indexes.
    ds->MoveField(ds->IndexOfField(moved), ds->IndexOfField(target));
  } else {
    // Indexes past the definition lines are ignored; QList::move shifts the lines in between.
    if (from >= selected_.size() || to >= selected_.size()) return;
    selected_.move(from, to);
  }
  RebuildColumnLayout();
  // The handler runs after the rebuild, so it sees the new layout.
  if (OnColumnMoved) OnColumnMoved(this, from, to);
}

int TwwCustomDBGrid::DataColumnOfField(const QString& fieldName) const {
  for (int i = 0; i < dataLink_->FieldCount(); ++i) {
    if (sameTextAscii(fieldNameOf(dataLink_->Field(i)), fieldName)) return i;
  }
  return -1;
}

TwwColumn* TwwCustomDBGrid::Columns(int dataCol) const {
  if (dataCol < 0 || dataCol >= ColumnCount()) return nullptr;
  return columns_[static_cast<std::size_t>(dataCol)].get();
}

TwwColumn* TwwCustomDBGrid::ColumnByName(const QString& fieldName) const {
  for (const auto& c : columns_) {
    if (sameTextAscii(c->FieldName(), fieldName)) return c.get();
  }
  // An unknown name yields defaultColumn_.
  return defaultColumn_.get();
}

QString TwwCustomDBGrid::ColumnTitle(int dataCol) const {
  if (data::TField* f = ColumnField(dataCol)) {
    TwwColumnDefinition d;
    // The line's title wins even when empty.
    if (!useTFields_ && DefinitionOf(fieldNameOf(f), d)) return d.Title;
    return QString::fromStdString(f->DisplayLabel());
  }
  // An unmapped column (closed set) takes its title from the line; in TFields mode it has none.
  if (useTFields_ || dataCol < 0 || dataCol >= selected_.size()) return QString();
  const TwwColumnDefinition d = TwwColumnDefinition::parse(selected_[dataCol]);
  if (d.PartCount < 3) {
    if (data::TDataSet* ds = DataSet()) {
      if (data::TField* f = ds->FindField(d.FieldName.toStdString())) return QString::fromStdString(f->DisplayLabel());
    }
  }
  return d.Title;
}

TwwControlType TwwCustomDBGrid::FindControlType(const QString& fieldName) const {
  // Record sets here publish no control-type lines of their own, so the
  // grid's lines are used whatever ControlInfoInDataset says.
  TwwControlType result;
  // Lines have the form "Field;Kind;Parameters" and are matched case-sensitively. Every matching
  // line is applied in turn, so the last one wins, and a bare name clears earlier ones.
  // "Paid;CheckBox;Y;N" gives Kind "CheckBox" and Parameters "Y;N", cut to 255 characters.
  for (const QString& line : controlType_) {
    const qsizetype first = line.indexOf(QLatin1Char(';'));
    if ((first < 0 ? line : line.left(first)) != fieldName) continue;
    if (first < 0) {
      result = TwwControlType{};
      continue;
    }
    const qsizetype second = line.indexOf(QLatin1Char(';'), first + 1);
    if (second < 0) {
      result.Kind = line.mid(first + 1);
      result.Parameters.clear();
    } else {
      result.Kind = line.mid(first + 1, second - first - 1);
      result.Parameters = line.mid(second + 1).left(255);
    }
  }
  return result;
}

TwwCheckBoxValues TwwCustomDBGrid::GetCheckBoxValues(int gridCol, int gridRow) const {
  TwwCheckBoxValues values;
  if (!DataSet()) return values;
  // The title row has no check values.
  if (options_.testFlag(dgTitles) && gridRow == 0) return values;
  data::TField* f = ColumnField(gridCol - IndicatorOffset());
  if (!f) return values;
  const QString name = fieldNameOf(f);
  for (const QString& line : controlType_) {
    const QStringList parts = line.split(QLatin1Char(';'));
    // The first CheckBox line that carries both values wins, unlike FindControlType.
    if (parts.size() >= 4 && parts[0] == name && parts[1] == QLatin1String("CheckBox")) {
      values.Found = true;
      values.Checked = parts[2];
      values.Unchecked = parts[3];
      break;
    }
  }
  return values;
}

// A selection column is a calculated field named "selected" (ASCII case ignored) with a CheckBox
// control; its state is the record's mark, not field data.
bool TwwCustomDBGrid::IsSelectionColumn(int dataCol) const {
  data::TField* f = ColumnField(dataCol);
  const TwwCacheColInfoItem* c = ControlCache(dataCol + IndicatorOffset());
  return f && c && c->ControlType == QLatin1String("CheckBox") && f->Calculated() &&
         sameTextAscii(fieldNameOf(f), QStringLiteral("selected"));
}

bool TwwCustomDBGrid::CheckBoxChecked(int dataCol, int row) {
  const TwwCacheColInfoItem* c = ControlCache(dataCol + IndicatorOffset());
  if (!c || c->ControlType != QLatin1String("CheckBox") || !ColumnField(dataCol)) return false;
  // Parameters hold "checked;unchecked".
  const QString checked = c->Parameters.section(QLatin1Char(';'), 0, 0);
  const QString unchecked = c->Parameters.section(QLatin1Char(';'), 1, 1);
  QString state;
  if (IsSelectionColumn(dataCol)) {
    state = RowSelected(row) ? checked : unchecked;
  } else {
    // Another buffered row's text is read by moving the link's active record; `row` indexes the
    // link's window. The saved record is restored on both paths, so the caller's position is
    // unchanged.
    const int saved = dataLink_->ActiveRecord();
    dataLink_->SetActiveRecord(row);
    try {
      state = GetColumnDisplayText(dataCol);
    } catch (...) {
      dataLink_->SetActiveRecord(saved);
      throw;
    }
    dataLink_->SetActiveRecord(saved);
  }
  // Compared ignoring ASCII case; a text matching neither value counts as unchecked.
  return sameTextAscii(state, checked);
}

QString TwwCustomDBGrid::GetColumnDisplayText(int dataCol) const {
  data::TField* f = ColumnField(dataCol);
  if (!f) return QString();
  return QString::fromStdString(f->DisplayText());
}

void TwwCustomDBGrid::LinkActiveChanged() { RebuildColumnLayout(); }

void TwwCustomDBGrid::LinkLayoutChanged() { RebuildColumnLayout(); }

bool TwwCustomDBGrid::isCheckBoxColumn(int gridCol) const {
  const TwwCacheColInfoItem* c = ControlCache(gridCol);
  // Takes a grid column, unlike IsSelectionColumn.
  return c && c->ControlType == QLatin1String("CheckBox") && ColumnField(gridCol - IndicatorOffset());
}

bool TwwCustomDBGrid::definitionReadOnly(int dataCol) const {
  const TwwColumn* c = Columns(dataCol);
  return c && c->ReadOnly();
}

int TwwCustomDBGrid::cellAlignment(int dataCol) const {
  const data::TField* f = ColumnField(dataCol);
  if (!f) return Qt::AlignLeft;
  // Any other field alignment falls back to left.
  switch (f->Alignment()) {
    case data::taRightJustify: return Qt::AlignRight;
    case data::taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}
