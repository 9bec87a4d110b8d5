// The data module's document queries over the store schema: parameters as the
// query command sets them, calculated fields, date bounds and text ranges; on
// an SQLite file and on SQL Server's protocol (FreeTDS and the TDS test server).
#include <gtest/gtest.h>

#include "data/Dms.h"
#include "fixture.h"
#include "testdb.h"

using namespace data;
using testutil::StatementCounter;

namespace {

class DmTest : public ::testing::TestWithParam<testdb::Kind> {
 protected:
  void SetUp() override {
    if (!testdb::available(GetParam())) GTEST_SKIP() << testdb::skipReason(GetParam());
    testutil::useTestFormats();
    std::string cs = db.connectionString();
    if (GetParam() == testdb::Kind::SQLite) {
      db.exec(testutil::storeFixture());
    } else {
      cs = testdb::freshDatabase(GetParam(), "dm");
      dbclient::Connection c;
      c.open(cs, false);
      for (const auto& sql : testutil::storeFixture()) c.execute(testdb::fixtureStatement(cs, sql));
    }
    dm.ADOConnection.SetConnectionString(cs);
  }

  // As the query command sets them.
  static void setRange(TADOQuery& q, const std::string& bgnNo, const std::string& endNo, const std::string& bgnDate,
                       const std::string& endDate) {
    q.Parameters().ParamByName("bgn_no", q.Name()).setAsString(bgnNo);
    q.Parameters().ParamByName("end_no", q.Name()).setAsString(endNo);
    q.Parameters().ParamByName("bgn_date", q.Name()).setAsString(bgnDate);
    q.Parameters().ParamByName("end_date", q.Name()).setAsString(endDate);
  }

  static std::vector<std::string> column(TDataSet& ds, const char* field) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName(field).DisplayText());
    ds.First();
    return out;
  }

  testutil::SqliteDb db;
  TDm dm;
};

TEST_P(DmTest, ObjectsAreConfiguredAsTheStoreExpects) {
  EXPECT_EQ(dm.qryChanges.SQL().Text(),
            "select * from Changes\r\n"
            "where ((:bgn_no   <= ChgNo  ) and (ChgNo   <= :end_no  ))\r\n"
            "and   ((:bgn_date <= ChgDate) and (ChgDate <= :end_date))\r\n"
            "Order by ChgNo\r\n");
  EXPECT_EQ(dm.qryTransD.SQL().Text(), "select * from SaleItem\r\nwhere TrNo = :TrNo \r\n");
  const TParameter& bgnDate = dm.qryTransM.Parameters().Items(2);
  EXPECT_EQ(bgnDate.Name, "bgn_date");
  EXPECT_EQ(bgnDate.DataType, ftDateTime);
  EXPECT_EQ(bgnDate.Precision, 23);
  EXPECT_EQ(bgnDate.NumericScale, 3);
  EXPECT_EQ(bgnDate.Size, 16);
  EXPECT_TRUE(bgnDate.Attributes.contains(paNullable));
  EXPECT_TRUE(bgnDate.isNull());
  EXPECT_EQ(dm.qryChgItem.Parameters().Items(0).Size, 9);

  // Calculated fields in their places.
  EXPECT_EQ(dm.qryChanges.FieldByName("ChgTotal").Index(), 16);
  EXPECT_EQ(dm.qryChanges.FieldByName("Selected").Index(), 17);
  EXPECT_EQ(dm.qryChanges.Field(18).FieldName(), "Duty");
  EXPECT_EQ(dm.qryTransM.Field(dm.qryTransM.FieldCount() - 1).FieldName(), "selected");
  EXPECT_EQ(dm.FindField("qryChangesChgTotal"), &dm.qryChanges.FieldByName("ChgTotal"));
  EXPECT_FALSE(dm.ADOConnection.KeepConnection);
  EXPECT_EQ(dm.ADOConnection.ConnectOptions, coAsyncConnect);
}

