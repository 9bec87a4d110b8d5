// The main window: start-up states, the one-time notice, the tool bar and page
// geometry, and the configuration of its grids.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QTabBar>
#include <QTest>

#include "app/DBGridView.h"
#include "app/Main.h"
#include "app/PageControl.h"
#include "app/SpeedButton.h"
#include "grid/Wwdbgrid.h"
#include "helpers.h"

namespace {

// Each test gets a fresh watcher and window; the watcher is declared first, so it is built before
// the window and destroyed after it.
class MainWindow : public ::testing::Test {
 protected:
  // Processing events after show delivers the pending show and resize events, so the first-resize
  // initialisation and the notice have run by the time this returns.
  void showWindow() {
    window.show();
    QCoreApplication::processEvents();
  }

  LogoBoxWatcher watcher;
  TfrmMain window;
};

// With no show nothing has resized the window: Tag reads 0 through its accessor and as the Tag
// property, and the notice has not appeared.
TEST_F(MainWindow, BeforeTheFirstResizeNothingIsInitialised) {
  EXPECT_EQ(window.Tag(), 0);
  EXPECT_EQ(window.property("Tag").toInt(), 0);
  EXPECT_EQ(watcher.shows, 0);
}

TEST_F(MainWindow, FirstResizeSetsTheStartStatesAndShowsTheNoticeOnce) {
  // Whatever the buttons and page were, the initialisation sets them.
  TCommandStates all{true, true, true, true, true, true, true};
  window.setCommandStates(all);
  window.setActivePageIndex(1);
  TCommandStates seenWhileNoticeOpen;
  int pageWhileNoticeOpen = -1;
  // The hook runs while the notice is open; finding the start states there proves they were set
  // before the notice appeared.
  watcher.onShown = [&](TLogoBox*) {
    seenWhileNoticeOpen = window.commandStates();
    pageWhileNoticeOpen = window.ActivePageIndex();
  };
  showWindow();

  // The start state is a default TCommandStates with only Connect set, so only the connect button
  // is enabled, as the loop below checks.
  TCommandStates start;
  start.Connect = true;
  EXPECT_EQ(watcher.shows, 1);
  EXPECT_EQ(seenWhileNoticeOpen, start) << "states are set before the notice shows";
  EXPECT_EQ(pageWhileNoticeOpen, 0);
  EXPECT_EQ(window.commandStates(), start);
  EXPECT_TRUE(window.sbConnect->isEnabled());
  for (TSpeedButton* b : {window.sbDisconnect, window.sbQuery, window.sbDelete, window.sbAll,
                          window.sbSelect, window.sbCancel})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_EQ(window.ActivePageIndex(), 0);
  EXPECT_EQ(window.Tag(), 1);
  EXPECT_TRUE(QApplication::topLevelWidgets().count() >= 1);
  // No top-level widget may still be a TLogoBox once the notice has been answered.
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<TLogoBox*>(w), nullptr) << "the notice box is destroyed";
}

// States and page are set to values the initialisation would overwrite; resizing, maximising,
// restoring and a direct FormResize call must all leave them, the notice count and Tag (1 after
// the first resize) unchanged.
TEST_F(MainWindow, LaterResizesOnlyChangeTheLayout) {
  showWindow();
  ASSERT_EQ(watcher.shows, 1);
  TCommandStates queried{false, true, true, true, true, true, true};
  window.setCommandStates(queried);
  window.setActivePageIndex(1);

  window.resize(900, 700);
  QCoreApplication::processEvents();
  window.showMaximized();
  QCoreApplication::processEvents();
  window.showNormal();
  QCoreApplication::processEvents();
  window.resize(600, 300);
  QCoreApplication::processEvents();
  window.FormResize();

  EXPECT_EQ(watcher.shows, 1);
  EXPECT_EQ(window.commandStates(), queried);
  EXPECT_EQ(window.ActivePageIndex(), 1);
  EXPECT_EQ(window.Tag(), 1);
}

