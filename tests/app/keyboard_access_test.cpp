// The main window without a mouse and through a screen reader's eyes: every
// command by its key, only while its button is enabled, with the same outcome
// and error box as a click; the window, its tables and its buttons as
// assistive technology reads them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/DBGridView.h"
#include "app/Main.h"
#include "app/SpeedButton.h"
#include "data/Defaults.h"
#include "data/Dms.h"
#include "data/fixture.h"
#include "dialogs/InQuery.h"
#include "grid/Wwdbgrid.h"
#include "helpers.h"

namespace {

long long countOf(const std::string& cs, const std::string& sql) {
  dbclient::Connection c;
  c.open(cs, false);
  const dbclient::Value v = c.openRecordset(sql)->value(0, 0);
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return std::stoll(std::get<std::string>(v));
}

struct Command {
  const char* button;
  const char* caption;
  const char* key;  // as the tooltip and the screen reader give it
};

const Command kCommands[] = {
    {"sbConnect", "連線資料庫", "Ctrl+O"}, {"sbDisconnect", "斷線資料庫", "Ctrl+W"},
    {"sbQuery", "查詢資料", "F5"},         {"sbDelete", "刪除資料", "Del"},
    {"sbAll", "全選", "Ctrl+A"},           {"sbSelect", "選取", "Ctrl+T"},
    {"sbCancel", "全不選", "Ctrl+Shift+A"},
};

class KeyboardAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::useTestFormats();
    db.exec(testutil::storeFixture());
    window.ini = (std::filesystem::path(db.path()).parent_path() / "Database.ini").string();
    writeIni("[Database]\nHost=sqlite:" + db.path() + "\n");
    InQueryDlg = &dlg;
    window.bindDataModule(dm);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (TSpeedButton* b : window.ToolBar->findChildren<TSpeedButton*>())
      QObject::connect(b, &TSpeedButton::clicked, [this, b] { ++clicks[b->objectName().toStdString()]; });
  }
  void TearDown() override {
    dm.ADOConnection.SetConnected(false);
    InQueryDlg = nullptr;
  }

  void writeIni(const std::string& text) {
    std::ofstream out(window.ini, std::ios::binary | std::ios::trunc);
    out << text;
  }

  TSpeedButton* button(const char* name) const { return window.ToolBar->findChild<TSpeedButton*>(name); }

  // Types `key` into the window's focus widget as the keyboard does and lets
  // `answer` handle each modal window that opens meanwhile. Returns the texts
  // of the modal windows seen, in order.
  QStringList press(const char* key, std::function<void(QWidget*)> answer = nullptr) {
    auto seen = std::make_shared<QStringList>();
    auto done = std::make_shared<QSet<QWidget*>>();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [seen, done, answer] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible() || done->contains(modal)) return;
      done->insert(modal);
      auto* box = qobject_cast<QMessageBox*>(modal);
      seen->append(box ? box->text() : modal->windowTitle());
      if (answer)
        answer(modal);
      else if (box)
        box->buttons().front()->click();
      else
        modal->close();
    });
    timer.start(10);
    const QKeySequence sequence(QString::fromLatin1(key));
    QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(target, sequence[0].key(), sequence[0].keyboardModifiers());
    // No wait: a key clicks its button at once, so the command has run by
    // now, and the next key may follow at once, as a quick hand types.
    // The window manager gives the main window back its activation when a
    // modal window closes; the off-screen platform has none.
    if (!window.isActiveWindow()) {
      window.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    return *seen;
  }

  // Lets every timer that a key may have left behind come due (the toolkit's
  // delayed click fires after 100 ms) and checks that none clicked a button.
  void expectNoLateClicks() {
    const std::map<std::string, int> before = clicks;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(clicks, before);
  }

  static void confirmFebruary(QWidget* modal) {
    auto* d = qobject_cast<TInQueryDlg*>(modal);
    ASSERT_NE(d, nullptr);
    d->setBgnDate(QDate(2005, 2, 1));
    d->setEndDate(QDate(2005, 2, 28));
    d->BitBtnOk->click();
  }

  testutil::SqliteDb db;
  data::TDm dm;
  TInQueryDlg dlg;
  LogoBoxWatcher watcher;
  TestWindow window;
  std::map<std::string, int> clicks;
};

TEST_F(KeyboardAccess, KeysOfDisabledButtonsDoNothing) {
  // At start only 連線資料庫 is on; after connecting 斷線資料庫 and 查詢資料.
  ASSERT_EQ(window.commandStates(), (TCommandStates{true}));
  window.ChangesGrid->setFocus();
  for (const Command& c : kCommands) {
    if (std::string_view(c.button) == "sbConnect") continue;
    EXPECT_EQ(press(c.key), QStringList()) << c.key;
    EXPECT_EQ(clicks[c.button], 0) << c.key;
  }
  EXPECT_EQ(window.commandStates(), (TCommandStates{true}));

  press("Ctrl+O");
  ASSERT_EQ(window.commandStates(), (TCommandStates{false, true, true}));
  for (const char* key : {"Ctrl+O", "Del", "Ctrl+A", "Ctrl+T", "Ctrl+Shift+A"}) press(key);
  EXPECT_EQ(clicks["sbConnect"], 1);
  for (const char* b : {"sbDelete", "sbAll", "sbSelect", "sbCancel"}) EXPECT_EQ(clicks[b], 0) << b;
  expectNoLateClicks();
}

