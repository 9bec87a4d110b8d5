// What a screen reader learns from the master grid and from a detail table
// through Qt's accessibility interfaces: columns under the titles the user
// sees, one row per record with its display texts, the marks as check boxes,
// the current record as the selected and focused row.
#include <QAccessible>
#include <QHeaderView>

#include "accessible_events.h"
#include "app/DBGridView.h"
#include "app/DetailModel.h"
#include "app/MainGrids.h"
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

  // The selection column: check boxes whose state is the mark, named after
  // the document and the mark.
  QAccessibleInterface* box = t->cellAt(24, 0);
  EXPECT_EQ(box->role(), QAccessible::CheckBox);
  EXPECT_TRUE(box->state().checkable);
  EXPECT_FALSE(box->state().checked);
  EXPECT_EQ(name(box), QStringLiteral("選取 傳票號碼 100000025 未選取"));
  dm.qryChanges.MoveBy(24);
  grid.SelectRecord();
  EXPECT_TRUE(t->cellAt(24, 0)->state().checked);
  EXPECT_EQ(name(t->cellAt(24, 0)), QStringLiteral("選取 傳票號碼 100000025 已選取"));
  EXPECT_EQ(name(t->cellAt(23, 0)), QStringLiteral("選取 傳票號碼 100000024 未選取"));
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

TEST_F(GridView, TheWidgetsNameIsTheTablesName) {
  start(3);
  grid.setAccessibleName(QStringLiteral("進(退)貨單 單據清單"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&grid)->text(QAccessible::Name),
            QStringLiteral("進(退)貨單 單據清單"));
}

// A screen magnifier or a review cursor finds every cell of the rows on
// screen where the user sees it; rows scrolled away have no place.
TEST_F(GridView, CellsOfTheRowsOnScreenReportTheirScreenRectangles) {
  start(30, 500, 200);  // eight rows on screen, the last columns cut or hidden
  QAccessibleTableInterface* t = QAccessible::queryAccessibleInterface(&grid)->tableInterface();
  const TwwGridGeometry g = grid.Geometry();
  const QPoint origin = grid.viewport()->mapToGlobal(QPoint(0, 0));
  const QRect client(origin, grid.viewport()->size());
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < t->columnCount(); ++column) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
      const QRect r = t->cellAt(row, column)->rect();
      const QRect expected = g.cellRect(column + 1, row + 1).translated(origin) & client;
      EXPECT_EQ(r, expected);
      if (g.colLeft(column + 1) >= 0 && g.colLeft(column + 1) < g.clientWidth) {
        EXPECT_GT(r.width(), 0);
        EXPECT_GT(r.height(), 0);
      }
    }
  }
  EXPECT_EQ(t->cellAt(0, 1)->rect(), QRect(origin + QPoint(g.colLeft(2), 20), QSize(g.colWidths[2], 21)));
  EXPECT_EQ(t->cellAt(1, 0)->tableCellInterface()->columnHeaderCells().value(0)->rect(),
            QRect(origin + QPoint(12, 0), QSize(39, 19)));
  EXPECT_TRUE(t->cellAt(8, 1)->rect().isEmpty()) << "the ninth record is not on screen";

  // What lies under a point of the screen: the cell whose rectangle holds it.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&grid);
  EXPECT_EQ(iface->childAt(t->cellAt(3, 2)->rect().center().x(), t->cellAt(3, 2)->rect().center().y()),
            t->cellAt(3, 2));
  EXPECT_EQ(iface->childAt(origin.x() + 30, origin.y() + 5), t->cellAt(0, 0)->tableCellInterface()->columnHeaderCells().value(0));
  EXPECT_EQ(iface->childAt(origin.x() + 5, origin.y() + 30), nullptr) << "the indicator column";
  EXPECT_EQ(iface->childAt(origin.x() - 50, origin.y() + 30), nullptr) << "outside the grid";

  // After moving down the list the rows on screen are others.
  dm.qryChanges.MoveBy(20);
  EXPECT_TRUE(t->cellAt(0, 1)->rect().isEmpty());
  EXPECT_EQ(iface->childAt(origin.x() + 30, origin.y() + 30), t->cellAt(13, 0));
  EXPECT_EQ(t->cellAt(20, 1)->rect().top(), origin.y() + 20 + 7 * 22) << "the current record in the bottom row";
}

