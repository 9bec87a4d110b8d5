// The marking and deletion commands of the main window: 選取, 全選, 全不選 and
// 刪除資料, clicked as a user clicks them, with the confirmation box and the
// error box answered from inside their modal loops, and the statements
// observed as the database client sends them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <set>

#include "app/CommandGate.h"
#include "app/LongWork.h"
#include "app/Main.h"
#include "app/SpeedButton.h"
#include "app/Startup.h"
#include "data/Dms.h"
#include "data/fixture.h"
#include "dialogs/InQuery.h"
#include "grid/Wwdbgrid.h"
#include "grid/model_fixture.h"
#include "helpers.h"
#include "marking_fixture.h"
#include "testdb.h"
#include "tools/demodb.h"
#include "long_work_peer.h"

namespace {

using namespace markingtest;

TEST_F(MarkingCommands, DeletesTheMarkedDocumentsInListOrderThenListsWhatIsLeft) {
  useSqlite(gridtest::tenDocuments());
  query(0);
  markDocuments({9, 1, 5});
  ASSERT_EQ(window.ChangesGrid->SelectedList().Count(), 3);
  const int opensBefore = opensOf("select * from Changes");

  const auto boxes = clickAnswering(window.sbDelete, QStringLiteral("Enter"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("Confirm"));
  EXPECT_EQ(boxes[0].text, QStringLiteral("確定要刪除進(退)貨單資料 ?\n已選取 3 筆"));
  EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
  EXPECT_EQ(boxes[0].defaultButton, QStringLiteral("OK"));

  EXPECT_EQ(deletes(), (std::vector<std::string>{
                           stmt("delete from ChgItem where ChgNo ='", "100000001"),
                           stmt("delete from Changes where ChgNo ='", "100000001"),
                           stmt("delete from ChgItem where ChgNo ='", "100000005"),
                           stmt("delete from Changes where ChgNo ='", "100000005"),
                           stmt("delete from ChgItem where ChgNo ='", "100000009"),
                           stmt("delete from Changes where ChgNo ='", "100000009"),
                       }));
  EXPECT_EQ(opensOf("select * from Changes"), opensBefore + 1) << "reopened once";
  EXPECT_EQ(listed(), (std::vector<std::string>{"100000002", "100000003", "100000004", "100000006", "100000007",
                                                "100000008", "100000010"}));
  EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 0);
  EXPECT_EQ(dm.qryChgItem.FieldByName("ChgNo").AsString(), "100000002") << "the detail follows";
  EXPECT_EQ(count("select count(*) from ChgItem"), 7);
}

TEST_F(MarkingCommands, ColumnDraggedIntoSecondPlaceStillDeletesByDocumentNumber) {
  useSqlite(testutil::storeFixture());
  query(1);
  window.TransferGrid->MoveColumn(4, 1);  // 店別 before 傳票編號
  ASSERT_EQ(window.TransferGrid->GetColumnDisplayText(1), QStringLiteral("S001"));
  dm.qryTransM.Next();
  window.sbSelect->click();
  clickAnswering(window.sbDelete, QStringLiteral("OK"));
  EXPECT_EQ(deletes(), (std::vector<std::string>{stmt("delete from SaleItem where TrNo ='", "20000002"),
                                                 stmt("delete from Transation where TrNo ='", "20000002")}));
  EXPECT_EQ(dm.qryTransM.RecordCount(), 2);
}

TEST_F(MarkingCommands, CancelOrEscDeletesNothingAndKeepsTheMarks) {
  useSqlite(gridtest::tenDocuments());
  query(0);
  markDocuments({2, 3});
  dm.qryChanges.First();
  for (const char* answer : {"Cancel", "Esc"}) {
    SCOPED_TRACE(answer);
    const int opensBefore = opensOf("select * from Changes");
    const auto boxes = clickAnswering(window.sbDelete, QString::fromLatin1(answer));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(deletes().empty());
    EXPECT_EQ(opensOf("select * from Changes"), opensBefore) << "not reopened";
    EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 2);
    dm.qryChanges.Next();
    EXPECT_TRUE(window.ChangesGrid->IsRecordSelected()) << "the marks still designate their rows";
    dm.qryChanges.First();
  }
}