TEST_F(KeyboardAccess, EveryCommandByItsKey) {
  press("Ctrl+O");
  EXPECT_EQ(window.commandStates(), (TCommandStates{false, true, true}));
  EXPECT_EQ(press("F5", confirmFebruary), QStringList{QStringLiteral("進(退)貨單資料查詢")});
  EXPECT_EQ(window.commandStates(), (TCommandStates{false, true, true, true, true, true, true}));
  ASSERT_EQ(dm.qryChanges.RecordCount(), 3);

  TwwDBGrid& grid = *window.ChangesGrid;
  grid.setFocus();
  press("Ctrl+A");
  EXPECT_EQ(grid.SelectedList().Count(), 3);
  press("Ctrl+Shift+A");
  EXPECT_EQ(grid.SelectedList().Count(), 0);
  press("Ctrl+T");
  EXPECT_TRUE(grid.IsRecordSelected());
  press("Ctrl+T");
  EXPECT_FALSE(grid.IsRecordSelected());

  // The same keys work from the detail table.
  window.dbgChgItem->setFocus();
  press("Ctrl+A");
  EXPECT_EQ(grid.SelectedList().Count(), 3);
  press("Ctrl+Shift+A");
  ASSERT_EQ(grid.SelectedList().Count(), 0);

  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Down);
  QTest::keyClick(&grid, Qt::Key_Space);
  ASSERT_EQ(grid.SelectedList().Count(), 1);
  const QStringList asked = press("Del", [](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons())
      if (b->text() == QLatin1String("OK")) b->click();
  });
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked.front().startsWith(QStringLiteral("確定要刪除進(退)貨單資料 ?"))) << asked.front().toStdString();
  EXPECT_EQ(dm.qryChanges.RecordCount(), 2);
  EXPECT_EQ(countOf(db.connectionString(), "select count(*) from Changes where ChgNo = '100000002'"), 0);
  EXPECT_EQ(countOf(db.connectionString(), "select count(*) from Changes"), 3);

  press("Ctrl+W");
  EXPECT_EQ(window.commandStates(), (TCommandStates{true}));
  for (const Command& c : kCommands) EXPECT_GE(clicks[c.button], 1) << c.button;
  expectNoLateClicks();
}

TEST_F(KeyboardAccess, AnErrorOfACommandByKeyReachesTheErrorBox) {
  writeIni("[Database]\nHost=sqlite:/nonexistent/store.db\n");
  const QStringList shown = press("Ctrl+O");
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown.front().contains(QStringLiteral("/nonexistent/store.db"))) << shown.front().toStdString();
  EXPECT_EQ(window.commandStates(), (TCommandStates{true}));
}

TEST_F(KeyboardAccess, ButtonsNameTheirKeys) {
  QSet<QString> keys;
  for (const Command& c : kCommands) {
    TSpeedButton* b = button(c.button);
    ASSERT_NE(b, nullptr) << c.button;
    const QString caption = QString::fromUtf8(c.caption);
    const QString key = QString::fromLatin1(c.key);
    EXPECT_EQ(b->text(), caption);
    EXPECT_EQ(b->toolTip(), caption + QStringLiteral(" (") + key + u')');
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << "the buttons still never take the focus";
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), caption);
    EXPECT_TRUE(iface->text(QAccessible::Description).contains(key)) << c.button;
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList{key});
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), int(std::size(kCommands))) << "every command has a key of its own";
  // None of them is a key that the grids or the detail tables act on.
  for (const char* gridKey : {"Space", "Return", "Esc", "F2", "Ins", "Ctrl+Del", "Home", "End", "PgDown",
                              "Ctrl+Home", "Ctrl+Right", "Tab", "Shift+Tab"})
    EXPECT_FALSE(keys.contains(QString::fromLatin1(gridKey))) << gridKey;
}

TEST_F(KeyboardAccess, WindowAndTablesAreNamed) {
  QAccessibleInterface* main = QAccessible::queryAccessibleInterface(&window);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->role(), QAccessible::Window);
  EXPECT_EQ(main->text(QAccessible::Name), QStringLiteral("資料維護－工具程式"));

  const struct {
    QWidget* table;
    const char* name;
  } tables[] = {
      {window.ChangesGrid, "進(退)貨單 單據列表"},
      {window.dbgChgItem, "進(退)貨單 明細"},
      {window.TransferGrid, "銷售作業 單據列表"},
      {window.DBGrid2, "銷售作業 明細"},
  };
  for (const auto& t : tables) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(t.table);
    ASSERT_NE(iface, nullptr) << t.name;
    EXPECT_EQ(iface->role(), QAccessible::Table) << t.name;
    EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(t.name));
  }
}

}  // namespace
