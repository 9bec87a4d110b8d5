// What 刪除資料 promises the user: the documents deleted are exactly those
// marked when the user confirmed, in list order, each whole or not at all,
// whatever arrives while the command runs; every count shown counts committed
// documents; after a failure the box says how many were deleted and that the
// others were not; the batch's transaction never outlives the command.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/DeleteDocuments.h"
#include "app/LongWork.h"
#include "marking_fixture.h"
#include "long_work_peer.h"

namespace {

using namespace markingtest;

class DeletionContract : public MarkingCommands {
 protected:
  // Every one of the ten documents is deleted (no header, no items) or whole
  // (its header and both items).
  void expectDeleted(std::initializer_list<int> deleted) {
    std::set<int> gone(deleted);
    for (int i = 1; i <= 10; ++i) {
      SCOPED_TRACE(key(i));
      const std::string where = " where ChgNo = '" + key(i) + "'";
      const bool isGone = gone.count(i) > 0;
      EXPECT_EQ(count("select count(*) from Changes" + where), isGone ? 0 : 1);
      EXPECT_EQ(count("select count(*) from ChgItem" + where), isGone ? 0 : 2);
    }
  }

  // The deletion as the command runs it after the confirmation, on the
  // purchase page's marked documents.
  void runDeletion(const TDeleteBatching& batching, const TDeleteProgress& progress = {}) {
    keys = markedDocumentKeys(*window.ChangesGrid, dm.qryChanges, kPurchaseStatements);
    outcome = TDeletionOutcome{};
    error.clear();
    try {
      deleteMarkedDocuments(*window.ChangesGrid, dm.qryChanges, dm.ADOConnection,
                            kPurchaseStatements, keys, progress, batching, &outcome);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }

  std::vector<std::string> keys;
  TDeletionOutcome outcome;
  std::string error;
};

// --- What the grid is told while the deletion runs changes nothing of it.

struct SteerCase {
  const char* name;
  // Called with the grid's accessible table while the statements of the
  // second confirmed document are on their way.
  std::function<void(QAccessibleTableInterface*)> steer;
};

class SteeredWalk : public DeletionContract, public ::testing::WithParamInterface<SteerCase> {};

TEST_P(SteeredWalk, DeletesExactlyTheConfirmedDocumentsOnce) {
  QAccessible::setActive(true);
  useSqlite(tenDocumentsWithTwoItems());
  query(0);
  markDocuments({2, 4, 6, 7, 9});
  bool steered = false;
  const int listener = dm.ADOConnection.Client().addStatementListener([&](const std::string& sql) {
    if (steered || sql.rfind("delete from ChgItem where ChgNo ='" + key(4), 0) != 0) return;
    steered = true;
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(window.ChangesGrid);
    ASSERT_NE(grid, nullptr);
    GetParam().steer(grid->tableInterface());
  });
  const auto boxes = clickAnswering(window.sbDelete, QStringLiteral("OK"));
  dm.ADOConnection.Client().removeStatementListener(listener);
  ASSERT_TRUE(steered);
  ASSERT_EQ(boxes.size(), 1u) << boxes.back().text.toStdString();
  EXPECT_EQ(boxes[0].text, QStringLiteral("確定要刪除進(退)貨單資料 ?\n已選取 5 筆"));
  EXPECT_EQ(deletes(), statementsOf({2, 4, 6, 7, 9}));
  expectDeleted({2, 4, 6, 7, 9});
  EXPECT_EQ(dm.qryChanges.RecordCount(), 5);
  EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 0);
  EXPECT_FALSE(dm.ADOConnection.InTransaction());
}

void toggleRow(QAccessibleTableInterface* t, int row) {
  QAccessibleInterface* cell = t->cellAt(row, 0);
  if (cell && cell->actionInterface()) cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SteeredWalk,
    ::testing::Values(SteerCase{"SelectRowForward", [](QAccessibleTableInterface* t) { t->selectRow(8); }},
                      SteerCase{"SelectRowBack", [](QAccessibleTableInterface* t) { t->selectRow(0); }},
                      SteerCase{"ToggleAConfirmedDocument", [](QAccessibleTableInterface* t) { toggleRow(t, 6); }},
                      SteerCase{"ToggleAnUnmarkedDocument", [](QAccessibleTableInterface* t) { toggleRow(t, 7); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Counts: the progress line and the error box count committed documents.

// The connection is lost (the server ends the session) while document 5 is
// on its way; documents 1 and 3 are in the same batch, which the server undoes
// with the session. The progress line never counted them, the box says that
// none was deleted, and the database agrees.
class LostConnection : public DeletionContract, public ::testing::WithParamInterface<testdb::Kind> {};

TEST_P(LostConnection, InsideABatchIsToldWithTrueCounts) {
  if (!useKind(GetParam(), tenDocumentsWithTwoItems(), "lost")) GTEST_SKIP() << testdb::skipReason(GetParam());
  query(0);
  const std::string session = std::to_string(
      std::get<std::int64_t>(dm.ADOConnection.Client().openRecordset("select pg_backend_pid()")->value(0, 0)));
  markDocuments({1, 3, 5, 9});

  const TLongWorkPeer progressAtOnce;
  QStringList counts;
  const int listener = dm.ADOConnection.Client().addStatementListener([&](const std::string& sql) {
    if (auto* progress = qobject_cast<TProgressWindow*>(QApplication::activeModalWidget()))
      counts << progress->Count->text();
    if (sql.find("delete from ChgItem where ChgNo ='" + key(5)) == std::string::npos) return;
    dbclient::Connection killer;
    killer.open(cs, false);
    killer.execute("select pg_terminate_backend(" + session + ")");
  });
  const auto boxes = clickAnswering(window.sbDelete, QStringLiteral("OK"));
  dm.ADOConnection.Client().removeStatementListener(listener);

  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("已刪除 0 筆，其餘 4 筆未刪除\n"))) << boxes[1].text.toStdString();
  for (const QString& c : counts) EXPECT_EQ(c, QStringLiteral("已刪除 0 / 4 筆"));
  expectDeleted({});
  EXPECT_FALSE(dm.ADOConnection.InTransaction());
}

// Over TDS the session ended is the one behind the test server.
INSTANTIATE_TEST_SUITE_P(Commands, LostConnection, ::testing::Values(testdb::Kind::Postgres, testdb::Kind::Tds),
                         [](const auto& info) { return std::string(testdb::name(info.param)); });

// A batch of three: documents 1, 2 and 3 are committed before the server
// refuses document 5 (a trigger), so the box says three were deleted.
TEST_F(DeletionContract, FailureAfterACommittedBatchCountsThatBatch) {
  std::vector<std::string> sql = tenDocumentsWithTwoItems();
  sql.push_back(
      "create trigger refuse_five before delete on Changes when old.ChgNo = '100000005' "
      "begin select raise(abort, 'document 100000005 is locked'); end");
  useSqlite(sql);
  query(0);
  markDocuments({1, 2, 3, 4, 5, 6});
  runDeletion(TDeleteBatching{3, std::chrono::hours(1)});
  EXPECT_NE(error.find("document 100000005 is locked"), std::string::npos) << error;
  EXPECT_TRUE(outcome.begun);
  EXPECT_EQ(outcome.deleted, 4);
  EXPECT_EQ(outcome.uncertain, 0);
  EXPECT_EQ(outcome.notDeleted, 2);
  EXPECT_EQ(deletionOutcomeLine(outcome), QStringLiteral("已刪除 4 筆，其餘 2 筆未刪除"));
  expectDeleted({1, 2, 3, 4});
  EXPECT_EQ(markedKeys(), (std::set<std::string>{key(5), key(6)}));
}

TEST(DeletionOutcomeLine, SaysWhichDocumentsAreUncertain) {
  EXPECT_EQ(deletionOutcomeLine({true, 7, 3, 5}),
            QStringLiteral("已刪除 4 筆；其後 3 筆在連線中斷時無法確定是否已刪除，請重新查詢；其餘 5 筆未刪除"));
}

// --- The batch's transaction is owned: whatever way the walk ends, a
// transaction it began and did not commit is rolled back. The progress report
// of the first batch, two documents committed, throws or asks to stop; the
// transaction of the next batch is open by then where batches follow each
// other in one transaction mode.

struct StepCase {
  const char* name;
  testdb::Kind kind;
  bool throws;  // else asks to stop
};

class EndedBetweenBatches : public DeletionContract, public ::testing::WithParamInterface<StepCase> {};

TEST_P(EndedBetweenBatches, LeavesNoOpenTransactionAndNothingForTheNextDeletion) {
  const StepCase& c = GetParam();
  if (!useKind(c.kind, tenDocumentsWithTwoItems(), "between")) GTEST_SKIP() << testdb::skipReason(c.kind);
  query(0);
  markDocuments({1, 2, 3, 4});
  runDeletion(TDeleteBatching{2, std::chrono::hours(1)}, [&](long long done, long long) -> bool {
    if (done == 0) return false;
    if (c.throws) throw std::runtime_error("the progress window failed");
    return true;
  });
  EXPECT_EQ(error, c.throws ? "the progress window failed" : "");
  EXPECT_FALSE(dm.ADOConnection.InTransaction());
  EXPECT_FALSE(dm.ADOConnection.Client().inTransaction());
  if (c.throws) {
    EXPECT_EQ(outcome.deleted, 2);
    EXPECT_EQ(outcome.notDeleted, 2);
  }
  // Another program sees the first batch deleted and the rest whole, and a
  // deletion after it commits only its own document.
  expectDeleted({1, 2});
  EXPECT_EQ(markedKeys(), (std::set<std::string>{key(3), key(4)}));
  window.sbCancel->click();
  markDocuments({5});  // document 7, after 3, 4, 5 and 6
  runDeletion(TDeleteBatching{});
  EXPECT_EQ(error, "");
  expectDeleted({1, 2, 7});
}

INSTANTIATE_TEST_SUITE_P(Commands, EndedBetweenBatches,
                         ::testing::Values(StepCase{"ThrowsSQLite", testdb::Kind::SQLite, true},
                                           StepCase{"ThrowsPostgres", testdb::Kind::Postgres, true},
                                           StepCase{"ThrowsTds", testdb::Kind::Tds, true},
                                           StepCase{"StopsPostgres", testdb::Kind::Postgres, false},
                                           StepCase{"StopsTds", testdb::Kind::Tds, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A batch sent together, refused in its middle: PostgreSQL stops at the
// refused statement, SQL Server goes on with the next; either way the rows end
// as with one transaction per document, and the server received the same
// statement texts, the batch's in one text.

struct Refusal {
  const char* name;
  testdb::Kind kind;
  std::vector<std::string> setup;  // run on PostgreSQL itself, after the documents
  const char* told;                // a part of the error the user is shown
};

class RefusedInsideASentBatch : public DeletionContract, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedInsideASentBatch, EndsAsOneTransactionPerDocument) {
  const Refusal& refusal = GetParam();
  const testdb::Kind kind = refusal.kind;
  std::vector<std::string> sql = tenDocumentsWithTwoItems();
  if (kind == testdb::Kind::Postgres) sql.insert(sql.end(), refusal.setup.begin(), refusal.setup.end());
  if (!useKind(kind, sql, "refused")) GTEST_SKIP() << testdb::skipReason(kind);
  if (kind == testdb::Kind::Tds) testdb::execInTdsSchema(refusal.setup);
  query(0);
  markDocuments({1, 2, 3, 4, 5, 6, 7});
  runDeletion(TDeleteBatching{});
  EXPECT_NE(error.find(refusal.told), std::string::npos) << error;
  expectDeleted({1, 2, 3, 4});
  EXPECT_EQ(outcome.deleted, 4);
  EXPECT_EQ(outcome.notDeleted, 3);
  EXPECT_FALSE(dm.ADOConnection.InTransaction());
  EXPECT_EQ(markedKeys(), (std::set<std::string>{key(5), key(6), key(7)}));
  // The batch in one text; then by halves: 1 to 3 go through together, 4 and
  // 5 fail together, 4 goes through alone, and the refused one alone.
  const auto sent = statements->texts();
  const auto first = std::find_if(sent.begin(), sent.end(), [](const std::string& t) { return t.rfind("delete", 0) == 0; });
  ASSERT_NE(first, sent.end());
  EXPECT_EQ(statementsIn(*first), statementsOf({1, 2, 3, 4, 5, 6, 7}));
  const auto second = std::find_if(first + 1, sent.end(), [](const std::string& t) { return t.rfind("delete", 0) == 0; });
  ASSERT_NE(second, sent.end());
  EXPECT_EQ(statementsIn(*second), statementsOf({1, 2, 3})) << "the first half again, in one text";
  std::vector<std::string> expected = statementsOf({1, 2, 3, 4, 5, 6, 7});
  for (const std::string& s : statementsOf({1, 2, 3, 4, 5, 4, 5})) expected.push_back(s);
  EXPECT_EQ(deletes(), expected);
}

// A trigger's error (RAISERROR on SQL Server, 50000) and a reference from
// another table (547): on SQL Server both are errors of the statement alone,
// after which the batch goes on with the next document's statements.
const std::vector<std::string> kTriggerRefusal = {
    "create function refuse_five() returns trigger language plpgsql as $$ begin "
    "if old.ChgNo = '100000005' then raise exception 'document 100000005 is locked'; end if; "
    "return old; end $$",
    "create trigger refuse_five before delete on Changes for each row execute function refuse_five()"};
const std::vector<std::string> kReferenceRefusal = {
    "create table ChgPaid (ChgNo varchar(9) references Changes (ChgNo))",
    "insert into ChgPaid values ('100000005')"};

INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedInsideASentBatch,
    ::testing::Values(Refusal{"TriggerPostgres", testdb::Kind::Postgres, kTriggerRefusal, "document 100000005 is locked"},
                      Refusal{"TriggerTds", testdb::Kind::Tds, kTriggerRefusal, "document 100000005 is locked"},
                      Refusal{"ReferenceTds", testdb::Kind::Tds, kReferenceRefusal, "chgpaid"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Batch limits: the documents redone one by one after a failure are those
// of the batch at hand, which the limits end.

struct LimitCase {
  const char* name;
  TDeleteBatching batching;
  std::vector<std::string> redone;  // statements sent again after the refusal
};

class BatchLimits : public DeletionContract, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(BatchLimits, EndTheBatchThatAFailureUndoes) {
  std::vector<std::string> sql = tenDocumentsWithTwoItems();
  sql.push_back(
      "create trigger refuse_six before delete on Changes when old.ChgNo = '100000006' "
      "begin select raise(abort, 'document 100000006 is locked'); end");
  useSqlite(sql);
  query(0);
  markDocuments({1, 2, 3, 4, 5, 6, 7});
  runDeletion(GetParam().batching);
  EXPECT_NE(error.find("document 100000006 is locked"), std::string::npos) << error;
  const auto d = deletes();
  const std::vector<std::string> first = statementsOf({1, 2, 3, 4, 5, 6});
  ASSERT_EQ(d.size(), first.size() + GetParam().redone.size());
  EXPECT_EQ(std::vector<std::string>(d.begin(), d.begin() + first.size()), first);
  EXPECT_EQ(std::vector<std::string>(d.begin() + first.size(), d.end()), GetParam().redone);
  expectDeleted({1, 2, 3, 4, 5});
  EXPECT_EQ(outcome.deleted, 5);
  EXPECT_EQ(outcome.notDeleted, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BatchLimits,
    ::testing::Values(LimitCase{"OneBatch", {100, std::chrono::hours(1)}, statementsOf({1, 2, 3, 4, 5})},
                      LimitCase{"FourDocuments", {4, std::chrono::hours(1)}, statementsOf({5})},
                      LimitCase{"OneDocument", {1, std::chrono::hours(1)}, {}},
                      LimitCase{"NoTime", {100, std::chrono::milliseconds(0)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Over a slow link the statements of a batch sent together are as many as the
// documents' own work allows, not as the batch's round trips: those take the
// same time whatever the batch's size. 600 documents over a link of 100 ms
// round trips go in a few batches (the first of 16 documents, the next up to
// sixteen times as many), not in one small batch after another that each
// count the link's waits as the work of their documents.
TEST_F(DeletionContract, BatchesOverASlowLinkAreSizedByTheWorkOfTheirDocuments) {
  if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
  testdb::GateProxy* gate = testdb::gate();
  gate->open();
  struct Reopen {
    testdb::GateProxy* gate;
    ~Reopen() { gate->open(); }
  } reopen{gate};
  // As numberedDocuments(600), made by PostgreSQL's own series.
  std::vector<std::string> sql = demodb::schemaStatements();
  const std::string numbers = " from generate_series(1, 600) i";
  sql.push_back("insert into Changes select (100000000 + i)::varchar,'S001','V001','2005-02-01 00:00:00.000',100,0,"
                "'P0001','INV',1,1,0,NULL,NULL,NULL,0,NULL,5" + numbers);
  sql.push_back("insert into ChgItem select (100000000 + i)::varchar,'00000001',1,0,100,100,NULL" + numbers);
  useDatabase(testdb::freshDatabase(testdb::Kind::Postgres, "slowlink"), sql);
  dm.ADOConnection.SetConnectionString(testdb::gatedPostgres());
  query(0);
  window.sbAll->click();
  gate->delay(std::chrono::milliseconds(100));
  runDeletion(TDeleteBatching{});
  gate->open();
  EXPECT_EQ(error, "");
  EXPECT_EQ(outcome.deleted, 0) << "no failure to tell of";
  EXPECT_EQ(count("select count(*) from Changes"), 0);
  EXPECT_EQ(count("select count(*) from ChgItem"), 0);
  EXPECT_EQ(deletes().size(), 1200u);
  EXPECT_LE(opensOf("delete"), 4) << "texts of statements sent";
}

// --- Failures of the transaction's own steps (PostgreSQL, whose triggers can
// refuse a commit and count attempts outside the transaction).

// The commit of the batch is refused (a deferred check): the batch is undone
// and its documents deleted again one by one, up to the one the check refuses.
TEST_F(DeletionContract, RefusedCommitIsRedoneUpToTheRefusedDocument) {
  if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
  std::vector<std::string> sql = tenDocumentsWithTwoItems();
  sql.push_back(
      "create function refuse_four() returns trigger language plpgsql as $$ begin "
      "if old.ChgNo = '100000004' then raise exception 'document 100000004 may not go'; end if; "
      "return old; end $$");
  sql.push_back(
      "create constraint trigger refuse_four after delete on Changes deferrable initially deferred "
      "for each row execute function refuse_four()");
  useDatabase(testdb::freshDatabase(testdb::Kind::Postgres, "commit"), sql);
  query(0);
  markDocuments({2, 3, 4, 6});
  runDeletion(TDeleteBatching{});
  EXPECT_NE(error.find("document 100000004 may not go"), std::string::npos) << error;
  expectDeleted({2, 3});
  EXPECT_EQ(outcome.deleted, 2);
  EXPECT_EQ(outcome.notDeleted, 2);
  EXPECT_FALSE(dm.ADOConnection.InTransaction());
  EXPECT_EQ(markedKeys(), (std::set<std::string>{key(4), key(6)}));
}

// Document 3 goes through in the batch but is refused when it is deleted again
// one by one after document 5 failed: document 1 stays deleted, 3 and 5 whole,
// 9 untouched, and the box tells the redo's error with those counts.
TEST_F(DeletionContract, FailureInsideTheRedoStopsThere) {
  if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
  std::vector<std::string> sql = tenDocumentsWithTwoItems();
  sql.push_back("create sequence tries_of_three");
  sql.push_back(
      "create function refuse() returns trigger language plpgsql as $$ begin "
      "if old.ChgNo = '100000005' then raise exception 'document 100000005 is locked'; end if; "
      "if old.ChgNo = '100000003' and nextval('tries_of_three') > 1 then "
      "raise exception 'document 100000003 is locked now'; end if; "
      "return old; end $$");
  sql.push_back("create trigger refuse before delete on Changes for each row execute function refuse()");
  useDatabase(testdb::freshDatabase(testdb::Kind::Postgres, "redo"), sql);
  query(0);
  markDocuments({1, 3, 5, 9});
  const auto boxes = clickAnswering(window.sbDelete, QStringLiteral("OK"));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("已刪除 1 筆，其餘 3 筆未刪除\n"))) << boxes[1].text.toStdString();
  EXPECT_NE(boxes[1].text.indexOf(QStringLiteral("document 100000003 is locked now")), -1) << boxes[1].text.toStdString();
  expectDeleted({1});
  EXPECT_EQ(markedKeys(), (std::set<std::string>{key(3), key(5), key(9)}));
  EXPECT_FALSE(dm.ADOConnection.InTransaction());
}

// The statement of document 5 is refused and the server ends the session
// before the rollback: nothing can be redone, the box says so truly, and
// nothing reaches for the server again.
TEST_F(DeletionContract, RollbackThatFailsLeavesTheBatchUndone) {
  if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
  std::vector<std::string> sql = tenDocumentsWithTwoItems();
  sql.push_back(
      "create function end_session() returns trigger language plpgsql as $$ begin "
      "if old.ChgNo = '100000005' then perform pg_terminate_backend(pg_backend_pid()); end if; "
      "return old; end $$");
  sql.push_back("create trigger end_session before delete on Changes for each row execute function end_session()");
  useDatabase(testdb::freshDatabase(testdb::Kind::Postgres, "rollback"), sql);
  query(0);
  markDocuments({2, 5, 8});
  runDeletion(TDeleteBatching{});
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(outcome.deleted, 0);
  EXPECT_EQ(outcome.notDeleted, 3);
  EXPECT_FALSE(dm.ADOConnection.InTransaction());
  expectDeleted({});
  EXPECT_EQ(window.ChangesGrid->SelectedList().Count(), 3) << "the list as it was";
}

// --- A deadlock is a passing conflict: the deletion, chosen as the victim,
// redoes its batch up to the document and tries that document again.

TEST_F(DeletionContract, DeadlockWithAnotherSessionIsRetriedAndTheDocumentsDeleted) {
  if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
  useDatabase(testdb::freshDatabase(testdb::Kind::Postgres, "deadlock"), tenDocumentsWithTwoItems());
  query(0);
  markDocuments({2, 5, 8});

  // The other session holds document 5's items, and once the deletion waits
  // for them it reaches for document 2's, which the deletion holds. It checks
  // for a deadlock only after a long time, so the deletion is the victim; it
  // then undoes its own work.
  dbclient::Connection other;
  other.open(cs, false);
  other.execute("set deadlock_timeout = '20s'");
  other.beginTransaction();
  other.execute("delete from ChgItem where ChgNo = '100000005'");
  std::thread otherWork;
  std::atomic<bool> otherDone{false};
  std::string otherError;
  const int listener = dm.ADOConnection.Client().addStatementListener([&](const std::string& sql) {
    if (otherWork.joinable() || sql.find("delete from ChgItem where ChgNo ='" + key(5)) == std::string::npos) return;
    otherWork = std::thread([&] {
      try {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.execute("delete from ChgItem where ChgNo = '100000002'");
        other.rollback();
      } catch (const std::exception& e) {
        otherError = e.what();
      }
      otherDone = true;
    });
  });
  runDeletion(TDeleteBatching{});
  dm.ADOConnection.Client().removeStatementListener(listener);
  if (otherWork.joinable()) otherWork.join();
  ASSERT_TRUE(otherDone);
  EXPECT_EQ(otherError, "");
  EXPECT_EQ(error, "");
  const auto d = deletes();
  EXPECT_GE(std::count(d.begin(), d.end(), stmt("delete from ChgItem where ChgNo ='", key(5))), 2) << "tried again";
  expectDeleted({2, 5, 8});
  EXPECT_EQ(dm.qryChanges.RecordCount(), 7);
}

// SQL Server rolls a deadlock victim's transaction back itself and refuses the
// rollback the program sends next (3903): that refusal is the rollback, so the
// connection stays, the batch is redone one by one and the victim tried again.
TEST_F(DeletionContract, DeadlockOverTdsRolledBackByTheServerIsRetriedOnTheSameConnection) {
  if (!testdb::tdsAvailable()) GTEST_SKIP() << testdb::tdsSkipReason();
  useDatabase(testdb::freshDatabase(testdb::Kind::Tds, "deadlock"), tenDocumentsWithTwoItems());
  // Document 5's items are the victim of a deadlock the first time only.
  testdb::execInTdsSchema(
      {"create sequence victim_once",
       "create function victim_once() returns trigger language plpgsql as $$ begin "
       "if old.chgno = '100000005' and nextval('victim_once') = 1 then "
       "raise exception 'deadlock detected' using errcode = '40P01'; end if; "
       "return old; end $$",
       "create trigger victim_once before delete on chgitem for each row execute function victim_once()"});
  query(0);
  markDocuments({2, 5, 8});
  const auto session = [&] {
    return std::get<std::int64_t>(dm.ADOConnection.Client().openRecordset("SELECT @@SPID")->value(0, 0));
  };
  const std::int64_t before = session();
  runDeletion(TDeleteBatching{});
  EXPECT_EQ(error, "");
  EXPECT_TRUE(dm.ADOConnection.Connected());
  EXPECT_EQ(session(), before) << "the same connection";
  const auto d = deletes();
  EXPECT_GE(std::count(d.begin(), d.end(), stmt("delete from ChgItem where ChgNo ='", key(5))), 2) << "tried again";
  EXPECT_GE(std::count(d.begin(), d.end(), stmt("delete from ChgItem where ChgNo ='", key(2))), 2) << "redone";
  expectDeleted({2, 5, 8});
  EXPECT_FALSE(dm.ADOConnection.InTransaction());
}

}  // namespace