TEST_F(MarkingCommands, WithoutMarksOfThisListNothingIsDeletedButTheListIsOpenedAgain) {
  useSqlite(gridtest::tenDocuments());
  query(0);
  for (bool staleMarks : {false, true}) {
    SCOPED_TRACE(staleMarks);
    if (staleMarks) {
      window.sbAll->click();
      query(0);  // a new query: the marks designate no row of its result
      ASSERT_EQ(window.ChangesGrid->SelectedList().Count(), 10);
    }
    const int opensBefore = opensOf("select * from Changes");
    const auto boxes = clickAnswering(window.sbDelete, QStringLiteral("OK"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("確定要刪除進(退)貨單資料 ?\n未選取任何資料")) << "stale marks count for none";
    EXPECT_TRUE(deletes().empty());
    EXPECT_EQ(opensOf("select * from Changes"), opensBefore + 1);
    EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 0);
    EXPECT_EQ(dm.qryChanges.RecordCount(), 10);
  }
}

TEST_F(MarkingCommands, KeysWithQuotationMarksOrColonsDeleteExactlyTheirDocuments) {
  // Sent as it stands, the first key would end the literal and match every
  // row; in the second, ":a" would read as a parameter marker.
  std::vector<std::string> sql = gridtest::tenDocuments();
  for (const char* key : {"9''or''1''--", "8\":a"}) {
    sql.push_back(std::string("insert into Changes values ('") + key +
                  "','S','V','2005-03-01 00:00:00.000',1,0,'P','I',1,1,0,NULL,NULL,NULL,0,NULL,0)");
    sql.push_back(std::string("insert into ChgItem values ('") + key + "','00000009',1,0,1,1,NULL)");
  }
  useSqlite(sql);
  query(0);
  ASSERT_EQ(dm.qryChanges.RecordCount(), 12);
  dm.qryChanges.Last();
  ASSERT_EQ(dm.qryChanges.FieldByName("ChgNo").AsString(), "9'or'1'--");
  window.sbSelect->click();
  dm.qryChanges.Prior();
  ASSERT_EQ(dm.qryChanges.FieldByName("ChgNo").AsString(), "8\":a");
  window.sbSelect->click();
  clickAnswering(window.sbDelete, QStringLiteral("OK"));
  EXPECT_EQ(deletes(), (std::vector<std::string>{stmt("delete from ChgItem where ChgNo ='", "8\":a"),
                                                 stmt("delete from Changes where ChgNo ='", "8\":a"),
                                                 stmt("delete from ChgItem where ChgNo ='", "9''or''1''--"),
                                                 stmt("delete from Changes where ChgNo ='", "9''or''1''--")}));
  EXPECT_EQ(count("select count(*) from Changes"), 10);
  EXPECT_EQ(count("select count(*) from ChgItem"), 10);
  EXPECT_EQ(dm.qryChanges.RecordCount(), 10);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The server refuses the header of document 5, in the middle of a batch:
// documents 1 and 3 end up deleted, document 5 keeps its items, document 9 is
// untouched (as with a transaction per document), the client's message
// shows, and the list, opened again, keeps the marks of 5 and 9.
class RefusedHeader : public MarkingCommands, public ::testing::WithParamInterface<testdb::Kind> {};

TEST_P(RefusedHeader, LeavesThatDocumentWholeAndMarksWhatIsLeft) {
  std::vector<std::string> sql = gridtest::tenDocuments();
  if (GetParam() == testdb::Kind::SQLite) {
    sql.push_back(
        "create trigger refuse_five before delete on Changes when old.ChgNo = '100000005' "
        "begin select raise(abort, 'document 100000005 is locked'); end");
    useSqlite(sql);
  } else {
    if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
    sql.push_back(
        "create function refuse_five() returns trigger language plpgsql as $$ begin "
        "if old.ChgNo = '100000005' then raise exception 'document 100000005 is locked'; end if; "
        "return old; end $$");
    sql.push_back("create trigger refuse_five before delete on Changes for each row execute function refuse_five()");
    useDatabase(testdb::freshDatabase(testdb::Kind::Postgres, "refused"), sql);
  }
  query(0);
  markDocuments({1, 3, 5, 9});
  const int opensBefore = opensOf("select * from Changes");
  const auto boxes = clickAnswering(window.sbDelete, QStringLiteral("OK"));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].title, QStringLiteral("資料維護－工具程式"));
  EXPECT_EQ(boxes[1].icon, QMessageBox::Critical);
  EXPECT_TRUE(boxes[1].text.contains(QStringLiteral("document 100000005 is locked"))) << boxes[1].text.toStdString();

  const auto d = deletes();
  if (GetParam() == testdb::Kind::SQLite) {
    // One statement at a time: the batch of 1, 3 and 5 is undone, then 1 and
    // 3 are deleted again; nothing is sent for 9.
    EXPECT_EQ(d, (statementsOf({1, 3}) + std::vector<std::string>{stmt("delete from ChgItem where ChgNo ='", key(5)),
                                                                  stmt("delete from Changes where ChgNo ='", key(5))} +
                  statementsOf({1, 3})));
  } else {
    // The batch's statements went together and were undone; the documents
    // are then sent again by halves, 1 and 3 together, then 5 alone.
    EXPECT_EQ(d, statementsOf({1, 3, 5, 9}) + statementsOf({1, 3, 5}));
  }
  for (const auto& [no, rows] : std::vector<std::pair<const char*, int>>{
           {"100000001", 0}, {"100000003", 0}, {"100000005", 1}, {"100000009", 1}}) {
    SCOPED_TRACE(no);
    EXPECT_EQ(count(std::string("select count(*) from Changes where ChgNo = '") + no + "'"), rows);
    EXPECT_EQ(count(std::string("select count(*) from ChgItem where ChgNo = '") + no + "'"), rows);
  }
  EXPECT_EQ(opensOf("select * from Changes"), opensBefore + 1) << "opened again";
  EXPECT_EQ(dm.qryChanges.RecordCount(), 8);
  EXPECT_EQ(markedKeys(), (std::set<std::string>{"100000005", "100000009"}));
  EXPECT_FALSE(dm.qryChanges.ControlsDisabled());
  EXPECT_FALSE(dm.ADOConnection.InTransaction());
}