TEST_F(MainWindow, ClosingTheNoticeWithItsCloseBoxActsLikeOk) {
  // The watcher ends the notice with its close box instead of OK; the window ends up with the same
  // start states and page as with OK.
  watcher.how = LogoBoxWatcher::Close::CloseBox;
  showWindow();
  EXPECT_EQ(watcher.shows, 1);
  TCommandStates start;
  start.Connect = true;
  EXPECT_EQ(window.commandStates(), start);
  EXPECT_EQ(window.ActivePageIndex(), 0);
  EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindow, WindowSettings) {
  EXPECT_EQ(window.objectName(), QStringLiteral("frmMain"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("資料維護－工具程式"));
  EXPECT_EQ(window.size(), QSize(794, 506));
  EXPECT_EQ(window.font().family(), QStringLiteral("MS Sans Serif"));
  EXPECT_EQ(window.font().pixelSize(), 11);
  // The window background is the button colour, painted because autoFillBackground is on.
  EXPECT_EQ(window.palette().color(QPalette::Window), window.palette().color(QPalette::Button));
  EXPECT_TRUE(window.autoFillBackground());
}

TEST_F(MainWindow, ToolBarGeometry) {
  EXPECT_EQ(window.ToolBar->geometry(), QRect(0, 0, 794, 54));
  // The buttons sit side by side on the 54-pixel tool bar, each 50 high at y 2; each left edge is
  // the previous left plus its width, e.g. 0 + 100 = 100, then 100 + 107 = 207. Spacing is 10 on
  // the first two and 4 on the rest; glyphs are 11, 16 or 18 pixels in three groups.
  const struct {
    TSpeedButton* button;
    const char* name;
    QString caption;
    int left, width, spacing;
    QSize glyph;
  } cases[] = {
      {window.sbConnect, "sbConnect", QStringLiteral("連線資料庫"), 0, 100, 10, {11, 11}},
      {window.sbDisconnect, "sbDisconnect", QStringLiteral("斷線資料庫"), 100, 107, 10, {11, 11}},
      {window.sbQuery, "sbQuery", QStringLiteral("查詢資料"), 207, 107, 4, {16, 16}},
      {window.sbDelete, "sbDelete", QStringLiteral("刪除資料"), 314, 107, 4, {16, 16}},
      {window.sbAll, "sbAll", QStringLiteral("全選"), 421, 107, 4, {18, 18}},
      {window.sbSelect, "sbSelect", QStringLiteral("選取"), 528, 107, 4, {18, 18}},
      {window.sbCancel, "sbCancel", QStringLiteral("全不選"), 635, 107, 4, {18, 18}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.button->objectName(), QLatin1String(c.name));
    EXPECT_EQ(c.button->parentWidget(), window.ToolBar);
    EXPECT_EQ(c.button->text(), c.caption);
    EXPECT_EQ(c.button->geometry(), QRect(c.left, 2, c.width, 50));
    EXPECT_EQ(c.button->Spacing(), c.spacing);
    EXPECT_EQ(c.button->glyph().size(), c.glyph);
    // The disabled glyph must be the same size as the normal one.
    EXPECT_EQ(c.button->disabledGlyph().size(), c.glyph);
    EXPECT_EQ(c.button->font().family(), QStringLiteral("新細明體"));
    EXPECT_EQ(c.button->font().pixelSize(), 13);
    EXPECT_EQ(c.button->captionColor(), QColor(0, 0, 128));
  }
}

TEST_F(MainWindow, PageGeometryFollowsTheWindowHeight) {
  showWindow();
  // The master grid is the client height minus 297 high (506 gives 209, 606 gives 309), with the
  // 215-high detail table below it; a 1000-wide window still gives 209, so only height drives it.
  const struct {
    QSize client;
    int masterHeight;
  } sizes[] = {{{794, 506}, 209}, {{794, 606}, 309}, {{1000, 506}, 209}};
  for (const auto& s : sizes) {
    window.resize(s.client);
    QCoreApplication::processEvents();
    SCOPED_TRACE(s.client.height());
    // Each sheet is 8 pixels narrower than the page control and starts at (4, 24) inside it; with
    // a 506 client the page control is 452 high and the sheet 209 + 215 = 424, leaving 24 above
    // and 4 below.
    const int pageWidth = s.client.width() - 8;
    EXPECT_EQ(window.PageControl->geometry(),
              QRect(0, 54, s.client.width(), s.client.height() - 54));
    for (int page = 0; page < 2; ++page) {
      SCOPED_TRACE(page);
      // Each page is made current and events processed before its sheet is measured.
      window.setActivePageIndex(page);
      QCoreApplication::processEvents();
      // The cast gives both branches of the conditional the same pointer type.
      QWidget* sheet = page == 0 ? static_cast<QWidget*>(window.TabSheet1) : window.TabSheet2;
      EXPECT_EQ(sheet->size(), QSize(pageWidth, s.masterHeight + 215));
      EXPECT_EQ(sheet->mapTo(window.PageControl, QPoint(0, 0)), QPoint(4, 24));
      EXPECT_EQ(window.masterGrid(page)->geometry(), QRect(0, 0, pageWidth, s.masterHeight));
      EXPECT_EQ(window.detailTable(page)->geometry(), QRect(0, s.masterHeight, pageWidth, 215));
    }
  }
}

TEST_F(MainWindow, PagesAndTheirChildren) {
  // Each of the two tabs holds a master grid and a detail table as children of its sheet,
  // reachable through masterGrid/detailTable and by object name.
  ASSERT_EQ(window.PageControl->count(), 2);
  EXPECT_EQ(window.PageControl->tabText(0), QStringLiteral("進(退)貨單資料"));
  EXPECT_EQ(window.PageControl->tabText(1), QStringLiteral("銷售作業資料"));
  EXPECT_EQ(window.PageControl->widget(0), window.TabSheet1);
  EXPECT_EQ(window.PageControl->widget(1), window.TabSheet2);
  EXPECT_EQ(window.PageControl->tabBar()->font(), window.font());
  EXPECT_EQ(window.TabSheet1->objectName(), QStringLiteral("TabSheet1"));
  EXPECT_EQ(window.TabSheet2->objectName(), QStringLiteral("TabSheet2"));

  const struct {
    int page;
    const char* master;
    const char* detail;
    QWidget* sheet;
  } pages[] = {{0, "ChangesGrid", "dbgChgItem", window.TabSheet1},
               {1, "TransferGrid", "DBGrid2", window.TabSheet2}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    EXPECT_EQ(window.masterGrid(p.page)->objectName(), QLatin1String(p.master));
    EXPECT_EQ(window.detailTable(p.page)->objectName(), QLatin1String(p.detail));
    EXPECT_EQ(window.masterGrid(p.page)->parentWidget(), p.sheet);
    EXPECT_EQ(window.detailTable(p.page)->parentWidget(), p.sheet);
    EXPECT_EQ(window.findChild<TwwDBGrid*>(QLatin1String(p.master)), window.masterGrid(p.page));
    EXPECT_EQ(window.findChild<TDBGridView*>(QLatin1String(p.detail)), window.detailTable(p.page));
  }
  // Indexes outside 0 and 1, such as 2 or -1, give a null pointer.
  EXPECT_EQ(window.masterGrid(2), nullptr);
  EXPECT_EQ(window.detailTable(-1), nullptr);
}

TEST_F(MainWindow, SwitchingPagesLeavesTheCommandStates) {
  showWindow();
  const TCommandStates queried{false, true, true, true, true, true, true};
  window.setCommandStates(queried);
  // The click lands in the centre of the second tab's rectangle, as a user's would; the page
  // changes but the command states do not.
  QTest::mouseClick(window.PageControl->tabBar(), Qt::LeftButton, Qt::NoModifier,
                    window.PageControl->tabBar()->tabRect(1).center());
  EXPECT_EQ(window.ActivePageIndex(), 1);
  EXPECT_EQ(window.commandStates(), queried);
}

TEST_F(MainWindow, MasterGridDefinitionLines) {
  // Each definition line holds tab-separated parts: a field name, a number, a caption and F. Both
  // grids share the same three control-type lines of the form name;CheckBox;True;False.
  const QStringList changes = {
      QStringLiteral("Selected\t5\t選取\tF"),    QStringLiteral("ChgNo\t10\t傳票號碼\tF"),
      QStringLiteral("Types\t10\t單據區別\tF"),  QStringLiteral("States\t6\t狀況\tF"),
      QStringLiteral("ChgDate\t10\t單據日期\tF"), QStringLiteral("ChgPrice\t10\t金額\tF"),
      QStringLiteral("ChgDiscamt\t10\t折讓\tF"), QStringLiteral("Duty\t10\t稅額\tF"),
      QStringLiteral("ChgTotal\t10\t總金額\tF"),
  };
  const QStringList transfer = {
      QStringLiteral("Selected\t4\t選取\tF"),      QStringLiteral("TrNo\t10\t傳票編號\tF"),
      QStringLiteral("TrDate\t12\t交易日期\tF"),   QStringLiteral("TrTime\t10\t交易時間\tF"),
      QStringLiteral("StNo\t6\t店別\tF"),          QStringLiteral("TrPosNo\t10\t收銀機號\tF"),
      QStringLiteral("Discount\t10\t折讓金額\tF"), QStringLiteral("DisRate\t10\t折扣(%)\tF"),
      QStringLiteral("TrAmount\t10\t交易金額\tF"), QStringLiteral("TrAmtN\t10\t未稅金額\tF"),
      QStringLiteral("TrAmtT\t10\t含稅金額\tF"),   QStringLiteral("TrTax\t6\t稅額\tF"),
      QStringLiteral("Invoice\t10\t發票號碼\tF"),
  };
  const QStringList controlTypes = {
      QStringLiteral("Selected;CheckBox;True;False"),
      QStringLiteral("確認;CheckBox;True;False"),
      QStringLiteral("selected;CheckBox;True;False"),
  };
  EXPECT_EQ(window.ChangesGrid->Selected(), changes);
  EXPECT_EQ(window.TransferGrid->Selected(), transfer);
  EXPECT_EQ(window.ChangesGrid->ControlType(), controlTypes);
  EXPECT_EQ(window.TransferGrid->ControlType(), controlTypes);
}

TEST_F(MainWindow, MasterGridSettings) {
  // Both master grids must carry identical settings; the trace names the grid that fails.
  for (TwwDBGrid* grid : {window.ChangesGrid, window.TransferGrid}) {
    SCOPED_TRACE(grid->objectName().toStdString());
    EXPECT_TRUE(grid->ReadOnly());
    EXPECT_EQ(grid->Options(), dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                   dgRowLines | dgTabs | dgRowSelect | dgConfirmDelete |
                                   dgCancelOnExit | dgWordWrap);
    EXPECT_EQ(grid->KeyOptions(), TwwDBGridKeyOptions());
    EXPECT_FALSE(grid->UseTFields());
    EXPECT_TRUE(grid->ControlInfoInDataset());
    EXPECT_FALSE(grid->EditCalculated());
    EXPECT_EQ(grid->FixedCols(), 0);
    EXPECT_TRUE(grid->ShowHorzScrollBar());
    EXPECT_EQ(grid->RowHeightPercent(), 120);
    EXPECT_EQ(grid->Font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(grid->Font().pixelSize(), 13);
    // Arial resolving to Liberation Sans depends on the fonts installed where the tests run.
    EXPECT_EQ(QFontInfo(grid->Font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(grid->FontColor(), clWindowText);
    EXPECT_EQ(grid->TitleLines(), 1);
    EXPECT_EQ(grid->TitleAlignment(), taCenter);
    EXPECT_FALSE(grid->TitleButtons());
    EXPECT_EQ(grid->TitleFont().family(), QStringLiteral("新細明體"));
    EXPECT_EQ(grid->TitleFont().pixelSize(), 15);
    EXPECT_EQ(grid->TitleFontColor(), clWhite);
    EXPECT_EQ(grid->TitleColor().value(), 16744576u);
    EXPECT_EQ(grid->MemoAttributes(), mSizeable | mWordWrap | mGridShow);
    EXPECT_FALSE(grid->IniAttributes().Enabled);
    EXPECT_EQ(grid->IniAttributes().Delimiter, QStringLiteral(";;"));
    EXPECT_EQ(grid->Color(), clWindow);
  }
}

}  // namespace
