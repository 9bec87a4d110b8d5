// One command at a time, by every way in: keys that follow each other within
// the toolkit's 100 ms click delay, clicks that come from a timer or a posted
// call after their button was switched off, a screen reader's press on a
// tool-bar button and its row and mark actions on the tables while a command
// runs. And what must still work meanwhile: the progress window, read and
// stopped through the accessibility interface.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <chrono>
#include <optional>
#include <thread>

#include "app/CommandGate.h"
#include "app/DBGridView.h"
#include "app/LongWork.h"
#include "dialogs/InQuery.h"
#include "marking_fixture.h"
#include "long_work_peer.h"

namespace {

using namespace markingtest;

void pressAccessibly(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  ASSERT_NE(iface, nullptr);
  ASSERT_NE(iface->actionInterface(), nullptr);
  iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

QAccessibleTableInterface* accessibleTable(QWidget* table) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(table);
  return iface ? iface->tableInterface() : nullptr;
}

// Toggles the mark of a row through its check cell; true when the mark changed.
bool toggleAccessibly(QWidget* table, int row) {
  QAccessibleTableInterface* t = accessibleTable(table);
  QAccessibleInterface* cell = t ? t->cellAt(row, 0) : nullptr;
  if (!cell || !cell->actionInterface()) return false;
  const bool before = cell->state().checked;
  cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  return t->cellAt(row, 0)->state().checked != before;
}

// Answers the confirmation box once it has been open for `readFor` (the user
// reads it), with `answer` ("OK" or "Cancel"), after calling `meanwhile` in
// it; closes any other box with its first button. Records the texts.
class BoxAnswerer {
 public:
  BoxAnswerer(QString answer, std::chrono::milliseconds readFor, std::function<void()> meanwhile = nullptr)
      : answer_(std::move(answer)), readFor_(readFor), meanwhile_(std::move(meanwhile)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(10);
  }

  QStringList texts;
  bool answered = false;

 private:
  void poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (box->windowTitle() != QLatin1String("Confirm")) {
      texts << box->text();
      box->buttons().front()->click();
      return;
    }
    if (box != current_) {
      current_ = box;
      texts << box->text();
      shown_.start();
      if (meanwhile_) meanwhile_();
    }
    if (shown_.elapsed() < readFor_.count()) return;
    for (QAbstractButton* b : box->buttons())
      if (b->text() == answer_) b->click();
    answered = true;
  }

  QString answer_;
  std::chrono::milliseconds readFor_;
  std::function<void()> meanwhile_;
  QTimer timer_;
  QPointer<QMessageBox> current_;
  QElapsedTimer shown_;
};

class CommandGate : public MarkingCommands {
 protected:
  void SetUp() override {
    MarkingCommands::SetUp();
    QAccessible::setActive(true);
  }

  void queryTenDocuments() {
    useSqlite(tenDocumentsWithTwoItems());
    query(0);
  }

  // The main window active, as for a user at the keyboard: its shortcuts work.
  void activate() {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.ChangesGrid->setFocus();
  }

  // Lets every timer and posted call that a click may have left behind come
  // due (the toolkit's delayed click fires after 100 ms).
  static void settle() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  std::string currentNo() { return dm.qryChanges.FieldByName("ChgNo").AsString(); }
};

// 3 of 10 documents marked, then Delete and Ctrl+A typed at once. The box
// says what was marked, and exactly those documents go: 全選 does not run
// underneath the box.
TEST_F(CommandGate, DeleteThenSelectAllAtOnceDeletesWhatTheBoxShowed) {
  queryTenDocuments();
  markDocuments({2, 5, 8});
  activate();
  BoxAnswerer answerer(QStringLiteral("OK"), std::chrono::milliseconds(150));
  QTest::keyClick(window.ChangesGrid, Qt::Key_Delete);
  QTest::keyClick(window.focusWidget(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.answered && !TInputBlock::active(); }, 5000));
  settle();

  ASSERT_EQ(answerer.texts.size(), 1) << answerer.texts.join(u'|').toStdString();
  EXPECT_EQ(answerer.texts[0], QStringLiteral("確定要刪除進(退)貨單資料 ?\n已選取 3 筆"));
  EXPECT_EQ(deletes(), statementsOf({2, 5, 8}));
  EXPECT_EQ(count("select count(*) from Changes"), 7);
  EXPECT_EQ(count("select count(*) from ChgItem"), 14);
}