INSTANTIATE_TEST_SUITE_P(Commands, RefusedHeader, ::testing::Values(testdb::Kind::SQLite, testdb::Kind::Postgres),
                         [](const auto& info) { return std::string(testdb::name(info.param)); });

// The network goes silent while the item statement of document 5 is on its
// way. The statement's timeout ends the command: the error shows within the
// timeout and a moment, nothing reaches for the server again before the user
// acts, and clicks on 查詢資料 meanwhile start no command inside this one. The
// list stays as it was, with its marks, and no document is half deleted.
TEST_F(MarkingCommands, SilentNetworkDuringADeletionIsReportedWithinTheTimeoutAndNothingRunsInside) {
  if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
  installPlatformHooks();
  TInQueryDlg dlg;
  InQueryDlg = &dlg;
  testdb::GateProxy* gate = testdb::gate();
  gate->open();
  struct Reopen {
    testdb::GateProxy* gate;
    ~Reopen() {
      gate->open();
      InQueryDlg = nullptr;
    }
  } reopen{gate};
  // Two item rows a document, so that a document left with its header and
  // without its items (or the other way round) shows.
  std::vector<std::string> sql = gridtest::tenDocuments();
  for (const char* no : {"100000002", "100000005", "100000008"})
    sql.push_back(std::string("insert into ChgItem values ('") + no + "','00000009',2,0,50,100,NULL)");
  useDatabase(testdb::freshDatabase(testdb::Kind::Postgres, "silent"), sql);
  dm.ADOConnection.SetConnectionString(testdb::gatedPostgres());
  dm.ADOConnection.CommandTimeout = 3;
  dm.ADOConnection.ConnectionTimeout = 15;
  query(0);
  markDocuments({2, 5, 8});
  dm.qryChanges.First();
  dm.qryChanges.Next();
  ASSERT_EQ(dm.qryChgItem.FieldByName("ChgNo").AsString(), "100000002");

  QElapsedTimer sinceStall;
  int acceptedAtStall = -1;
  int clicksDuringCommand = 0;
  const int listener = dm.ADOConnection.Client().addStatementListener([&](const std::string& sql) {
    if (acceptedAtStall < 0 && sql.find("delete from ChgItem where ChgNo ='100000005'") != std::string::npos) {
      gate->stall();
      acceptedAtStall = gate->accepted();
      sinceStall.start();
      // A click in the middle of the command.
      ++clicksDuringCommand;
      QTest::mouseClick(window.sbQuery, Qt::LeftButton);
    }
  });
  // The user clicks 查詢資料 every few hundredths of a second until the error box shows.
  qint64 boxAfter = -1;
  bool dialogOpened = false;
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    if (dlg.isVisible()) {
      dialogOpened = true;
      dlg.reject();
    }
    if (!TInputBlock::active()) return;
    ++clicksDuringCommand;
    QTest::mouseClick(window.sbQuery, Qt::LeftButton);
  });
  clicker.start(20);
  struct ErrorBoxShown : QObject {
    QElapsedTimer* since;
    qint64* after;
    bool eventFilter(QObject* o, QEvent* e) override {
      auto* box = qobject_cast<QMessageBox*>(o);
      if (box && e->type() == QEvent::Show && box->windowTitle() != QLatin1String("Confirm") && *after < 0 &&
          since->isValid())
        *after = since->elapsed();
      return false;
    }
  } boxWatch;
  boxWatch.since = &sinceStall;
  boxWatch.after = &boxAfter;
  qApp->installEventFilter(&boxWatch);
  const auto boxes = clickAnswering(window.sbDelete, QStringLiteral("OK"));
  qApp->removeEventFilter(&boxWatch);
  clicker.stop();
  dm.ADOConnection.Client().removeStatementListener(listener);

  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].text.indexOf(QStringLiteral("timeout")), -1) << boxes[1].text.toStdString();
  // Document 2 was in the batch that the server undid with the connection.
  EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("已刪除 0 筆，其餘 3 筆未刪除\n"))) << boxes[1].text.toStdString();
  ASSERT_GE(boxAfter, 0);
  EXPECT_LT(boxAfter, (3 + 2) * 1000) << "the command timeout and a moment";
  EXPECT_EQ(gate->accepted(), acceptedAtStall) << "no new connection before the user acts";
  EXPECT_GE(clicksDuringCommand, 1);
  EXPECT_FALSE(dialogOpened) << "no query ran inside the deletion";
  EXPECT_TRUE(dm.qryChanges.Active());
  EXPECT_EQ(dm.qryChanges.RecordCount(), 10);
  EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 3);
  EXPECT_EQ(dm.qryChanges.FieldByName("ChgNo").AsString(), "100000002") << "back on the record the user had";
  EXPECT_TRUE(dm.qryChgItem.Active());
  EXPECT_EQ(dm.qryChgItem.FieldByName("ChgNo").AsString(), "100000002");

  gate->open();
  for (const char* no : {"100000002", "100000005", "100000008"}) {
    SCOPED_TRACE(no);
    const std::string key = std::string("ChgNo = '") + no + "'";
    EXPECT_EQ(count("select count(*) from Changes where " + key), 1) << "whole";
    EXPECT_EQ(count("select count(*) from ChgItem where " + key), 2) << "whole";
  }
}

