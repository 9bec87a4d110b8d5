#include "app/DBGridView.h"

#include "app/DetailAccessible.h"
#include "app/fonts.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Stands in while no model is set, so that the title row still shows the
// columns: no rows, one column per entry of the column list.
class TitlesModel : public QAbstractTableModel {
 public:
  explicit TitlesModel(QObject* parent) : QAbstractTableModel(parent) {}

  void setColumns(const QList<TDBGridColumn>& columns) {
    // A reset makes the view rebuild its header sections for the new column count.
    beginResetModel();
    columns_ = columns;
    endResetModel();
  }
  int rowCount(const QModelIndex& = QModelIndex()) const override { return 0; }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    // Columns exist only at the top level; a child index has none.
    return parent.isValid() ? 0 : int(columns_.size());
  }
  QVariant data(const QModelIndex&, int) const override { return QVariant(); }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Only column titles are given; row headers and out-of-range sections get an invalid variant.
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size()) return {};
    if (role == FieldNameRole) return columns_[section].FieldName;
    if (role == Qt::DisplayRole) return columns_[section].Title;
    return {};
  }

 private:
  QList<TDBGridColumn> columns_;
};

// Prefers FieldNameRole. For a model without it, the DisplayRole header text is matched against
// entries' field names instead.
QString fieldNameOf(const QAbstractItemModel* model, int section) {
  const QVariant name = model->headerData(section, Qt::Horizontal, FieldNameRole);
  if (name.isValid()) return name.toString();
  return model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
}

// A raised cell: light top and left edges, dark bottom and right edges.
void drawRaisedCell(QPainter& painter, const QRect& r, const QColor& face, const QPalette& palette) {
  // The light edges stop one pixel short, so the dark bottom and right edges own the corners they
  // share; in a 10-pixel-wide cell the light top line is 9 pixels long.
  painter.fillRect(r, face);
  const QColor light = resolveColor(clBtnHighlight, palette);
  const QColor dark = resolveColor(clBtnShadow, palette);
  painter.fillRect(r.left(), r.top(), r.width() - 1, 1, light);
  painter.fillRect(r.left(), r.top(), 1, r.height() - 1, light);
  painter.fillRect(r.left(), r.bottom(), r.width(), 1, dark);
  painter.fillRect(r.right(), r.top(), 1, r.height(), dark);
}

}  // namespace

// Example: w0 7, overhang 0, displayWidth 10 gives 7 x 10 + 0 + 4 = 74; with titles shown and a
// title 80 pixels wide, 84 wins.
int defaultColumnWidth(int w0, int overhang, int displayWidth, int titleWidth, bool showTitles) {
  int width = (w0 - overhang) * displayWidth + overhang + 4;
  if (showTitles && titleWidth + 4 > width) width = titleWidth + 4;
  return width;
}

int defaultColumnWidth(const QFont& cellFont, const QFont& titleFont, const QString& title,
                       int displayWidth, bool showTitles) {
  // Overhang is passed as 0 here.
  const int w0 = QFontMetrics(cellFont).horizontalAdvance(QLatin1Char('0'));
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title);
  return defaultColumnWidth(w0, 0, displayWidth, titleWidth, showTitles);
}

// Draws the cells as the table's style does, figures in the Latin face
// (figureFont) where the table's font is a Ming face.
class TCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Cells that are not figure text keep the style's font.
    if (!isFigureText(option->text)) return;
    // Every cell of a table has the same font: the figure font is made once.
    if (!known_ || option->font != cellFont_) {
      // Reached on the first figure cell, or after the table's font changed; the figure font is
      // then derived again from the new cell font.
      known_ = true;
      cellFont_ = option->font;
      figureFont_ = figureFont(cellFont_);
    }
    option->font = figureFont_;
  }

 private:
  // Mutable because initStyleOption is const; the cache lives as long as the delegate.
  mutable bool known_ = false;
  mutable QFont cellFont_;
  mutable QFont figureFont_;
};

