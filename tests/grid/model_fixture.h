/*
 * Gives each grid test a data module connected to its own SQLite database, plus two grids set up
 * with the main window's definitions and bound to the changes and transfer sources. The connection
 * string is set before any query opens, so every later Open reaches the test database. A test
 * calls load with schema and rows (for example tenDocuments), then openChanges or openTransfers.
 * It then steps through records with moveTo and reads currentNo.
 */
#pragma once
// A master grid bound to the data module over a real SQLite store, configured
// as the main window configures its grids.
#include <QFontMetrics>

#include "app/MainGrids.h"
#include "data/Dms.h"
#include "data/fixture.h"
#include "grid/Wwdbgrid.h"

namespace gridtest {

// Purchase documents 100000001 .. 100000010 of February 2005 (ten), with one
// item row each.
inline std::vector<std::string> tenDocuments() {
  std::vector<std::string> sql = demodb::schemaStatements();
  for (int i = 1; i <= 10; ++i) {
    const std::string no = std::to_string(100000000 + i);
    // Pads the day to two digits: i = 3 gives "03" and i = 10 gives "10".
    const std::string day = (i < 10 ? "0" : "") + std::to_string(i);
    sql.push_back("insert into Changes values ('" + no + "','S001','V001','2005-02-" + day +
                  " 00:00:00.000',100,0,'P0001','INV',1,1,0,NULL,NULL,NULL,0,NULL,5)");
    // The item key comes from i % 10, so document 10 gets "00000000" and document 3 gets
    // "00000003".
    sql.push_back("insert into ChgItem values ('" + no + "','0000000" + std::to_string(i % 10) +
                  "',1,0,100,100,NULL)");
  }
  return sql;
}

class MasterGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::useTestFormats();
    dm.ADOConnection.SetConnectionString(db.connectionString());
    configureMasterGrid(changes, changesGridDefinitions());
    configureMasterGrid(transfer, transferGridDefinitions());
    changes.setDataSource(&dm.dsChanges);
    transfer.setDataSource(&dm.dsTransM);
  }

  void load(const std::vector<std::string>& sql) { db.exec(sql); }

  // All four parameters are set on every open. The date range covers all of 2005, so only the
  // number range filters.
  static void setRange(data::TADOQuery& q, const char* bgnNo, const char* endNo) {
    q.Parameters().ParamByName("bgn_no").setAsString(bgnNo);
    q.Parameters().ParamByName("end_no").setAsString(endNo);
    q.Parameters().ParamByName("bgn_date").setAsString("2005/1/1");
    q.Parameters().ParamByName("end_date").setAsString("2005/12/31");
  }
  void openChanges() {
    setRange(dm.qryChanges, "000000000", "999999999");
    dm.qryChanges.Open();
  }
  void openTransfers() {
    setRange(dm.qryTransM, "00000000", "99999999");
    dm.qryTransM.Open();
  }
  // The document number of the current record.
  std::string currentNo() { return dm.qryChanges.FieldByName("ChgNo").AsString(); }
  // Takes a 1-based record number: moveTo(4) goes to the first record and then MoveBy(3), and
  // moveTo(1) stays on the first.
  void moveTo(int recNo) {
    dm.qryChanges.First();
    dm.qryChanges.MoveBy(recNo - 1);
  }

  // Width of the digit zero in the grid's font.
  int w0(const TwwCustomDBGrid& g) const { return QFontMetrics(g.Font()).horizontalAdvance(QStringLiteral("0")); }

  testutil::SqliteDb db;
  data::TDm dm;
  TwwDBGrid changes;
  TwwDBGrid transfer;
};

}  // namespace gridtest