// A click that comes after its button was switched off or hidden (a timer's,
// a posted call's, a screen reader's press) runs nothing.
struct LateClick {
  const char* name;
  std::function<void(QAbstractButton*)> click;
};

struct SwitchOff {
  const char* name;
  std::function<void(QAbstractButton*)> apply;
};

TEST_F(CommandGate, AClickThatArrivesAfterItsButtonWentOffRunsNothing) {
  queryTenDocuments();
  const LateClick clicks[] = {
      {"the toolkit's delayed click", [](QAbstractButton* b) { b->animateClick(); }},
      {"a posted click", [](QAbstractButton* b) { QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection); }},
      {"a screen reader's press", [](QAbstractButton* b) { pressAccessibly(b); }},
  };
  const SwitchOff offs[] = {
      {"disabled", [](QAbstractButton* b) { b->setEnabled(false); }},
      {"hidden", [](QAbstractButton* b) { b->hide(); }},
  };
  for (const LateClick& c : clicks) {
    for (const SwitchOff& off : offs) {
      SCOPED_TRACE(std::string(c.name) + ", " + off.name);
      window.sbAll->show();
      window.sbAll->setEnabled(true);
      window.ChangesGrid->UnselectAllRecords();
      c.click(window.sbAll);
      off.apply(window.sbAll);
      settle();
      EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 0);
    }
  }
  // And the same clicks on a button that stays on do run.
  for (const LateClick& c : clicks) {
    SCOPED_TRACE(c.name);
    window.sbAll->show();
    window.sbAll->setEnabled(true);
    window.ChangesGrid->UnselectAllRecords();
    c.click(window.sbAll);
    settle();
    EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 10);
  }
}

// A screen reader presses a tool-bar button while 刪除資料 runs: the press is
// refused, neither inside the deletion nor after it does the command run.
class PressDuringADeletion : public CommandGate, public ::testing::WithParamInterface<const char*> {};

TEST_P(PressDuringADeletion, IsRefused) {
  TInQueryDlg dlg;
  InQueryDlg = &dlg;
  const TLongWorkPeer progressAtOnce;
  struct Reset {
    ~Reset() { InQueryDlg = nullptr; }
  } reset;
  auto* pressed = window.ToolBar->findChild<TSpeedButton*>(QLatin1String(GetParam()));
  ASSERT_NE(pressed, nullptr);
  queryTenDocuments();
  markDocuments({2, 5, 8});
  bool dialogOpened = false;
  QTimer dialogWatch;
  QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
    if (!dlg.isVisible()) return;
    dialogOpened = true;
    dlg.reject();
  });
  dialogWatch.start(10);
  bool pressedInside = false;
  const int listener = dm.ADOConnection.Client().addStatementListener([&](const std::string& sql) {
    if (pressedInside || sql != stmt("delete from ChgItem where ChgNo ='", key(5))) return;
    pressedInside = true;
    EXPECT_NE(qobject_cast<TProgressWindow*>(QApplication::activeModalWidget()), nullptr);
    pressAccessibly(pressed);
  });
  BoxAnswerer answerer(QStringLiteral("OK"), std::chrono::milliseconds(0));
  window.sbDelete->click();
  dm.ADOConnection.Client().removeStatementListener(listener);
  settle();

  ASSERT_TRUE(pressedInside);
  EXPECT_FALSE(dialogOpened) << "no query";
  ASSERT_EQ(answerer.texts.size(), 1) << "no second deletion, no error: " << answerer.texts.join(u'|').toStdString();
  EXPECT_EQ(deletes(), statementsOf({2, 5, 8}));
  EXPECT_EQ(count("select count(*) from Changes"), 7);
  EXPECT_TRUE(dm.ADOConnection.Connected()) << "no disconnect";
  EXPECT_TRUE(dm.qryChanges.Active());
  EXPECT_EQ(dm.qryChanges.RecordCount(), 7);
  EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 0) << "no marks set";
}