// Marks on the sales page, then a disconnect and a query of the purchase page:
// the sales list is closed, and 刪除資料 there says so.
TEST_F(MarkingCommands, DeletingFromAClosedListShowsTheClosedListError) {
  useSqlite(testutil::storeFixture());
  query(1);
  window.sbAll->click();
  ASSERT_GT(window.TransferGrid->SelectedList().Count(), 0);
  dm.ADOConnection.Close();
  query(0);
  window.setActivePageIndex(1);
  const auto boxes = clickAnswering(window.sbDelete, QStringLiteral("OK"));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, QStringLiteral("qryTransM: Cannot perform this operation on a closed dataset."));
  EXPECT_TRUE(deletes().empty());
}

// 300 documents, every second one marked. The user stops the deletion with 取消
// while the 60th marked document is on its way, then with Esc after 30 more,
// then lets a third run finish: every stop leaves the documents deleted so far
// deleted and the rest whole, and the list opened again with exactly the
// marked documents left marked.
TEST_F(MarkingCommands, StoppedDeletionKeepsEveryDocumentWholeAndMarksWhatIsLeft) {
  useSqlite(numberedDocuments(300));
  query(0);
  std::vector<std::string> marked;
  dm.qryChanges.DisableControls();
  for (int i = 0; !dm.qryChanges.Eof(); dm.qryChanges.Next(), ++i) {
    if (i % 2 != 0) continue;
    window.ChangesGrid->SelectRecord();
    marked.push_back(dm.qryChanges.FieldByName("ChgNo").AsString());
  }
  dm.qryChanges.EnableControls();
  const TLongWorkPeer progressAtOnce;

  std::size_t deleted = 0;
  for (const auto& [how, stopAt] : std::vector<std::pair<const char*, std::size_t>>{{"取消", 60}, {"Esc", 30}, {"", 0}}) {
    SCOPED_TRACE(how);
    const std::string stopKey = stopAt ? marked[deleted + stopAt - 1] : std::string();
    bool windowShown = false;
    const int listener = dm.ADOConnection.Client().addStatementListener([&](const std::string& text) {
      auto* progress = qobject_cast<TProgressWindow*>(QApplication::activeModalWidget());
      windowShown = windowShown || progress;
      if (stopKey.empty() || !progress || text != stmt("delete from ChgItem where ChgNo ='", stopKey)) return;
      if (std::string(how) == "Esc")
        QTest::keyClick(progress, Qt::Key_Escape);
      else
        QTest::mouseClick(progress->btnCancel, Qt::LeftButton);
    });
    const auto boxes = clickAnswering(window.sbDelete, QStringLiteral("OK"));
    dm.ADOConnection.Client().removeStatementListener(listener);
    ASSERT_EQ(boxes.size(), 1u) << "no error box";
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress window is gone";

    deleted = stopAt ? deleted + stopAt : marked.size();
    const std::set<std::string> left(marked.begin() + deleted, marked.end());
    EXPECT_EQ(count("select count(*) from Changes"), 300 - static_cast<long long>(deleted));
    EXPECT_EQ(count("select count(*) from ChgItem where ChgNo not in (select ChgNo from Changes)"), 0);
    EXPECT_EQ(count("select count(*) from Changes where ChgNo not in (select ChgNo from ChgItem)"), 0);
    EXPECT_EQ(count("select count(*) from Changes where ChgNo = '" + marked[deleted - 1] + "'"), 0);
    if (!left.empty()) EXPECT_EQ(count("select count(*) from Changes where ChgNo = '" + *left.begin() + "'"), 1);
    EXPECT_EQ(dm.qryChanges.RecordCount(), 300 - static_cast<long long>(deleted)) << "opened again";
    EXPECT_EQ(markedKeys(), left);
  }
}