class TDBGridHeader : public QHeaderView {
 public:
  TDBGridHeader(Qt::Orientation orientation, TDBGridView* view)
      : QHeaderView(orientation, view), view_(view) {
    // With sections not clickable, a click on a title selects no column and highlights none.
    setSectionsClickable(false);
    setHighlightSections(false);
    // A section of 1 pixel holds a column of width 0 plus its grid line, so the minimum must allow
    // it.
    setMinimumSectionSize(1);
    // Beyond the last column and below the last row the table's own
    // background shows, as in the data area.
    viewport()->setBackgroundRole(QPalette::Base);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QHeaderView::paintEvent(event);
    // The style paints the part past the last section as an empty header
    // (grey); it belongs to the table's background, as under the data.
    const int end = length() - offset();
    // `end` above is where the last section stops in the viewport, its total length less the
    // scroll offset; sections of 300 pixels scrolled by 40 end at 260.
    const QRect area = viewport()->rect();
    const QRect pad = orientation() == Qt::Horizontal ? QRect(end, 0, area.width() - end, area.height())
                                                      : QRect(0, end, area.width(), area.height() - end);
    // The sections reach or overrun the viewport's edge: nothing is left to fill.
    if (pad.isEmpty()) return;
    QPainter painter(viewport());
    painter.fillRect(pad, view_->palette().color(QPalette::Base));
  }

 public:
  QSize sizeHint() const override {
    const QSize base = QHeaderView::sizeHint();
    // The title row's height comes from the title font, and the indicator column's width is always
    // kIndicatorWidth, whatever the style's hint.
    if (orientation() == Qt::Horizontal) return QSize(base.width(), view_->titleRowHeight());
    return QSize(TDBGridView::kIndicatorWidth, base.height());
  }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    // Saved and restored so that the font and pen set here do not reach the header's later
    // painting.
    painter->save();
    drawRaisedCell(*painter, rect, view_->FixedColor(), palette());
    if (orientation() == Qt::Horizontal) {
      QString title;
      Qt::Alignment alignment = Qt::AlignLeft;
      // The column list's title and alignment take precedence; a section no entry claims falls
      // back to the model's DisplayRole header.
      if (const TDBGridColumn* column = view_->columnOfSection(logicalIndex)) {
        title = column->Title;
        alignment = column->TitleAlignment;
      } else if (model()) {
        title = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
      }
      painter->setFont(view_->TitleFont());
      painter->setPen(view_->TitleFontColor());
      // Two pixels of padding on each side; only the horizontal part of the stored alignment is
      // used, and the text is always centred vertically.
      painter->drawText(rect.adjusted(2, 0, -2, 0),
                        int(alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter |
                            Qt::TextSingleLine,
                        title);
    } else if (view_->currentIndex().isValid() && view_->currentIndex().row() == logicalIndex) {
      // The current row's arrow: a solid triangle 6 wide and 11 high.
      const int x = rect.left() + (rect.width() - 6) / 2 + 1;
      const int y = rect.top() + (rect.height() - 11) / 2;
      // Row r is min(r, 10 - r) + 1 pixels wide, so the widths run from 1 up to 6 at row 5 and
      // back to 1, an arrow pointing right.
      for (int row = 0; row < 11; ++row)
        painter->fillRect(x, y + row, qMin(row, 10 - row) + 1, 1, Qt::black);
    }
    painter->restore();
  }

 private:
  TDBGridView* view_;
};