TEST_P(DmTest, PurchaseDocumentsWithTotalsAndItemsOfTheCurrentDocument) {
  setRange(dm.qryChanges, "000000000", "999999999", "2005/2/1", "2005/2/28");
  StatementCounter itemRuns(dm.ADOConnection, "select * from ChgItem");
  dm.qryChanges.Open();
  dm.qryChgItem.Open();
  EXPECT_EQ(itemRuns.count(), 1);
  // Documents dated exactly on either bound are listed.
  EXPECT_EQ(column(dm.qryChanges, "ChgNo"), (std::vector<std::string>{"100000001", "100000002", "100000003"}));
  // 1000 + 50 - 30; with Duty null 970; all three null 0.
  EXPECT_EQ(column(dm.qryChanges, "ChgTotal"), (std::vector<std::string>{"1020", "970", "0"}));
  EXPECT_EQ(column(dm.qryChanges, "Selected"), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(column(dm.qryChgItem, "ItemNo"), (std::vector<std::string>{"00000001", "00000002"}));
  EXPECT_EQ(dm.qryChanges.FieldByName("ChgDate").DisplayText(), "2005/2/1");
  dm.qryChanges.Next();
  EXPECT_EQ(dm.qryChanges.FieldByName("ChgDate").DisplayText(), "2005/2/15 10:30:00");
  EXPECT_EQ(column(dm.qryChgItem, "ItemNo"), std::vector<std::string>{"00000003"});
}

TEST_P(DmTest, NumberRangeComparesAsText) {
  // "5" sorts after every key that begins with 1.
  setRange(dm.qryChanges, "5", "999999999", "2005/1/1", "2005/12/31");
  dm.qryChanges.Open();
  EXPECT_EQ(column(dm.qryChanges, "ChgNo"), std::vector<std::string>{"500000001"});
}

TEST_P(DmTest, SalesTransactionsAndItemLabels) {
  setRange(dm.qryTransM, "00000000", "99999999", "2005/2/1", "2005/2/2");
  dm.qryTransM.Open();
  dm.qryTransD.Open();
  EXPECT_EQ(column(dm.qryTransM, "TypeStr"), (std::vector<std::string>{"銷售", "退貨", ""}));
  EXPECT_EQ(column(dm.qryTransD, "TypeStr"),
            (std::vector<std::string>{"銷售", "強迫銷售", "", "未扣庫存", "退貨", ""}));
  EXPECT_EQ(dm.qryTransM.FieldByName("TrTime").DisplayText(), "2005/2/1 9:15:00");
}

TEST_P(DmTest, NeverQueriedMasterListsNothing) {
  dm.qryTransM.Open();
  dm.qryTransD.Open();
  EXPECT_TRUE(dm.qryTransM.IsEmpty());
  EXPECT_TRUE(dm.qryTransD.IsEmpty());
}

TEST_P(DmTest, BadDateTextFailsWithTheClientsMessage) {
  setRange(dm.qryChanges, "", "", "2005/13/1", "2005/2/28");
  std::string error = testutil::errorOf([&] { dm.qryChanges.Open(); });
  EXPECT_NE(error.find("2005/13/1"), std::string::npos) << error;
  EXPECT_FALSE(dm.qryChanges.Active());
}

TEST_P(DmTest, DeletingAnItemRowRemovesItFromTheDatabase) {
  setRange(dm.qryChanges, "000000000", "999999999", "2005/2/1", "2005/2/28");
  dm.qryChanges.Open();
  dm.qryChgItem.Open();
  ASSERT_TRUE(dm.qryChgItem.CanModify());
  dm.qryChgItem.Delete();
  EXPECT_EQ(column(dm.qryChgItem, "ItemNo"), std::vector<std::string>{"00000002"});
  dm.qryChgItem.Close();
  dm.qryChgItem.Open();
  EXPECT_EQ(column(dm.qryChgItem, "ItemNo"), std::vector<std::string>{"00000002"});
}

INSTANTIATE_TEST_SUITE_P(Drivers, DmTest, ::testing::Values(testdb::Kind::SQLite, testdb::Kind::Tds),
                         [](const auto& info) { return std::string(testdb::name(info.param)); });

}  // namespace
