// The detail tables: column lists matched to any model by field name, widths,
// the default width rule, titles and settings.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>

#include "app/DBGridView.h"
#include "app/MainGrids.h"
#include "app/fonts.h"

namespace {

// Each case's expected width fits one rule: the data width is d times (w0 minus overhang), plus
// overhang, plus 4, raised to titleWidth plus 4 only when titles show. For example, 7*10+0+4 gives
// 74, and a title of 80 raises it to 84. A title of 70 gives 74, equal to the data width, so
// nothing changes. The overhang case gives 7*10+1+4=75. A zero display width leaves 4, so the
// title's 14 wins.
TEST(DefaultColumnWidth, Rule) {
  const struct {
    const char* name;
    int w0, overhang, d, titleWidth;
    bool titles;
    int expected;
  } cases[] = {
      {"float field, narrow title", 7, 0, 10, 32, true, 74},
      {"title wider than the data", 7, 0, 10, 80, true, 84},
      {"title equal to the data width", 7, 0, 10, 70, true, 74},
      {"wide title without titles shown", 7, 0, 10, 80, false, 74},
      {"overhang", 8, 1, 10, 0, true, 75},
      {"zero display width", 7, 0, 0, 10, true, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE puts the case name on any failure, because every case runs through this one
    // expectation.
    EXPECT_EQ(defaultColumnWidth(c.w0, c.overhang, c.d, c.titleWidth, c.titles), c.expected);
  }
}

// A model as the data link would give it: field names and display widths in
// the header, columns in field order rather than in the table's order.
QStandardItemModel* itemModel(const QList<std::pair<QString, int>>& fields, int rows) {
  // The caller owns the returned model, and the tests hold it in a unique_ptr or delete it
  // themselves. It has one column per entry of fields, in the order given.
  auto* model = new QStandardItemModel(rows, int(fields.size()));
  for (int c = 0; c < fields.size(); ++c) {
    model->setHeaderData(c, Qt::Horizontal, fields[c].first, FieldNameRole);
    model->setHeaderData(c, Qt::Horizontal, fields[c].second, DisplayWidthRole);
    // Each display title is distinct and unlike any list title, so a test can tell a list title
    // from a model title.
    model->setHeaderData(c, Qt::Horizontal, QStringLiteral("model title %1").arg(c), Qt::DisplayRole);
    for (int r = 0; r < rows; ++r) model->setItem(r, c, new QStandardItem(QStringLiteral("%1/%2").arg(r).arg(c)));
  }
  return model;
}

class DetailTable : public ::testing::Test {
 protected:
  // Every test starts from a table configured with the transDColumns list and no model of its own.
  void SetUp() override { configureDetailTable(table, transDColumns()); }

  // This is the advance of the digit '0' in the table's data font, the w0 that the width rule
  // multiplies by a field's display width.
  int w0() const { return QFontMetrics(table.font()).horizontalAdvance(QLatin1Char('0')); }

  TDBGridView table;
};

TEST_F(DetailTable, Settings) {
  EXPECT_EQ(table.font().family(), QStringLiteral("細明體"));
  EXPECT_EQ(table.font().pixelSize(), 13);
  // QFontInfo reports the face actually resolved. The requested family 細明體 is expected to resolve
  // to the installed AR PL UMing TW.
  EXPECT_EQ(QFontInfo(table.font()).family(), QStringLiteral("AR PL UMing TW"));
  EXPECT_EQ(table.TitleFont().family(), QStringLiteral("細明體"));
  EXPECT_EQ(table.TitleFont().pixelSize(), 16);
  EXPECT_EQ(table.TitleFontColor(), QColor(Qt::white));
  EXPECT_EQ(table.FixedColor(), QColor(128, 128, 255));
  EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(table.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_TRUE(table.showGrid());
  EXPECT_FALSE(table.horizontalHeader()->isHidden());
  EXPECT_FALSE(table.verticalHeader()->isHidden());
  EXPECT_EQ(table.verticalHeader()->sizeHint().width(), TDBGridView::kIndicatorWidth);
  EXPECT_TRUE(table.Options() & dgAlwaysShowSelection);
  EXPECT_FALSE(table.Options() & dgEditing);
  // With the inactive highlight equal to the active one, the selected row looks the same when
  // another widget has the focus.
  EXPECT_EQ(table.palette().color(QPalette::Inactive, QPalette::Highlight),
            table.palette().color(QPalette::Active, QPalette::Highlight))
      << "the selection shows without the focus too";
}

TEST_F(DetailTable, WithoutModelTheTitlesStillShow) {
  const auto columns = transDColumns();
  // Even without a model, the table exposes a model with one column per list entry and no rows.
  ASSERT_EQ(table.model()->columnCount(), columns.size());
  EXPECT_EQ(table.model()->rowCount(), 0);
  for (qsizetype i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].FieldName.toStdString());
    // Each list entry must appear at the visual position equal to its index in the list.
    EXPECT_EQ(table.horizontalHeader()->visualIndex(table.sectionOf(columns[i].FieldName)), i);
    // A column with the default width is skipped here, because its width depends on a field's
    // display width; it is checked on its own below.
    if (columns[i].Width != TDBGridColumn::kDefaultWidth) {
      EXPECT_EQ(table.fieldColumnWidth(columns[i].FieldName), columns[i].Width);
    }
  }
  // Without a field there is no display width: 64, or the title if wider.
  EXPECT_EQ(table.fieldColumnWidth(QStringLiteral("SIPrice")), TDBGridView::kNoFieldWidth);
}

TEST_F(DetailTable, ModelColumnsAreMatchedByFieldName) {
  // Field order of the record set, a field the table does not show, and a
  // name in other letter case.
  std::unique_ptr<QStandardItemModel> model(itemModel({{QStringLiteral("SIAMOUNT"), 10},
                                                       {QStringLiteral("ItemNo"), 20},
                                                       {QStringLiteral("TrNo"), 8},
                                                       {QStringLiteral("TypeStr"), 8},
                                                       {QStringLiteral("SIPrice"), 10},
                                                       {QStringLiteral("SIQty"), 10},
                                                       {QStringLiteral("SIDiscount"), 10},
                                                       {QStringLiteral("SIDisRate"), 10},
                                                       {QStringLiteral("SupplierNo"), 10},
                                                       {QStringLiteral("AvgCost"), 10},
                                                       {QStringLiteral("ShelfNo"), 10}},
                                                      3));
  table.setModel(model.get());
  const auto columns = transDColumns();
  QHeaderView* header = table.horizontalHeader();
  // TrNo is logical section 2 of the model. It is hidden because no list entry names it.
  EXPECT_TRUE(header->isSectionHidden(2)) << "TrNo is not in the column list";
  QList<int> shown, expected;
  // This walks visual positions in order and collects the logical section of each visible one. The
  // result must match the list's sections in list order.
  for (int v = 0; v < header->count(); ++v)
    if (!header->isSectionHidden(header->logicalIndex(v))) shown << header->logicalIndex(v);
  for (const TDBGridColumn& column : columns) {
    const int section = table.sectionOf(column.FieldName);
    expected << section;
    ASSERT_GE(section, 0) << column.FieldName.toStdString();
    EXPECT_EQ(table.columnOfSection(section)->Title, column.Title);
  }
  EXPECT_EQ(shown, expected) << "shown in list order";
  // SIAmount finds the model's SIAMOUNT at section 0, so the match ignores letter case.
  EXPECT_EQ(table.sectionOf(QStringLiteral("SIAmount")), 0);
  // The 64 is the width stored in the list for SIAmount; the field's display width of 10 plays no
  // part.
  EXPECT_EQ(table.fieldColumnWidth(QStringLiteral("SIAmount")), 64);
  EXPECT_EQ(table.fieldColumnWidth(QStringLiteral("ItemNo")), 70) << "a stored width wins";
  const int titleWidth = QFontMetrics(table.TitleFont()).horizontalAdvance(QStringLiteral("價格"));
  // The title must be narrower than the data width, so the data part of the rule decides SIPrice's
  // width.
  ASSERT_LT(titleWidth + 4, w0() * 10 + 4);
  EXPECT_EQ(table.fieldColumnWidth(QStringLiteral("SIPrice")), w0() * 10 + 4);

  // Clearing the model falls back to the title-only model: no rows, and the list's columns.
  table.setModel(nullptr);
  EXPECT_EQ(table.model()->rowCount(), 0);
  EXPECT_EQ(table.model()->columnCount(), columns.size());
}

TEST_F(DetailTable, DefaultWidthWidensToAWideTitle) {
  table.setColumns({{QStringLiteral("SIPrice"), QStringLiteral("一個很長很長的標題"),
                     TDBGridColumn::kDefaultWidth, Qt::AlignLeft}});
  std::unique_ptr<QStandardItemModel> model(itemModel({{QStringLiteral("SIPrice"), 2}}, 1));
  table.setModel(model.get());
  const int titleWidth =
      QFontMetrics(table.TitleFont()).horizontalAdvance(QStringLiteral("一個很長很長的標題"));
  // The display width 2 makes the data width w0*2+4. This precondition keeps the title wider than
  // that, so the title plus 4 must be the result.
  ASSERT_GT(titleWidth + 4, w0() * 2 + 4);
  EXPECT_EQ(table.fieldColumnWidth(QStringLiteral("SIPrice")), titleWidth + 4);
}

TEST_F(DetailTable, ADestroyedModelLeavesTheTitles) {
  auto* model = itemModel({{QStringLiteral("ItemNo"), 20}}, 2);
  // The raw model is deleted while the table still uses it.
  table.setModel(model);
  delete model;
  // The view must already hold another model, which is checked before dereferencing it.
  ASSERT_NE(table.model(), nullptr);
  EXPECT_EQ(table.model()->columnCount(), transDColumns().size());
  EXPECT_EQ(table.model()->rowCount(), 0);
}

// A model whose rows are loaded again, as the item rows are on every move of
// the master.
class ReloadingModel : public QStandardItemModel {
 public:
  using QStandardItemModel::QStandardItemModel;
  // The reset emits only the begin and end signals without touching the data. A view that rebuilds
  // its columns on every reset would lose the user's widths and order here.
  void reload() {
    beginResetModel();
    endResetModel();
  }
};

TEST_F(DetailTable, TheUsersWidthsAndOrderOutlastEveryReload) {
  table.setColumns(chgItemColumns());
  ReloadingModel model(2, 5);
  const QStringList fields = {"ItemNo", "ChgQty", "FreeQty", "UniPrice", "TtlPrice"};
  for (int c = 0; c < fields.size(); ++c) model.setHeaderData(c, Qt::Horizontal, fields[c], FieldNameRole);
  table.setModel(&model);
  QHeaderView* header = table.horizontalHeader();
  // The user widens 贈品 and drags 總價 to the front.
  header->resizeSection(table.sectionOf(QStringLiteral("FreeQty")), 131);
  header->moveSection(header->visualIndex(table.sectionOf(QStringLiteral("TtlPrice"))), 0);
  // The model's columns follow the list order, so mapping each visual position's logical index
  // into fields gives the shown order by field name.
  const auto order = [&] {
    QStringList shown;
    for (int v = 0; v < header->count(); ++v) shown << fields[header->logicalIndex(v)];
    return shown;
  };
  const QStringList userOrder = {"TtlPrice", "ItemNo", "ChgQty", "FreeQty", "UniPrice"};
  ASSERT_EQ(order(), userOrder);
  // Three reloads in a row show that the user's layout is kept on each reset, not only the first.
  for (int reload = 0; reload < 3; ++reload) {
    SCOPED_TRACE(reload);
    model.reload();
    EXPECT_EQ(table.fieldColumnWidth(QStringLiteral("FreeQty")), 130);
    EXPECT_EQ(table.fieldColumnWidth(QStringLiteral("ChgQty")), 75) << "a column the user left keeps its design";
    EXPECT_EQ(order(), userOrder);
  }
  // A new column list is a new design.
  table.setColumns(chgItemColumns());
  EXPECT_EQ(table.fieldColumnWidth(QStringLiteral("FreeQty")), 60);
  EXPECT_EQ(order(), fields);
}

// Right of the last title and below the last indicator cell the table shows
// its own white background, as under the data.
TEST_F(DetailTable, PadAreasAreWhite) {
  table.setColumns(chgItemColumns());
  std::unique_ptr<QStandardItemModel> model(itemModel({{QStringLiteral("ItemNo"), 20}}, 2));
  table.setModel(model.get());
  table.resize(400, 200);
  table.show();
  const QImage image = table.grab().toImage();
  const QHeaderView* top = table.horizontalHeader();
  const QHeaderView* left = table.verticalHeader();
  // The point lies 20 pixels past the right end of the last title, at half the header's height,
  // mapped into the table's coordinates to match the grabbed image.
  const QPoint rightOfTitles = top->mapTo(&table, QPoint(top->length() + 20, top->height() / 2));
  const QPoint belowIndicators = left->mapTo(&table, QPoint(left->width() / 2, left->length() + 20));
  // These checks keep the two points inside the grabbed image, so pixelColor reads real pixels.
  ASSERT_LT(rightOfTitles.x(), image.width());
  ASSERT_LT(belowIndicators.y(), image.height());
  EXPECT_EQ(image.pixelColor(rightOfTitles), QColor(Qt::white)) << image.pixelColor(rightOfTitles).name().toStdString();
  EXPECT_EQ(image.pixelColor(belowIndicators), QColor(Qt::white))
      << image.pixelColor(belowIndicators).name().toStdString();
  // The titles themselves keep their colour.
  EXPECT_EQ(image.pixelColor(top->mapTo(&table, QPoint(top->length() / 2, top->height() / 2 + 5))),
            QColor(128, 128, 255));
}

// The horizontal span of the dark pixels in `area` of `image`; -1 if none.
int inkWidth(const QImage& image, const QRect& area) {
  // The scan goes column by column, left to right. A column counts as inked if any of its pixels
  // has a gray below 128, and the scan of that column stops at the first such pixel. For example,
  // ink in columns 12 through 40 gives 40-12+1=29.
  int first = -1, last = -1;
  for (int x = area.left(); x <= area.right(); ++x)
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (qGray(image.pixel(x, y)) < 128) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  // An area with no dark pixel gives -1, not 0.
  return first < 0 ? -1 : last - first + 1;
}

int inkWidthOf(const QString& text, const QFont& font) {
  // Text is drawn black on white from x=10, so the dark-pixel measure gives the width of the
  // glyphs alone.
  QImage image(200, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(10, 0, 190, 40), Qt::AlignLeft | Qt::AlignVCenter, text);
  // The painter is ended before the image is read, so all drawing is in the image.
  painter.end();
  return inkWidth(image, image.rect());
}

// The Ming face's period is a wide glyph that splits an amount in two
// ("298. 5"): figures in the item tables are drawn in the Latin face.
TEST_F(DetailTable, FiguresAreDrawnWithTheLatinPeriod) {
  table.setColumns(chgItemColumns());
  std::unique_ptr<QStandardItemModel> model(itemModel({{QStringLiteral("ItemNo"), 20}}, 2));
  model->item(0, 0)->setText(QStringLiteral("298.5"));
  model->item(1, 0)->setText(QStringLiteral("298.5 箱"));
  table.setModel(model.get());
  table.resize(400, 200);
  table.show();
  const QImage image = table.grab().toImage();
  const auto cellInk = [&](int row) {
    // visualRect is in viewport coordinates and is shrunk by one pixel on each side to leave out
    // the grid lines. It is then shifted by the viewport's offset inside the table, because the
    // image is of the whole table.
    const QRect cell = table.visualRect(model->index(row, 0)).adjusted(1, 1, -1, -1);
    return inkWidth(image, cell.translated(table.viewport()->mapTo(&table, QPoint(0, 0))));
  };
  QFont latin(QStringLiteral("Liberation Sans"));
  // The Latin face is set to the same 13-pixel size as the table's font, so the two widths compare
  // like for like.
  latin.setPixelSize(13);
  const int ming = inkWidthOf(QStringLiteral("298.5"), table.font());
  const int figure = cellInk(0);
  // A tolerance of one pixel allows for antialiased glyph edges falling on either side of the gray
  // threshold.
  EXPECT_NEAR(figure, inkWidthOf(QStringLiteral("298.5"), latin), 1);
  EXPECT_LT(figure, ming) << "the Ming period is no wider than the Latin one here";
  // Text that is not a figure keeps the table's face.
  EXPECT_NEAR(cellInk(1), inkWidthOf(QStringLiteral("298.5 箱"), table.font()), 1);
}

TEST(DetailTables, ColumnLists) {
  const struct {
    const char* name;
    QList<TDBGridColumn> columns;
    QStringList fields;
    QStringList titles;
    QList<int> widths;
    QList<Qt::Alignment> alignments;
  } cases[] = {
      {"dbgChgItem",
       chgItemColumns(),
       {"ItemNo", "ChgQty", "FreeQty", "UniPrice", "TtlPrice"},
       {"管理貨號", "進貨量", "贈品", "最新進價", "總價"},
       {80, 75, 60, 100, 110},
       {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight}},
      {"DBGrid2",
       transDColumns(),
       {"ItemNo", "TypeStr", "SIPrice", "SIQty", "SIDiscount", "SIDisRate", "SupplierNo", "AvgCost",
        "ShelfNo", "SIAmount"},
       {"管理貨號", "交易型態", "價格", "數量", "折讓金額", "折讓(%)", "廠商代號", "當期平均成本",
        "貨價位置", "金額"},
       {70, 65, TDBGridColumn::kDefaultWidth, 60, 84, 80, 89, 115, 110, 64},
       {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft, Qt::AlignLeft,
        Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This only guards that columns and fields have the same length. The titles, widths and
    // alignments lists are indexed on the same positions without a check of their own.
    ASSERT_EQ(c.columns.size(), c.fields.size());
    for (qsizetype i = 0; i < c.columns.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.columns[i].FieldName, c.fields[i]);
      EXPECT_EQ(c.columns[i].Title, c.titles[i]);
      // SIPrice in DBGrid2 keeps kDefaultWidth, which leaves its width to the default width rule.
      EXPECT_EQ(c.columns[i].Width, c.widths[i]);
      EXPECT_EQ(c.columns[i].TitleAlignment, c.alignments[i]);
    }
  }
}

}  // namespace
