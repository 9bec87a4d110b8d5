// What a screen reader learns from the master grid and from a detail table
// through Qt's accessibility interfaces: columns under the titles the user
// sees, one row per record with its display texts, the marks as check boxes,
// the current record as the selected and focused row.
#include <QAccessible>
#include <QHeaderView>

#include "app/DBGridView.h"
#include "app/DetailModel.h"
#include "view_fixture.h"

namespace {

using testutil::GridView;

QString name(QAccessibleInterface* i) { return i ? i->text(QAccessible::Name) : QStringLiteral("<none>"); }

QStringList titles(QAccessibleTableInterface* t) {
  QStringList out;
  for (int c = 0; c < t->columnCount(); ++c) out << t->columnDescription(c);
  return out;
}

TEST_F(GridView, MasterGridIsATableOfRecordsWithMarks) {
  start(30);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&grid);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Table);
  QAccessibleTableInterface* t = iface->tableInterface();
  ASSERT_NE(t, nullptr);

  EXPECT_EQ(titles(t), (QStringList{"選取", "傳票號碼", "單據區別", "狀況", "單據日期", "金額", "折讓",
                                    "稅額", "總金額"}));
  EXPECT_EQ(t->rowCount(), 30) << "every record, not only the rows on screen";
  EXPECT_EQ(name(t->cellAt(24, 1)), QStringLiteral("100000025"));
  EXPECT_EQ(name(t->cellAt(24, 5)), QStringLiteral("2500"));
  EXPECT_EQ(name(t->cellAt(0, 1)->tableCellInterface()->columnHeaderCells().value(0)),
            QStringLiteral("傳票號碼"));

  // The selection column: check boxes whose state is the mark.
  QAccessibleInterface* box = t->cellAt(24, 0);
  EXPECT_EQ(box->role(), QAccessible::CheckBox);
  EXPECT_TRUE(box->state().checkable);
  EXPECT_FALSE(box->state().checked);
  dm.qryChanges.MoveBy(24);
  grid.SelectRecord();
  EXPECT_TRUE(t->cellAt(24, 0)->state().checked);
  EXPECT_FALSE(t->cellAt(23, 0)->state().checked);
  EXPECT_TRUE(t->cellAt(24, 0)->state().checkable);
  EXPECT_EQ(t->cellAt(24, 1)->role(), QAccessible::Cell);

  // The current record is the selected row; with the focus, its first cell is
  // the focused child.
  EXPECT_EQ(t->selectedRows(), QList<int>{24});
  EXPECT_TRUE(t->cellAt(24, 3)->tableCellInterface()->isSelected());
  EXPECT_FALSE(t->cellAt(3, 3)->tableCellInterface()->isSelected());
  focusGrid();
  EXPECT_EQ(iface->focusChild(), t->cellAt(24, 0));
  EXPECT_TRUE(t->cellAt(24, 0)->state().focused);

  // A row chosen by the screen reader becomes the current record.
  EXPECT_TRUE(t->selectRow(2));
  EXPECT_EQ(recNo(), 3);

  // Child numbers and cells agree.
  QAccessibleInterface* cell = t->cellAt(7, 4);
  EXPECT_EQ(iface->child(iface->indexOfChild(cell)), cell);
  EXPECT_EQ(iface->childCount(), 9 + 9 * 30);

  // A moved column is reported where the user sees it.
  grid.MoveColumn(3, 1);
  EXPECT_EQ(t->columnDescription(1), QStringLiteral("狀況"));
  EXPECT_EQ(name(t->cellAt(0, 1)), QStringLiteral("1"));
}

TEST_F(GridView, ClosedMasterGridHasTitlesAndNoRows) {
  start(3, 700, 200, /*open=*/false);
  QAccessibleTableInterface* t = QAccessible::queryAccessibleInterface(&grid)->tableInterface();
  EXPECT_EQ(t->rowCount(), 0);
  EXPECT_EQ(t->columnCount(), 9);
  EXPECT_EQ(t->columnDescription(8), QStringLiteral("總金額"));
  EXPECT_TRUE(t->selectedRows().isEmpty());
}

class DetailAccessible : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::useTestFormats();
    db.exec(testutil::storeFixture());
    dm.ADOConnection.SetConnectionString(db.connectionString());
    testutil::openAllChanges(dm);
    dm.qryChgItem.Open();
    configureDetailTable(table, chgItemColumns());
    bindDetailTable(table, model);
    table.resize(600, 200);
    table.show();
    QCoreApplication::processEvents();
  }

  testutil::SqliteDb db;
  data::TDm dm;
  TDBGridView table;
  TDetailModel model{&dm.dsChgItem};
};

TEST_F(DetailAccessible, VisibleColumnsUnderTheirTitles) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&table);
  ASSERT_NE(iface, nullptr);
  QAccessibleTableInterface* t = iface->tableInterface();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(titles(t), (QStringList{"管理貨號", "進貨量", "贈品", "最新進價", "總價"}))
      << "no field names, no hidden columns";
  ASSERT_EQ(t->rowCount(), 2);
  EXPECT_EQ(name(t->cellAt(0, 0)), QStringLiteral("00000001"));
  EXPECT_EQ(name(t->cellAt(1, 0)), QStringLiteral("00000002"));
  EXPECT_EQ(t->selectedRows(), QList<int>{0});

  dm.qryChgItem.Next();
  QCoreApplication::processEvents();
  EXPECT_EQ(t->selectedRows(), QList<int>{1});

  // The child numbers are the table view's own, which its focus events carry:
  // title row and indicator column included, hidden model columns counted.
  const int section = table.sectionOf(QStringLiteral("ChgQty"));
  const int width = model.columnCount() + 1;
  QAccessibleInterface* cell = t->cellAt(1, 1);
  EXPECT_EQ(iface->indexOfChild(cell), (1 + 1) * width + section + 1);
  EXPECT_EQ(iface->child(iface->indexOfChild(cell)), cell);

  // A column the user dragged elsewhere is reported in its new place.
  QHeaderView* h = table.horizontalHeader();
  h->moveSection(h->visualIndex(table.sectionOf(QStringLiteral("TtlPrice"))),
                 h->visualIndex(table.sectionOf(QStringLiteral("ItemNo"))));
  EXPECT_EQ(t->columnDescription(0), QStringLiteral("總價"));
  EXPECT_EQ(t->columnDescription(1), QStringLiteral("管理貨號"));
}

}  // namespace