TDBGridView::TDBGridView(QWidget* parent)
    : QTableView(parent),
      titleFont_(font()),
      fixedColor_(resolveColor(clBtnFace)),
      titlesModel_(new TitlesModel(this)),
      horizontalHeader_(new TDBGridHeader(Qt::Horizontal, this)),
      verticalHeader_(new TDBGridHeader(Qt::Vertical, this)) {
  installDetailAccessibility();
  setHorizontalHeader(horizontalHeader_);
  setVerticalHeader(verticalHeader_);
  horizontalHeader_->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader_->setStretchLastSection(false);
  verticalHeader_->setSectionResizeMode(QHeaderView::Fixed);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A text wider than its cell is cut at the cell's edge, not shortened with dots.
  setTextElideMode(Qt::ElideNone);
  setWordWrap(false);
  QTableView::setModel(titlesModel_);
  setItemDelegate(new TCellDelegate(this));
  // Every header resize and move reaches these handlers; each handler returns at once while
  // applying_ is set, so applyColumns' own changes are not recorded as the user's.
  connect(horizontalHeader_, &QHeaderView::sectionResized, this,
          [this](int section, int, int newSize) { userResized(section, newSize); });
  connect(horizontalHeader_, &QHeaderView::sectionMoved, this, [this] { userMoved(); });
  // The corner button between the two headers gets this view as its filter, so eventFilter can
  // paint it like the header cells.
  if (auto* corner = findChild<QAbstractButton*>()) corner->installEventFilter(this);
  setOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
             dgTabs | dgConfirmDelete | dgCancelOnExit);
}

TDBGridView::~TDBGridView() {
  // The model is not owned; its connections are cut here, before the base classes' destructors
  // run.
  for (const auto& c : modelConnections_) disconnect(c);
}

void TDBGridView::setColumns(const QList<TDBGridColumn>& columns) {
  columns_ = columns;
  // A new list forgets the user's widths and order; -1 means no width from the user.
  userWidths_ = QList<int>(columns_.size(), -1);
  userOrder_.clear();
  static_cast<TitlesModel*>(titlesModel_)->setColumns(columns_);
  applyColumns();
}

void TDBGridView::setModel(QAbstractItemModel* model) {
  // Connections to the previous model go first, so its later signals no longer lay out this view.
  for (const auto& c : modelConnections_) disconnect(c);
  modelConnections_.clear();
  model_ = model;
  QTableView::setModel(model ? model : titlesModel_);
  if (model) {
    auto apply = [this] { applyColumns(); };
    modelConnections_ << connect(model, &QAbstractItemModel::modelReset, this, apply)
                      << connect(model, &QAbstractItemModel::headerDataChanged, this, apply)
                      << connect(model, &QAbstractItemModel::columnsInserted, this, apply)
                      << connect(model, &QAbstractItemModel::columnsRemoved, this, apply)
                      << connect(model, &QAbstractItemModel::columnsMoved, this, apply)
                      << connect(model, &QAbstractItemModel::layoutChanged, this, apply)
                      << connect(model, &QObject::destroyed, this, [this] { setModel(nullptr); });
  }
  applyColumns();
}

void TDBGridView::setOptions(TwwDBGridOptions options) {
  options_ = options;
  horizontalHeader_->setVisible(options & dgTitles);
  verticalHeader_->setVisible(options & dgIndicator);
  // The grid shows when either line option is set; QTableView has one switch for both.
  setShowGrid(options & (dgColLines | dgRowLines));
  setTabKeyNavigation(options & dgTabs);
  setSelectionBehavior((options & dgRowSelect) ? SelectRows : SelectItems);
  horizontalHeader_->setSectionResizeMode((options & dgColumnResize) ? QHeaderView::Interactive
                                                                     : QHeaderView::Fixed);
  // Moving columns is tied to dgColumnResize as well.
  horizontalHeader_->setSectionsMovable(options & dgColumnResize);
  // Row selection shuts the cell editor off.
  if ((options & dgEditing) && !(options & dgRowSelect))
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
  else
    setEditTriggers(NoEditTriggers);
  // The palette depends on dgAlwaysShowSelection, and the default widths on dgTitles.
  applyPalette();
  applyColumns();
}

void TDBGridView::setTitleFont(const QFont& font) {
  titleFont_ = font;
  applyColumns();
}

void TDBGridView::setTitleFontColor(const QColor& color) {
  titleFontColor_ = color;
  // A colour changes no size, so repainting the title row is enough.
  horizontalHeader_->viewport()->update();
}

