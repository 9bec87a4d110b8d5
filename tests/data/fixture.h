#pragma once
// A fresh SQLite database file per test, reached through the real SQLite ODBC
// driver, and a link that writes down the notices it receives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/ADODB.h"
#include "data/client/connection.h"
#include "platform/datetime.h"
#include "test_formats.h"
#include "tools/demodb.h"

namespace testutil {

class SqliteDb {
 public:
  SqliteDb() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "storemaint-data-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    path_ = dir_ + "/store.db";
    // An empty file is an empty SQLite database; a connect never creates one.
    std::ofstream(path_, std::ios::binary);
  }
  ~SqliteDb() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }
  std::string connectionString() const {
    return "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=SA;Initial Catalog=ZELPO;"
           "Data Source=sqlite:" + path_;
  }
  // Runs statements on a connection of its own.
  void exec(const std::vector<std::string>& statements) const {
    dbclient::Connection c;
    c.open(connectionString(), false);
    for (const auto& s : statements) c.execute(s);
    c.close();
  }

 private:
  std::string dir_;
  std::string path_;
};


// Writes every notice it gets into a shared log, under its own name.
class RecordingLink : public data::TDataLink {
 public:
  RecordingLink(std::string name, std::vector<std::string>& log, bool visual = true)
      : data::TDataLink(visual), name_(std::move(name)), log_(log) {}

 protected:
  void ActiveChanged() override { log_.push_back(name_ + (Active() ? ":active" : ":inactive")); }
  void DataSetChanged() override { log_.push_back(name_ + ":change"); }
  void DataSetScrolled(int distance) override { log_.push_back(name_ + ":scroll " + std::to_string(distance)); }
  void LayoutChanged() override { log_.push_back(name_ + ":layout"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// Counts the statements the client sends that begin with a given text.
class StatementCounter {
 public:
  StatementCounter(data::TADOConnection& c, std::string prefix) : client_(c.Client()), prefix_(std::move(prefix)) {
    id_ = client_.addStatementListener([this](const std::string& sql) {
      if (sql.rfind(prefix_, 0) == 0) ++count_;
      texts_.push_back(sql);
    });
  }
  ~StatementCounter() { client_.removeStatementListener(id_); }
  int count() const { return count_; }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  dbclient::Connection& client_;
  std::string prefix_;
  int id_ = 0;
  int count_ = 0;
  std::vector<std::string> texts_;
};

// The store schema with a few documents of February 2005: purchase documents
// 100000001 (1 Feb, two items), 100000002 (15 Feb, one item), 100000003
// (28 Feb, no items, null money) and 500000001 (1 Mar); sales transactions
// 20000001 (1 Feb, six items of every code), 20000002 and 20000003.
inline std::vector<std::string> storeFixture() {
  std::vector<std::string> sql = demodb::schemaStatements();
  sql.insert(sql.end(), {
        // ChgNo, StNo, SupplierNo, ChgDate, ChgPrice, ChgDiscamt, PersonNo, InvoiceNo, States, Types,
        // Flags, CheckNum, MTDate, OrderDate, PaidMoney, Notes, Duty
        "insert into Changes values ('100000001','S001','V001','2005-02-01 00:00:00.000',1000,30,'P0001','INV0000001',1,1,0,NULL,NULL,NULL,0,'首筆',50)",
        "insert into Changes values ('100000002','S001','V001','2005-02-15 10:30:00.000',1000,30,'P0001','INV0000002',1,2,0,NULL,NULL,NULL,0,'第二筆',NULL)",
        "insert into Changes values ('100000003','S001','V001','2005-02-28 00:00:00.000',NULL,NULL,'P0001','INV0000003',1,1,0,NULL,NULL,NULL,0,NULL,NULL)",
        "insert into Changes values ('500000001','S001','V002','2005-03-01 00:00:00.000',10,0,'P0001','INV0000004',1,1,0,NULL,NULL,NULL,0,NULL,0)",
        "insert into ChgItem values ('100000001','00000001',10,0,100,1000,NULL)",
        "insert into ChgItem values ('100000001','00000002',1,1,5,5,NULL)",
        "insert into ChgItem values ('100000002','00000003',2,0,500,1000,NULL)",
        // TrNo, StNo, TrDate, TrTime, TrPosNo, PosClerk, ClerkNo, Invoice, VipNo, Type, BusNo, Discount,
        // DisRate, TrAmount, TrAmtT, TrAmtN, TrTax, TrCash, TrCreditCard, TrCreditCardNo, TrGift, TrDebit, TrRepay
        "insert into Transation values ('20000001','S001','2005-02-01 00:00:00.000','2005-02-01 09:15:00.000','01','C0001','C0001','AB000001',NULL,'1',NULL,0,0,100,100,95.24,4.76,100,0,NULL,0,0,0)",
        "insert into Transation values ('20000002','S001','2005-02-01 00:00:00.000','2005-02-01 09:20:00.000','01','C0001','C0001','AB000002',NULL,'2',NULL,0,0,-50,-50,-47.62,-2.38,-50,0,NULL,0,0,0)",
        "insert into Transation values ('20000003','S001','2005-02-02 00:00:00.000','2005-02-02 11:00:00.000','02','C0002','C0002','AB000003',NULL,'7',NULL,0,0,10,10,9.52,0.48,10,0,NULL,0,0,0)",
        "insert into SaleItem values ('20000001','4710000000001','A01','1',50,1,0,0,50,'1','V001',30,'A01')",
        "insert into SaleItem values ('20000001','4710000000002','A01','3',50,1,0,0,50,'1','V001',30,'A02')",
        "insert into SaleItem values ('20000001','4710000000003','A01','4',0,1,0,0,0,'1','V001',0,'A03')",
        "insert into SaleItem values ('20000001','4710000000004','A01','5',0,1,0,0,0,'1','V001',0,'A03')",
        "insert into SaleItem values ('20000001','4710000000005','A01','2',0,1,0,0,0,'1','V001',0,'A03')",
        "insert into SaleItem values ('20000001','4710000000006','A01',NULL,0,1,0,0,0,'1','V001',0,'A03')",
    
  });
  return sql;
}

template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace testutil