TEST_F(MarkingCommands, SelectTogglesAndAllAndCancelMarkEverythingAndNothing) {
  useSqlite(gridtest::tenDocuments());
  query(0);
  dm.qryChanges.MoveBy(3);
  window.sbSelect->click();
  EXPECT_TRUE(window.ChangesGrid->IsRecordSelected());
  window.sbSelect->click();
  EXPECT_FALSE(window.ChangesGrid->IsRecordSelected());
  window.sbAll->click();
  EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 10);
  EXPECT_EQ(dm.qryChanges.FieldByName("ChgNo").AsString(), "100000004");
  window.sbCancel->click();
  EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 0);

  // An empty list: 選取 does nothing.
  window.setActivePageIndex(0);
  dm.qryChanges.Close();
  dm.qryChanges.Parameters().ParamByName("bgn_no").setAsString("7");
  dm.qryChanges.Parameters().ParamByName("end_no").setAsString("7");
  dm.qryChanges.Open();
  EXPECT_TRUE(clickAnswering(window.sbSelect, QStringLiteral("OK")).empty());
  EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 0);
}

TEST_F(MarkingCommands, MarkingOnAPageNeverQueriedShowsTheClosedListError) {
  useSqlite(gridtest::tenDocuments());
  query(0);
  markDocuments({2});
  window.setActivePageIndex(1);
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(window.sbSelect), static_cast<QAbstractButton*>(window.sbAll)}) {
    SCOPED_TRACE(button->objectName().toStdString());
    const auto boxes = clickAnswering(button, QStringLiteral("OK"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("qryTransM: Cannot perform this operation on a closed dataset."));
    EXPECT_EQ(window.TransferGrid->SelectedList().Count(), 0);
  }
  EXPECT_TRUE(clickAnswering(window.sbCancel, QStringLiteral("OK")).empty());
  EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 1) << "the other page keeps its marks";
}

}  // namespace