void TDBGridView::setFixedColor(const QColor& color) {
  fixedColor_ = color;
  horizontalHeader_->viewport()->update();
  verticalHeader_->viewport()->update();
  if (auto* corner = findChild<QAbstractButton*>()) corner->update();
}

int TDBGridView::sectionOf(const QString& fieldName) const {
  // Stops at the shorter list, since sectionOfColumn_ is rebuilt only by applyColumns; the first
  // entry of the field wins, the case of ASCII letters ignored.
  for (qsizetype i = 0; i < columns_.size() && i < sectionOfColumn_.size(); ++i)
    if (sameTextAscii(columns_[i].FieldName, fieldName)) return sectionOfColumn_[i];
  return -1;
}

const TDBGridColumn* TDBGridView::columnOfSection(int section) const {
  if (section < 0) return nullptr;
  // Reverse lookup: the entry whose matched section is `section`.
  const qsizetype i = sectionOfColumn_.indexOf(section);
  return i < 0 ? nullptr : &columns_[i];
}

int TDBGridView::fieldColumnWidth(const QString& fieldName) const {
  const int section = sectionOf(fieldName);
  // A section is one pixel wider than its column for the grid line, so a 65-pixel section reports
  // 64.
  return section < 0 ? -1 : horizontalHeader_->sectionSize(section) - 1;
}

// Font height plus 4, so a 16-pixel font gives a 20-pixel row.
int TDBGridView::titleRowHeight() const { return QFontMetrics(titleFont_).height() + 4; }

int TDBGridView::dataRowHeight() const { return QFontMetrics(font()).height() + 4; }

void TDBGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // The table view announces its new current cell as the focus even when it
  // does not have the focus, and the current cell moves whenever the master
  // list moves: a screen reader would read a detail cell before the master's
  // row. Only a table with the focus announces it.
  if (hasFocus())
    QTableView::currentChanged(current, previous);
  else
    QAbstractItemView::currentChanged(current, previous);
  // The indicator arrow follows the current row, so the vertical header repaints on every change.
  verticalHeader_->viewport()->update();
}

void TDBGridView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  // A new table font changes row heights and default widths; a palette change made by applyPalette
  // itself is skipped, so it does not loop.
  if (event->type() == QEvent::FontChange) applyColumns();
  if (event->type() == QEvent::PaletteChange && !applying_) applyPalette();
}

bool TDBGridView::eventFilter(QObject* watched, QEvent* event) {
  // Only the corner button's paint is replaced; returning true keeps the style from painting over
  // it.
  if (event->type() == QEvent::Paint && watched == findChild<QAbstractButton*>()) {
    auto* corner = static_cast<QWidget*>(watched);
    QPainter painter(corner);
    drawRaisedCell(painter, corner->rect(), fixedColor_, palette());
    return true;
  }
  return QTableView::eventFilter(watched, event);
}

void TDBGridView::applyPalette() {
  // Without dgAlwaysShowSelection the selection shows only while the table has
  // the focus.
  applying_ = true;
  QPalette pal = palette();
  // With the option, the inactive colours copy the active highlight; without it, they copy base
  // and text, so an unfocused selection looks like any other cell.
  if (options_ & dgAlwaysShowSelection) {
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
  } else {
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Base));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::Text));
  }
  // setPalette sends a PaletteChange, which changeEvent leaves alone while applying_ is set.
  setPalette(pal);
  applying_ = false;
}

int TDBGridView::widthFor(const TDBGridColumn& column, int section) const {
  // A stored width wins. Next comes a DisplayWidthRole from the model, through defaultColumnWidth.
  // Otherwise kNoFieldWidth is used, widened to the title plus 4 when titles show; a 90-pixel
  // title gives 94, not 64.
  if (column.Width != TDBGridColumn::kDefaultWidth) return column.Width;
  const bool titles = options_ & dgTitles;
  const QVariant d = model()->headerData(section, Qt::Horizontal, DisplayWidthRole);
  bool ok = false;
  const int displayWidth = d.toInt(&ok);
  if (d.isValid() && ok) return defaultColumnWidth(font(), titleFont_, column.Title, displayWidth, titles);
  const int titleWidth = QFontMetrics(titleFont_).horizontalAdvance(column.Title);
  return (titles && titleWidth + 4 > kNoFieldWidth) ? titleWidth + 4 : kNoFieldWidth;
}