INSTANTIATE_TEST_SUITE_P(ToolBar, PressDuringADeletion,
                         ::testing::Values("sbQuery", "sbDelete", "sbDisconnect", "sbAll", "sbSelect"),
                         [](const auto& info) { return std::string(info.param); });

// While a command runs (here with its confirmation open), a screen reader
// can read the tables but not move their current record or change marks;
// once it is over, it can again.
struct TableAction {
  const char* name;
  std::function<bool(TfrmMain&)> act;
};

TEST_F(CommandGate, TablesRefuseAScreenReadersRowAndMarkActionsWhileACommandRuns) {
  queryTenDocuments();
  markDocuments({2, 5, 8});
  dm.qryChanges.First();
  dm.qryChanges.MoveBy(3);
  ASSERT_EQ(currentNo(), key(4));
  const TableAction actions[] = {
      {"select a row forward", [](TfrmMain& w) { return accessibleTable(w.ChangesGrid)->selectRow(8); }},
      {"select a row back", [](TfrmMain& w) { return accessibleTable(w.ChangesGrid)->selectRow(0); }},
      {"toggle a marked document", [](TfrmMain& w) { return toggleAccessibly(w.ChangesGrid, 4); }},
      {"toggle an unmarked document", [](TfrmMain& w) { return toggleAccessibly(w.ChangesGrid, 6); }},
      {"select an item row", [](TfrmMain& w) { return accessibleTable(w.dbgChgItem)->selectRow(1); }},
  };
  for (const TableAction& a : actions) {
    SCOPED_TRACE(a.name);
    ASSERT_EQ(window.dbgChgItem->currentIndex().row(), 0);
    std::optional<bool> done;
    std::string currentInside;
    std::set<std::string> marksInside;
    int itemRowInside = -1;
    BoxAnswerer answerer(QStringLiteral("Cancel"), std::chrono::milliseconds(0), [&] {
      done = a.act(window);
      currentInside = currentNo();
      itemRowInside = window.dbgChgItem->currentIndex().row();
      marksInside = {};
      for (int r = 0; r < 10; ++r)
        if (accessibleTable(window.ChangesGrid)->cellAt(r, 0)->state().checked) marksInside.insert(key(r + 1));
    });
    window.sbDelete->click();
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(*done);
    EXPECT_EQ(currentInside, key(4));
    EXPECT_EQ(itemRowInside, 0);
    EXPECT_EQ(dm.qryChgItem.RecNo(), 1);
    EXPECT_EQ(marksInside, (std::set<std::string>{key(2), key(5), key(8)}));
    EXPECT_EQ(markedKeys(), (std::set<std::string>{key(2), key(5), key(8)}));
    dm.qryChanges.First();
    dm.qryChanges.MoveBy(3);
  }

  // No command: the same actions work.
  EXPECT_TRUE(accessibleTable(window.ChangesGrid)->selectRow(8));
  EXPECT_EQ(currentNo(), key(9));
  EXPECT_TRUE(toggleAccessibly(window.ChangesGrid, 8));
  EXPECT_EQ(markedKeys(), (std::set<std::string>{key(2), key(5), key(8), key(9)}));
}

