// A detail query following its master: how often it runs, what it holds, and
// the order in which the links of one data source hear of a move.
#include <gtest/gtest.h>

#include <algorithm>

#include "data/ADODB.h"
#include "fixture.h"

using namespace data;
using testutil::RecordingLink;
using testutil::StatementCounter;

namespace {

class MasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::useTestFormats();
    db.exec({
        "create table M (K varchar(9))",
        "insert into M values ('A')",
        "insert into M values ('B')",
        "insert into M values ('C')",
        "create table D (K varchar(9), X varchar(10))",
        "insert into D values ('A', 'a1')",
        "insert into D values ('A', 'a2')",
        "insert into D values ('B', 'b1')",
    });
    conn.SetConnectionString(db.connectionString());
    conn.KeepConnection = false;
    master.SetConnection(&conn);
    master.SQL().Assign({"select * from M order by K"});
    masterSource.SetDataSet(&master);
    detail.SetConnection(&conn);
    detail.SQL().Assign({"select * from D", "where K = :K"});
    detail.Parameters().Items(0).DataType = ftString;
    detail.Parameters().Items(0).Size = 9;
    detail.SetDataSource(&masterSource);
    detailSource.SetDataSet(&detail);
  }

  std::vector<std::string> detailRows() {
    std::vector<std::string> rows;
    for (detail.First(); !detail.Eof(); detail.Next()) rows.push_back(detail.FieldByName("X").AsString());
    detail.First();
    return rows;
  }

  testutil::SqliteDb db;
  TADOConnection conn;
  TADOQuery master{"master"};
  TDataSource masterSource{"masterSource"};
  TADOQuery detail{"detail"};
  TDataSource detailSource{"detailSource"};
};

TEST_F(MasterDetailTest, EveryMoveOfTheMasterRunsTheDetailOnce) {
  StatementCounter runs(conn, "select * from D");
  master.Open();
  detail.Open();
  EXPECT_EQ(runs.count(), 1);
  EXPECT_EQ(detail.MasterLink().FieldNames(), "K");
  EXPECT_EQ(detail.Parameters().Items(0).Size, 10);  // the master field's size plus one
  EXPECT_EQ(detailRows(), (std::vector<std::string>{"a1", "a2"}));

  master.Next();
  EXPECT_EQ(runs.count(), 2);
  EXPECT_EQ(detailRows(), std::vector<std::string>{"b1"});
  master.Next();
  EXPECT_EQ(runs.count(), 3);
  EXPECT_TRUE(detail.IsEmpty());
  master.Next();  // hits the end: still one run
  EXPECT_EQ(runs.count(), 4);
  master.Next();  // at the end already: nothing
  EXPECT_EQ(runs.count(), 4);

  // A walk with suspended notices runs the detail once, at the resumption.
  master.DisableControls();
  for (master.First(); !master.Eof(); master.Next()) {
  }
  EXPECT_EQ(runs.count(), 4);
  master.EnableControls();
  EXPECT_EQ(runs.count(), 5);
}

TEST_F(MasterDetailTest, DetailKeepsItsRowsWhileTheMasterIsClosedAndFollowsItsReopening) {
  master.Open();
  detail.Open();
  master.Next();
  EXPECT_EQ(detailRows(), std::vector<std::string>{"b1"});
  master.Close();
  EXPECT_TRUE(detail.Active());
  EXPECT_EQ(detailRows(), std::vector<std::string>{"b1"});
  master.Open();
  EXPECT_EQ(detailRows(), (std::vector<std::string>{"a1", "a2"}));
}

TEST_F(MasterDetailTest, MasterWithoutRowsGivesANullKeyAndAnEmptyDetail) {
  master.SQL().Assign({"select * from M where K > 'Z'"});
  master.Open();
  detail.Open();
  EXPECT_TRUE(detail.Parameters().Items(0).isNull());
  EXPECT_TRUE(detail.IsEmpty());
}

TEST_F(MasterDetailTest, DetailOpenedBeforeItsMasterKeepsItsNullParameter) {
  // The link finds the master's key field among its declared fields while it is closed.
  master.AddField<TStringField>("K").SetSize(9);
  detail.Open();
  EXPECT_TRUE(detail.Parameters().Items(0).isNull());
  EXPECT_TRUE(detail.IsEmpty());
  master.Open();  // the master's opening re-runs the open detail
  EXPECT_EQ(detailRows(), (std::vector<std::string>{"a1", "a2"}));
}

TEST_F(MasterDetailTest, DetailsHearFirstThenGridsLastAttachedFirst) {
  std::vector<std::string> log;
  RecordingLink grid1("grid1", log);
  grid1.SetDataSource(&masterSource);
  RecordingLink grid2("grid2", log);
  grid2.SetDataSource(&masterSource);
  master.Open();
  detail.Open();
  int listener = conn.Client().addStatementListener([&](const std::string& sql) {
    if (sql.rfind("select * from D", 0) == 0) log.push_back("detail:run");
  });
  log.clear();
  master.Next();
  conn.Client().removeStatementListener(listener);
  EXPECT_EQ(log, (std::vector<std::string>{"detail:run", "grid2:scroll -1", "grid1:scroll -1"}));
}

// The server refuses the detail's statement while the connection lives: the
// client's result is still there, so the detail stays as it was (open, on its
// rows) and the error reaches the code that moved the master.
TEST_F(MasterDetailTest, FailingRequeryWhileItsResultLivesLeavesTheDetailAsItWasAndReportsTheError) {
  conn.KeepConnection = true;
  master.Open();
  detail.Open();
  ASSERT_EQ(detailRows(), (std::vector<std::string>{"a1", "a2"}));
  db.exec({"drop table D"});
  std::vector<std::string> log;
  RecordingLink detailGrid("detailGrid", log);
  detailGrid.SetDataSource(&detailSource);
  std::string error = testutil::errorOf([&] { master.Next(); });
  EXPECT_NE(error.find("no such table: D"), std::string::npos) << error;
  EXPECT_EQ(master.FieldByName("K").AsString(), "B");
  EXPECT_TRUE(detail.Active());
  EXPECT_EQ(detailRows(), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(std::count(log.begin(), log.end(), "detailGrid:inactive"), 0);
  // Once the server has the table again, the next move of the master lists
  // the new current document's items.
  db.exec({"create table D (K varchar(9), X varchar(10))", "insert into D values ('C', 'c1')"});
  master.Next();
  EXPECT_EQ(detailRows(), std::vector<std::string>{"c1"});
}

}  // namespace