void TDBGridView::userResized(int section, int newSize) {
  // Ignored while applyColumns resizes, for hidden sections and for a width of 0; the grid line is
  // taken off, so a drag to 81 keeps 80.
  if (applying_ || newSize <= 0 || horizontalHeader_->isSectionHidden(section)) return;
  const qsizetype i = sectionOfColumn_.indexOf(section);
  if (i >= 0 && i < userWidths_.size()) userWidths_[i] = newSize - 1;
}

void TDBGridView::userMoved() {
  if (applying_) return;
  // The entries shown, in their new order; those the model lacks keep their
  // turn after them.
  QList<int> shown, absent;
  // Visual positions left to right, each mapped back to the entry that claims its section.
  for (int v = 0; v < horizontalHeader_->count(); ++v) {
    const qsizetype i = sectionOfColumn_.indexOf(horizontalHeader_->logicalIndex(v));
    if (i >= 0) shown << int(i);
  }
  // With no order yet, the list order stands in as the previous one.
  const QList<int> previous = userOrder_.isEmpty() ? [this] {
    QList<int> all;
    for (qsizetype i = 0; i < columns_.size(); ++i) all << int(i);
    return all;
  }() : userOrder_;
  for (int i : previous)
    if (!shown.contains(i)) absent << i;
  // With entries A, B, C where the model lacks B's field and the user drags C before A: shown is
  // [2, 0], absent is [1], and the order becomes [2, 0, 1].
  userOrder_ = shown + absent;
}

void TDBGridView::applyColumns() {
  // The moves and resizes below emit header signals, and a model signal may also arrive during the
  // layout.
  if (applying_) return;
  applying_ = true;
  QAbstractItemModel* m = model();
  const int count = m ? m->columnCount() : 0;
  QList<bool> used(count, false);
  sectionOfColumn_.clear();
  // Each entry takes the first unclaimed model column of its field, so two entries of one field
  // show two model columns if the model has two; an entry without a match records -1.
  for (const TDBGridColumn& column : columns_) {
    int found = -1;
    for (int s = 0; s < count && found < 0; ++s)
      if (!used[s] && sameTextAscii(fieldNameOf(m, s), column.FieldName)) found = s;
    if (found >= 0) used[found] = true;
    sectionOfColumn_ << found;
  }
  // Model columns that no entry claims are hidden.
  for (int s = 0; s < count; ++s) horizontalHeader_->setSectionHidden(s, !used[s]);
  int position = 0;
  for (qsizetype k = 0; k < columns_.size(); ++k) {
    // Entries go left to right in the user's order if any, else in list order; only matched
    // entries advance the position, so an unmatched entry leaves no gap.
    const qsizetype i = userOrder_.isEmpty() ? k : userOrder_[k];
    const int s = sectionOfColumn_[i];
    if (s < 0) continue;
    horizontalHeader_->moveSection(horizontalHeader_->visualIndex(s), position++);
    // A section holds the column and the grid line to its right.
    const int width = userWidths_.value(i, -1) >= 0 ? userWidths_[i] : widthFor(columns_[i], s);
    // width + 1 so the section carries the grid line; a 64-pixel column becomes a 65-pixel
    // section.
    horizontalHeader_->resizeSection(s, width + 1);
  }
  // Row height follows the table's font.
  verticalHeader_->setDefaultSectionSize(dataRowHeight());
  // The header geometry and the viewport need a refresh, since the sections moved without any
  // model reset.
  updateGeometries();
  viewport()->update();
  horizontalHeader_->viewport()->update();
  applying_ = false;
}
