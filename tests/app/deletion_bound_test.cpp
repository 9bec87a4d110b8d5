// 刪除資料 on a server that goes silent right after the user confirms: every
// step it then takes (the transaction's start, its statements, the rollback,
// the list opened again) is bounded by the command timeout, and the command
// ends in the error box with its counts instead of a window frozen for good.
#include <gtest/gtest.h>

#include <chrono>

#include "marking_fixture.h"

namespace {

using namespace markingtest;
using namespace std::chrono_literals;

class SilentAfterConfirmation : public MarkingCommands, public ::testing::WithParamInterface<testdb::Kind> {};

TEST_P(SilentAfterConfirmation, EndsInTheErrorBoxWithinTheCommandTimeout) {
  const testdb::Kind kind = GetParam();
  if (!testdb::available(kind)) GTEST_SKIP() << testdb::skipReason(kind);
  testdb::GateProxy* gate = kind == testdb::Kind::Tds ? testdb::tdsGate() : testdb::gate();
  const std::string gated = kind == testdb::Kind::Tds ? testdb::gatedTds() : testdb::gatedPostgres();
  if (!gate || gated.empty()) GTEST_SKIP() << "no proxy in front of the server";
  gate->open();
  std::vector<std::string> sql = gridtest::tenDocuments();
  useDatabase(testdb::freshDatabase(kind, "silent"), sql);
  const std::string direct = cs;
  dm.ADOConnection.SetConnectionString(gated);
  dm.ADOConnection.CommandTimeout = 1;
  query(0);
  markDocuments({1, 3});

  // The path goes silent while the confirmation is open: nothing of the
  // deletion has reached the server yet.
  QTimer silence;
  QObject::connect(&silence, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box && box->windowTitle() == QLatin1String("Confirm")) gate->stall();
  });
  silence.start(2);
  const auto started = std::chrono::steady_clock::now();
  const std::vector<ShownBox> boxes = clickAnswering(window.sbDelete, QStringLiteral("OK"));
  const auto took = std::chrono::steady_clock::now() - started;
  silence.stop();
  gate->open();

  // The timeout, the watchdog's grace and period, and room for a loaded machine.
  EXPECT_LT(took, 6s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("已刪除 0 筆，其餘 2 筆未刪除\n"))) << boxes[1].text.toStdString();
  EXPECT_TRUE(boxes[1].text.contains(QStringLiteral("連線已中斷"))) << boxes[1].text.toStdString();
  EXPECT_EQ(countOf(direct, "select count(*) from Changes"), 10);
}

INSTANTIATE_TEST_SUITE_P(Servers, SilentAfterConfirmation, ::testing::Values(testdb::Kind::Postgres, testdb::Kind::Tds),
                         [](const auto& info) { return std::string(testdb::name(info.param)); });

}  // namespace

namespace {

using namespace markingtest;
using namespace std::chrono_literals;

// Another program reads the SQLite file in a transaction of its own, as the
// store's system may: the deletion's statements go through, but its commit
// waits for the reader. The deletion is told so within the command timeout
// and a moment, however many steps its failure takes.
TEST_F(MarkingCommands, SqliteReaderOfAnotherProgramIsToldWithinTheCommandTimeout) {
  useSqlite(gridtest::tenDocuments());
  dm.ADOConnection.CommandTimeout = 1;
  query(0);
  markDocuments({1, 3, 5});
  dbclient::Connection reader;
  reader.open(cs, false);
  reader.beginTransaction();
  reader.openRecordset("select count(*) from Changes");  // holds its read lock from here

  const auto started = std::chrono::steady_clock::now();
  const std::vector<ShownBox> boxes = clickAnswering(window.sbDelete, QStringLiteral("OK"));
  const auto took = std::chrono::steady_clock::now() - started;
  reader.rollback();

  // One wait for the lock, not one for each step of the failure's way out.
  EXPECT_LT(took, 1800ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[1].text.contains(QStringLiteral("其他使用者"))) << boxes[1].text.toStdString();
  EXPECT_EQ(count("select count(*) from Changes"), 10);
}

}  // namespace