// Ctrl+Delete in the item table asks first; what arrives while the box is
// open (a delayed click of a tool-bar button, a screen reader choosing
// another row) runs nothing, and the row deleted is the one that was current
// when the user pressed the key.
TEST_F(CommandGate, ItemRowDeletionIsACommandNothingMovesWhileItAsks) {
  queryTenDocuments();
  activate();
  dm.qryChanges.First();
  dm.qryChanges.MoveBy(2);
  TDBGridView& items = *window.dbgChgItem;
  ASSERT_EQ(items.model()->rowCount(), 2);
  items.setFocus();
  QTest::keyClick(&items, Qt::Key_Down);
  ASSERT_EQ(dm.qryChgItem.FieldByName("ItemNo").AsString(), "00000009");
  BoxAnswerer answerer(QStringLiteral("OK"), std::chrono::milliseconds(150), [&] {
    window.sbAll->animateClick();
    QMetaObject::invokeMethod(window.sbSelect, &QAbstractButton::click, Qt::QueuedConnection);
    accessibleTable(window.ChangesGrid)->selectRow(6);
    accessibleTable(&items)->selectRow(0);
  });
  QTest::keyClick(&items, Qt::Key_Delete, Qt::ControlModifier);
  settle();

  ASSERT_EQ(answerer.texts, QStringList{QStringLiteral("Delete record?")});
  EXPECT_EQ(currentNo(), key(3));
  EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 0);
  EXPECT_EQ(count("select count(*) from ChgItem where ChgNo = '" + key(3) + "' and ItemNo = '00000009'"), 0);
  EXPECT_EQ(count("select count(*) from ChgItem where ChgNo = '" + key(3) + "' and ItemNo = '00000003'"), 1);
  EXPECT_EQ(count("select count(*) from ChgItem"), 19);
}

// The progress window stays readable while the deletion runs, and 取消
// pressed through the accessibility interface stops it after the document at
// hand, the rest whole and still marked.
TEST_F(CommandGate, ProgressWindowIsReadAndStoppedThroughAccessibility) {
  useSqlite(numberedDocuments(400));
  query(0);
  window.sbAll->click();
  const TLongWorkPeer progressAtOnce;
  QString caption, countRead;
  bool pressed = false;
  const int listener = dm.ADOConnection.Client().addStatementListener([&](const std::string& text) {
    auto* progress = qobject_cast<TProgressWindow*>(QApplication::activeModalWidget());
    if (pressed || !progress || text != stmt("delete from ChgItem where ChgNo ='", key(20))) return;
    pressed = true;
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(progress);
    caption = read->text(QAccessible::Name);
    for (int i = 0; i < read->childCount(); ++i)
      if (read->child(i)->role() == QAccessible::StaticText) countRead = read->child(i)->text(QAccessible::Name);
    pressAccessibly(progress->btnCancel);
  });
  BoxAnswerer answerer(QStringLiteral("OK"), std::chrono::milliseconds(0));
  // The work goes on long enough for the toolkit's delayed click to arrive.
  const int slow = dm.ADOConnection.Client().addStatementListener(
      [](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
  window.sbDelete->click();
  dm.ADOConnection.Client().removeStatementListener(slow);
  dm.ADOConnection.Client().removeStatementListener(listener);

  ASSERT_TRUE(pressed);
  EXPECT_EQ(caption, QStringLiteral("刪除資料"));
  EXPECT_TRUE(countRead.startsWith(QStringLiteral("已刪除 ")) && countRead.endsWith(QStringLiteral(" / 400 筆")))
      << countRead.toStdString();
  ASSERT_EQ(answerer.texts.size(), 1) << "stopped without an error box";
  const long long left = count("select count(*) from Changes");
  EXPECT_GT(left, 0) << "stopped before the end";
  EXPECT_LT(left, 400 - 19);
  EXPECT_EQ(count("select count(*) from ChgItem where ChgNo not in (select ChgNo from Changes)"), 0);
  EXPECT_EQ(dm.qryChanges.RecordCount(), left);
  EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), left) << "what is left stays marked";
}

}  // namespace