// The selection cell's toggle action marks and unmarks its document as the
// space bar does; other cells offer no action.
TEST_F(GridView, SelectionCellTogglesItsMark) {
  start(10);
  QAccessibleTableInterface* t = QAccessible::queryAccessibleInterface(&grid)->tableInterface();
  QAccessibleActionInterface* action = t->cellAt(5, 0)->actionInterface();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
  EXPECT_EQ(action->keyBindingsForAction(QAccessibleActionInterface::toggleAction()), QStringList{"Space"});
  EXPECT_EQ(t->cellAt(5, 1)->actionInterface(), nullptr);

  action->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(recNo(), 6);
  EXPECT_TRUE(grid.IsRecordSelected());
  EXPECT_TRUE(t->cellAt(5, 0)->state().checked);
  EXPECT_EQ(name(t->cellAt(5, 0)), QStringLiteral("選取 傳票號碼 100000006 已選取"));
  t->cellAt(2, 0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  t->cellAt(5, 0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(grid.SelectedList().Count(), 1);
  EXPECT_TRUE(t->cellAt(2, 0)->state().checked);
  EXPECT_FALSE(t->cellAt(5, 0)->state().checked);
}

// Every way of changing a mark tells a listening screen reader which boxes
// changed.
TEST_F(GridView, EveryChangeOfAMarkIsAnnounced) {
  start(10);
  focusGrid();
  auto box = [&](int row) { return grid.Geometry().cellRect(1, row + 1).center(); };
  const struct {
    const char* name;
    std::function<void()> change;
    QStringList announced;  // names of the boxes announced, after the change
  } cases[] = {
      {"選取 marks the current record", [&] { grid.SelectRecord(); },
       {"選取 傳票號碼 100000001 已選取"}},
      {"選取 again unmarks it", [&] { grid.UnselectRecord(); }, {"選取 傳票號碼 100000001 未選取"}},
      {"the space bar", [&] { QTest::keyClick(&grid, Qt::Key_Space); },
       {"選取 傳票號碼 100000001 已選取"}},
      {"a double click on a box",
       [&] {
         QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, box(2));
         QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, box(2));
       },
       {"選取 傳票號碼 100000003 已選取"}},
      {"全不選", [&] { grid.UnselectAllRecords(); },
       {"選取 傳票號碼 100000001 未選取", "選取 傳票號碼 100000002 未選取", "選取 傳票號碼 100000003 未選取",
        "選取 傳票號碼 100000004 未選取", "選取 傳票號碼 100000005 未選取", "選取 傳票號碼 100000006 未選取",
        "選取 傳票號碼 100000007 未選取", "選取 傳票號碼 100000008 未選取"}},
      {"全選", [&] { grid.SelectAllRecords(); },
       {"選取 傳票號碼 100000001 已選取", "選取 傳票號碼 100000002 已選取", "選取 傳票號碼 100000003 已選取",
        "選取 傳票號碼 100000004 已選取", "選取 傳票號碼 100000005 已選取", "選取 傳票號碼 100000006 已選取",
        "選取 傳票號碼 100000007 已選取", "選取 傳票號碼 100000008 已選取"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::AccessibleEvents events;
    c.change();
    QStringList announced;
    for (const auto& e : events.of(QAccessible::StateChanged)) {
      if (e.widget != &grid || e.role != QAccessible::CheckBox) continue;
      EXPECT_TRUE(e.changed.checked);
      announced << e.name;
    }
    EXPECT_EQ(announced, c.announced);
  }
}

// Moving through the master list with Down announces the master grid's new
// current row and nothing of the detail table, whose rows follow it.
TEST_F(GridView, DownAnnouncesOnlyTheMastersRow) {
  std::vector<std::string> items;
  for (int i = 1; i <= 5; ++i)
    items.push_back("insert into ChgItem values ('" + std::to_string(100000000 + i) + "','0000000" +
                    std::to_string(i) + "',1,0,100,100,NULL)");
  TDBGridView detail;
  TDetailModel model{&dm.dsChgItem};
  start(5);
  db.exec(items);
  configureDetailTable(detail, chgItemColumns());
  bindDetailTable(detail, model);
  window.layout()->addWidget(&detail);
  dm.qryChgItem.Open();
  focusGrid();
  ASSERT_EQ(model.rowCount(), 1);

  testutil::AccessibleEvents events;
  QTest::keyClick(&grid, Qt::Key_Down);
  QCoreApplication::processEvents();
  ASSERT_EQ(dm.qryChgItem.FieldByName("ChgNo").AsString(), "100000002");
  QStringList focused;
  for (const auto& e : events.of(QAccessible::Focus)) {
    EXPECT_EQ(e.widget, &grid) << e.name.toStdString();
    focused << e.name;
  }
  EXPECT_EQ(focused, QStringList{"選取 傳票號碼 100000002 未選取"});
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
