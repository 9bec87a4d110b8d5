#pragma once
// The main window over a real database for the tests of the marking and
// deletion commands: the commands clicked as a user clicks them, the
// confirmation box and the error box answered from inside their modal loops,
// and the statements observed as the database client sends them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Main.h"
#include "app/SpeedButton.h"
#include "data/Dms.h"
#include "data/fixture.h"
#include "grid/Wwdbgrid.h"
#include "grid/model_fixture.h"
#include "helpers.h"
#include "testdb.h"
#include "tools/demodb.h"

namespace markingtest {

struct ShownBox {
  QString title, text, defaultButton;
  QMessageBox::Icon icon;
};

// Clicks `button` and answers every message box that opens meanwhile: the
// confirmation box with `answer` ("OK", "Cancel" or "Esc"), any other box with
// its OK button. Returns the boxes in the order they opened.
inline std::vector<ShownBox> clickAnswering(QAbstractButton* button, const QString& answer) {
  auto shown = std::make_shared<std::vector<ShownBox>>();
  auto seen = std::make_shared<std::set<QMessageBox*>>();
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [shown, seen, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || seen->count(box)) return;
    seen->insert(box);
    shown->push_back({box->windowTitle(), box->text(),
                      box->defaultButton() ? box->defaultButton()->text() : QString(), box->icon()});
    if (box->windowTitle() != QLatin1String("Confirm")) {
      box->buttons().front()->click();
    } else if (answer == QLatin1String("Esc")) {
      QTest::keyClick(box, Qt::Key_Escape);
    } else if (answer == QLatin1String("Enter")) {
      QTest::keyClick(box, Qt::Key_Return);
    } else {
      for (QAbstractButton* b : box->buttons())
        if (b->text() == answer) b->click();
    }
  });
  timer.start(10);
  button->click();
  return *shown;
}

inline long long countOf(const std::string& cs, const std::string& sql) {
  dbclient::Connection c;
  c.open(cs, false);
  const dbclient::Value v = c.openRecordset(sql)->value(0, 0);
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return static_cast<long long>(*d);
  return std::stoll(std::get<std::string>(v));
}

// The statements of a text sent to the server: the deletion sends a batch's
// statements joined by ";" (each ends with its line end, and no key of
// these tests holds one).
inline std::vector<std::string> statementsIn(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n;", from)) != std::string::npos; from = at + 3)
    out.push_back(text.substr(from, at + 2 - from));
  out.push_back(text.substr(from));
  return out;
}

class MarkingCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::useTestFormats();
    window.bindDataModule(dm);
    window.show();
    QCoreApplication::processEvents();
  }
  void TearDown() override { dm.ADOConnection.Close(); }

  void useDatabase(const std::string& connectionString, const std::vector<std::string>& sql) {
    cs = connectionString;
    dbclient::Connection setup;
    setup.open(cs, false);
    for (std::string s : sql) {
      if (auto at = s.find("nvarchar("); at != std::string::npos && cs.find("sqlite:") == std::string::npos)
        s.erase(at, 1);
      setup.execute(testdb::fixtureStatement(cs, s));
    }
    setup.close();
    dm.ADOConnection.SetConnectionString(cs);
    statements = std::make_unique<testutil::StatementCounter>(dm.ADOConnection, "delete");
  }
  void useSqlite(const std::vector<std::string>& sql) { useDatabase(db.connectionString(), sql); }

  // Sets up the kind's database; false (for the test to skip) without it.
  bool useKind(testdb::Kind kind, const std::vector<std::string>& sql, const std::string& label) {
    if (kind == testdb::Kind::SQLite) {
      useSqlite(sql);
      return true;
    }
    if (!testdb::available(kind)) return false;
    useDatabase(testdb::freshDatabase(kind, label), sql);
    return true;
  }

  // What the query command does: the page's lists opened over the whole of 2005.
  void query(int page) {
    window.setActivePageIndex(page);
    data::TADOQuery& master = page == 0 ? dm.qryChanges : dm.qryTransM;
    data::TADOQuery& detail = page == 0 ? dm.qryChgItem : dm.qryTransD;
    detail.Close();
    master.Close();
    master.Parameters().ParamByName("bgn_no").setAsString(page == 0 ? "000000000" : "00000000");
    master.Parameters().ParamByName("end_no").setAsString(page == 0 ? "999999999" : "99999999");
    master.Parameters().ParamByName("bgn_date").setAsString("2005/1/1");
    master.Parameters().ParamByName("end_date").setAsString("2005/12/31");
    master.Open();
    detail.Open();
    window.setCommandStates(TCommandStates{false, true, true, true, true, true, true});
  }
  void markDocuments(std::initializer_list<int> recNos) {
    for (int n : recNos) {
      dm.qryChanges.First();
      dm.qryChanges.MoveBy(n - 1);
      window.sbSelect->click();
    }
  }
  // The delete statements the server received, in order, those of a batch
  // sent together one by one.
  std::vector<std::string> deletes() const {
    std::vector<std::string> out;
    for (const auto& t : statements->texts())
      if (t.rfind("delete", 0) == 0)
        for (std::string& s : statementsIn(t)) out.push_back(std::move(s));
    return out;
  }
  int opensOf(const std::string& prefix) const {
    return static_cast<int>(std::count_if(statements->texts().begin(), statements->texts().end(),
                                          [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    dm.qryChanges.DisableControls();
    for (dm.qryChanges.First(); !dm.qryChanges.Eof(); dm.qryChanges.Next())
      out.push_back(dm.qryChanges.FieldByName("ChgNo").AsString());
    dm.qryChanges.EnableControls();
    dm.qryChanges.First();
    return out;
  }
  long long count(const std::string& sql) const { return countOf(cs, sql); }
  // The document numbers of the marked records of the purchase list.
  std::set<std::string> markedKeys() {
    std::set<std::string> out;
    dm.qryChanges.DisableControls();
    for (dm.qryChanges.First(); !dm.qryChanges.Eof(); dm.qryChanges.Next())
      if (window.ChangesGrid->IsRecordSelected()) out.insert(dm.qryChanges.FieldByName("ChgNo").AsString());
    dm.qryChanges.EnableControls();
    dm.qryChanges.First();
    return out;
  }

  LogoBoxWatcher watcher;
  testutil::SqliteDb db;
  std::string cs;
  data::TDm dm;
  TestWindow window;
  std::unique_ptr<testutil::StatementCounter> statements;
};

inline std::string stmt(const char* prefix, const std::string& key) { return prefix + key + "' \r\n"; }

// The number of test document n.
inline std::string key(int n) { return std::to_string(100000000 + n); }

// Statements of the documents numbered `nos`, items then header of each.
inline std::vector<std::string> statementsOf(std::initializer_list<int> nos) {
  std::vector<std::string> out;
  for (int n : nos) {
    out.push_back(stmt("delete from ChgItem where ChgNo ='", key(n)));
    out.push_back(stmt("delete from Changes where ChgNo ='", key(n)));
  }
  return out;
}

// Ten documents with two item rows each, so that a document left half
// deleted shows.
inline std::vector<std::string> tenDocumentsWithTwoItems() {
  std::vector<std::string> sql = gridtest::tenDocuments();
  for (int i = 1; i <= 10; ++i)
    sql.push_back("insert into ChgItem values ('" + key(i) + "','00000009',2,0,50,100,NULL)");
  return sql;
}

// `count` documents numbered 100000001 up, one item row each, made by the
// database itself.
inline std::vector<std::string> numberedDocuments(int count) {
  std::vector<std::string> sql = demodb::schemaStatements();
  const std::string numbers =
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < " + std::to_string(count) + ") ";
  sql.push_back(numbers +
                "insert into Changes select 100000000 + i,'S001','V001','2005-02-01 00:00:00.000',100,0,'P0001','INV',"
                "1,1,0,NULL,NULL,NULL,0,NULL,5 from n");
  sql.push_back(numbers + "insert into ChgItem select 100000000 + i,'00000001',1,0,100,100,NULL from n");
  return sql;
}

}  // namespace markingtest
