// The archive of 刪除資料: every deleted document is in the archive, every
// column as the store had it, and nothing is deleted without its copy; the
// archive opens as a data source of the program and restores into the store;
// each command leaves one entry in the system log.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "app/DeleteDocuments.h"
#include "data/ConnectionSettings.h"
#include "data/client/connstring.h"
#include "data/client/recordset.h"
#include "marking_fixture.h"
#include "tools/archive.h"

namespace {

using namespace markingtest;
namespace fs = std::filesystem;

// A unix datagram socket of the test's own, standing in for /dev/log.
class LogSocket {
 public:
  explicit LogSocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ::unlink(path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "cannot bind " << path;
  }
  ~LogSocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // The entries that arrived, waiting a little for the first.
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (int wait = 1000;; wait = 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, wait) != 1) return out;
      char buf[8192];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.emplace_back(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

using Row = std::map<std::string, dbclient::Value>;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<Row> rowsOf(const std::string& cs, const std::string& sql) {
  dbclient::Connection c;
  c.open(cs, false);
  const auto rs = c.openRecordset(sql);
  std::vector<Row> out;
  for (long long r = 0; r < rs->recordCount(); ++r) {
    Row row;
    for (std::size_t k = 0; k < rs->columns().size(); ++k)
      row[lower(rs->columns()[k].name)] = rs->value(r, static_cast<int>(k));
    out.push_back(std::move(row));
  }
  return out;
}

// Every column of `expected` has the same value in `actual` (date-times to
// the millisecond, the archive's precision and more than SQL Server's).
void expectSameRows(const std::vector<Row>& expected, const std::vector<Row>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    for (const auto& [column, value] : expected[r]) {
      SCOPED_TRACE("row " + std::to_string(r) + " column " + column);
      const auto found = actual[r].find(column);
      ASSERT_NE(found, actual[r].end());
      const auto* a = std::get_if<dbclient::DateTime>(&value);
      const auto* b = std::get_if<dbclient::DateTime>(&found->second);
      if (a && b)
        EXPECT_LT(std::fabs(a->days - b->days), 0.5 / 86400000.0);
      else
        EXPECT_EQ(value, found->second);
    }
  }
}

// Six documents with texts in Chinese, money that is null, date-times with a
// time of day, and two item rows each (one with its money and date null).
std::vector<std::string> archiveDocuments() {
  std::vector<std::string> sql = demodb::schemaStatements();
  for (int i = 1; i <= 6; ++i) {
    const std::string no = key(i), d = std::to_string(i);
    sql.push_back("insert into Changes values ('" + no + "','S00" + d + "','V001','2005-02-0" + d +
                  " 00:00:00.000'," + (i % 2 ? "NULL" : "1250.75") + ",0,'P0001','INV0000" + d +
                  "',1,2,0,NULL,'2005-02-0" + d + " 13:45:12.000',NULL," + std::to_string(i * 10) +
                  ",'廠商補貨，已點收 " + d + "',5)");
    sql.push_back("insert into ChgItem values ('" + no + "','0000000" + d + "',2,0,50.25,100.5,'2006-01-0" + d +
                  " 00:00:00.000')");
    sql.push_back("insert into ChgItem values ('" + no + "','1000000" + d + "',1,1,NULL,NULL,NULL)");
  }
  return sql;
}

class DeletionArchive : public MarkingCommands {
 protected:
  void SetUp() override {
    MarkingCommands::SetUp();
    std::string tmpl = (fs::temp_directory_path() / "storemaint-archive-XXXXXX").string();
    scratch = mkdtemp(tmpl.data());
    folder = scratch + "/archive";
    fs::create_directory(folder);
    log = std::make_unique<LogSocket>(scratch + "/log");
  }
  void TearDown() override {
    MarkingCommands::TearDown();
    log.reset();
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  void runDeletion(const TDeleteBatching& batching = {}, const std::string& archiveFolder = "") {
    keys = markedDocumentKeys(*window.ChangesGrid, dm.qryChanges, kPurchaseStatements);
    outcome = TDeletionOutcome{};
    error.clear();
    try {
      deleteMarkedDocuments(*window.ChangesGrid, dm.qryChanges, dm.ADOConnection, kPurchaseStatements, keys, {},
                            batching, &outcome,
                            TDeletionKeeping{archiveFolder.empty() ? folder : archiveFolder, log->path()});
    } catch (const std::exception& e) {
      error = e.what();
    }
  }

  // The one archive file in `where` (a folder moved away from the writer
  // keeps its journal beside it).
  std::string archiveIn(const std::string& where) const {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(where))
      if (e.path().extension() == ".db") files.push_back(e.path().string());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : files.front();
  }
  static std::string archiveSource(const std::string& path) { return "Data Source=sqlite:" + path; }

  // Each of the six documents is whole in the store or whole in the archive,
  // never in both; `inArchive` are those in the archive.
  void expectEachDocumentOnce(const std::string& archive, const std::set<int>& inArchive) {
    for (int i = 1; i <= 6; ++i) {
      SCOPED_TRACE(key(i));
      const std::string where = " where ChgNo = '" + key(i) + "'";
      const bool archived = inArchive.count(i) > 0;
      EXPECT_EQ(count("select count(*) from Changes" + where), archived ? 0 : 1);
      EXPECT_EQ(count("select count(*) from ChgItem" + where), archived ? 0 : 2);
      if (archive.empty()) continue;
      EXPECT_EQ(countOf(archiveSource(archive), "select count(*) from Changes" + where), archived ? 1 : 0);
      EXPECT_EQ(countOf(archiveSource(archive), "select count(*) from ChgItem" + where), archived ? 2 : 0);
    }
  }

  // The databases attached to the store's connection besides its own.
  std::vector<std::string> attachedToTheStore() {
    std::vector<std::string> out;
    const auto list = dm.ADOConnection.Client().openRecordset("pragma database_list");
    for (long long r = 0; r < list->recordCount(); ++r) {
      const dbclient::Value name = list->value(r, 1);
      if (const auto* n = std::get_if<std::string>(&name); n && *n != "main" && *n != "temp") out.push_back(*n);
    }
    return out;
  }
  // The files in `where`, by name.
  static std::set<std::string> filesIn(const std::string& where) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(where)) out.insert(e.path().filename().string());
    return out;
  }

  std::string scratch, folder;
  std::unique_ptr<LogSocket> log;
  std::vector<std::string> keys;
  TDeletionOutcome outcome;
  std::string error;
};

const char* const kHeaders = "select * from Changes order by ChgNo";
const char* const kItems = "select * from ChgItem order by ChgNo, ItemNo";

// --- Written, read back, restored: on every kind of server.

class ArchivedDeletion : public DeletionArchive, public ::testing::WithParamInterface<testdb::Kind> {};

TEST_P(ArchivedDeletion, KeepsEveryColumnAndRestoresExactlyWhatWasDeleted) {
  if (!useKind(GetParam(), archiveDocuments(), "archive")) GTEST_SKIP() << testdb::skipReason(GetParam());
  const std::vector<Row> headersBefore = rowsOf(cs, kHeaders), itemsBefore = rowsOf(cs, kItems);
  const std::string marked = "('" + key(2) + "','" + key(3) + "','" + key(5) + "')";
  const std::vector<Row> deletedHeaders = rowsOf(cs, "select * from Changes where ChgNo in " + marked + " order by ChgNo");
  const std::vector<Row> deletedItems =
      rowsOf(cs, "select * from ChgItem where ChgNo in " + marked + " order by ChgNo, ItemNo");
  query(0);
  markDocuments({2, 3, 5});
  runDeletion();
  ASSERT_EQ(error, "");

  // The archive, opened as the program opens a data source, holds the three
  // documents as the store had them.
  const std::string archive = archiveIn(folder);
  EXPECT_TRUE(std::regex_match(fs::path(archive).filename().string(),
                               std::regex("storemaint-20[0-9]{6}-[0-9]{6}-[A-Za-z0-9_-]+\\.db")))
      << archive;
  expectEachDocumentOnce(archive, {2, 3, 5});
  expectSameRows(deletedHeaders, rowsOf(archiveSource(archive), kHeaders));
  expectSameRows(deletedItems, rowsOf(archiveSource(archive), kItems));
  EXPECT_EQ(storearchive::summarize(archive).pages.size(), 1u);

  // One entry in the log, with the counts and the archive, and no password.
  const auto entries = log->entries();
  ASSERT_EQ(entries.size(), 1u);
  const std::string& e = entries[0];
  EXPECT_EQ(e.rfind("<13>", 0), 0u) << e;
  EXPECT_NE(e.find(" storemaint["), std::string::npos) << e;
  for (const std::string& part : {std::string("deletion ended=done "), std::string(" page=Changes "),
                                  std::string(" confirmed=3 documents=3 items=6 "), " first=" + key(2) + " ",
                                  " last=" + key(5) + " ", " archive=" + archive})
    EXPECT_NE(e.find(part), std::string::npos) << part << " in " << e;
  const auto attributes = dbclient::connstr::parse(cs);
  const std::string login = dbclient::connstr::find(attributes, "User ID").value_or("");
  const std::string password = dbclient::connstr::find(attributes, "Password").value_or("");
  EXPECT_NE(e.find(" login=" + login + " "), std::string::npos) << e;
  if (!password.empty()) {
    EXPECT_EQ(e.find(password), std::string::npos) << e;
  }

  // Restored: the store as it was before the deletion.
  dm.ADOConnection.Close();
  dbclient::Connection target;
  target.open(cs, false);
  const storearchive::RestoreResult r = storearchive::restore(archive, target, std::nullopt);
  EXPECT_EQ(r.documents, 3);
  EXPECT_EQ(r.items, 6);
  expectSameRows(headersBefore, rowsOf(cs, kHeaders));
  expectSameRows(itemsBefore, rowsOf(cs, kItems));

  // Again: the documents exist, and nothing is written.
  try {
    storearchive::restore(archive, target, std::nullopt);
    ADD_FAILURE() << "restored twice";
  } catch (const storearchive::RestoreRefused& refused) {
    EXPECT_EQ(refused.numbers(), (std::vector<std::string>{key(2), key(3), key(5)}));
  }
  EXPECT_EQ(count("select count(*) from Changes"), 6);
  EXPECT_EQ(count("select count(*) from ChgItem"), 12);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArchivedDeletion,
                         ::testing::Values(testdb::Kind::SQLite, testdb::Kind::Postgres, testdb::Kind::Tds),
                         [](const auto& info) { return std::string(testdb::name(info.param)); });

// --- An SQLite store writes the copies itself, on its own connection.

struct StoreShape {
  const char* name;
  std::vector<std::string> sql;  // run on the store after the six documents
};

void PrintTo(const StoreShape& shape, std::ostream* os) { *os << shape.name; }

class SqliteStoreShapes : public DeletionArchive, public ::testing::WithParamInterface<StoreShape> {};

// Whatever the store's journal, columns or document numbers: the archive
// holds the deleted documents as the store had them, every column of the
// store's included, is one plain file when the command has ended, and is no
// longer attached to the store's connection.
TEST_P(SqliteStoreShapes, CopiesEveryColumnAndLetsTheFileGo) {
  std::vector<std::string> sql = archiveDocuments();
  sql.insert(sql.end(), GetParam().sql.begin(), GetParam().sql.end());
  useSqlite(sql);
  query(0);
  markDocuments({1, 3, 5});
  const std::vector<std::string> marked = markedDocumentKeys(*window.ChangesGrid, dm.qryChanges, kPurchaseStatements);
  ASSERT_EQ(marked.size(), 3u);
  std::string in;
  for (const std::string& k : marked) in += (in.empty() ? "('" : ",'") + quoteDocumentKey(k) + "'";
  in += ")";
  const std::vector<Row> deletedHeaders = rowsOf(cs, "select * from Changes where ChgNo in " + in + " order by ChgNo");
  const std::vector<Row> deletedItems =
      rowsOf(cs, "select * from ChgItem where ChgNo in " + in + " order by ChgNo, ItemNo");
  ASSERT_EQ(deletedItems.size(), 6u);

  runDeletion();
  ASSERT_EQ(error, "");
  EXPECT_EQ(keys, marked);
  const std::string archive = archiveIn(folder);
  expectSameRows(deletedHeaders, rowsOf(archiveSource(archive), kHeaders));
  expectSameRows(deletedItems, rowsOf(archiveSource(archive), kItems));
  EXPECT_EQ(count("select count(*) from Changes where ChgNo in " + in), 0);
  EXPECT_EQ(count("select count(*) from Changes"), 3);
  EXPECT_EQ(count("select count(*) from ChgItem"), 6);
  EXPECT_EQ(filesIn(folder), std::set<std::string>{fs::path(archive).filename().string()});
  EXPECT_EQ(attachedToTheStore(), std::vector<std::string>{});
  const auto entries = log->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find(" confirmed=3 documents=3 items=6 "), std::string::npos) << entries[0];
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SqliteStoreShapes,
    ::testing::Values(StoreShape{"RollbackJournal", {}}, StoreShape{"WriteAheadLog", {"pragma journal_mode = wal"}},
                      StoreShape{"ColumnsOfItsOwn",
                                 {"alter table Changes add column \"Note \"\"2\"\"\" varchar(20)",
                                  "update Changes set \"Note \"\"2\"\"\" = 'n' || ChgNo",
                                  "alter table ChgItem add column Lot integer", "update ChgItem set Lot = rowid"}},
                      StoreShape{"QuotationMarkInANumber",
                                 {"update ChgItem set ChgNo = '1000''0003' where ChgNo = '100000003'",
                                  "update Changes set ChgNo = '1000''0003' where ChgNo = '100000003'"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One connection, several commands, each ending its own way: the file of
// each goes off the connection, and the next command writes a file of its
// own. A folder moved away while the copy is written, or replaced by another
// of the same name, deletes nothing (the copy reaches the moved file), and
// the error names the folder.
TEST_F(DeletionArchive, EachCommandOnAnSqliteStoreLetsItsFileGo) {
  useSqlite(numberedDocuments(40));
  enum class Folder { Stays, Moved, Replaced };
  struct Step {
    const char* name;
    Folder folderDuringCopy;
    long long stopAfter;  // 0: no stop
    long long deleted;
  };
  const Step steps[] = {
      {"stopped", Folder::Stays, 10, 10},
      {"folder moved while copying", Folder::Moved, 0, 0},
      {"folder replaced while copying", Folder::Replaced, 0, 0},
      {"done", Folder::Stays, 0, 30},
  };
  std::string previous;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::string where = scratch + "/" + step.name;
    fs::create_directory(where);
    query(0);
    window.sbAll->click();
    keys = markedDocumentKeys(*window.ChangesGrid, dm.qryChanges, kPurchaseStatements);
    const long long before = count("select count(*) from Changes");
    int listener = -1, copyStatements = 0;
    // The folder goes once the copy has begun writing: before its second
    // statement.
    if (step.folderDuringCopy != Folder::Stays)
      listener = dm.ADOConnection.Client().addStatementListener([&](const std::string& sql) {
        if (sql.rfind("insert into", 0) != 0 || ++copyStatements != 2) return;
        fs::rename(where, where + "-moved");
        if (step.folderDuringCopy == Folder::Replaced) fs::create_directory(where);
      });
    error.clear();
    outcome = TDeletionOutcome{};
    try {
      deleteMarkedDocuments(
          *window.ChangesGrid, dm.qryChanges, dm.ADOConnection, kPurchaseStatements, keys,
          [&](long long done, long long) { return step.stopAfter > 0 && done >= step.stopAfter; },
          TDeleteBatching{10, std::chrono::hours(1)}, &outcome, TDeletionKeeping{where, log->path()});
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (listener >= 0) dm.ADOConnection.Client().removeStatementListener(listener);
    EXPECT_EQ(attachedToTheStore(), std::vector<std::string>{});
    EXPECT_EQ(count("select count(*) from Changes"), before - step.deleted);
    EXPECT_EQ(count("select count(*) from ChgItem"), before - step.deleted);
    if (step.folderDuringCopy != Folder::Stays) {
      EXPECT_NE(error.find("無法將要刪除的資料備份到資料夾 " + where + " ("), std::string::npos) << error;
      EXPECT_EQ(outcome.deleted, 0);
    } else {
      EXPECT_EQ(error, "");
      const std::string archive = archiveIn(where);
      EXPECT_NE(archive, previous);
      previous = archive;
      EXPECT_EQ(countOf(archiveSource(archive), "select count(*) from Changes"), step.deleted);
      EXPECT_EQ(countOf(archiveSource(archive), "select count(*) from ChgItem"), step.deleted);
      EXPECT_EQ(countOf(archiveSource(archive), "select min(ChgNo) from Changes"),
                std::stoll(keys.front()));
    }
    window.sbCancel->click();
  }
}

// The store refuses a document after the copy of all six is on the disk: the
// documents before it are deleted and stay in the archive, the others are
// taken out of it again, the log counts the deleted documents' item rows,
// and the error is the store's.
TEST_F(DeletionArchive, AnSqliteStoreThatRefusesADocumentKeepsJustTheDeletedOnesInTheArchive) {
  std::vector<std::string> sql = archiveDocuments();
  sql.push_back("create trigger keep_four before delete on Changes when old.ChgNo = '" + key(4) +
                "' begin select raise(abort, 'document four is kept'); end");
  useSqlite(sql);
  query(0);
  markDocuments({1, 2, 3, 4, 5, 6});
  runDeletion(TDeleteBatching{2, std::chrono::hours(1)});
  EXPECT_NE(error.find("document four is kept"), std::string::npos) << error;
  EXPECT_EQ(error.find("無法將要刪除的資料備份"), std::string::npos) << error;
  EXPECT_EQ(outcome.deleted, 3);
  expectEachDocumentOnce(archiveIn(folder), {1, 2, 3});
  EXPECT_EQ(attachedToTheStore(), std::vector<std::string>{});
  const auto entries = log->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find(" confirmed=6 documents=3 items=6 first=" + key(1) + " last=" + key(3) + " "),
            std::string::npos)
      << entries[0];
}

// The program's own window lists the archive through Host=sqlite:ARCHIVE.
TEST_F(DeletionArchive, OpensAsTheProgramsDataSource) {
  useSqlite(archiveDocuments());
  query(0);
  markDocuments({1, 4, 6});
  runDeletion();
  ASSERT_EQ(error, "");
  const std::string archive = archiveIn(folder);
  std::ofstream(scratch + "/Database.ini") << "[Database]\nLogin=SA\nPassword=\nDatabaseName=\nHost=sqlite:" << archive
                                           << "\n";
  const data::ConnectionSettings settings =
      data::readConnectionSettings(scratch + "/Database.ini", data::ConnectionDefaults{});
  dm.ADOConnection.Close();
  dm.ADOConnection.SetConnectionString(data::buildConnectionString(settings));
  query(0);
  EXPECT_EQ(listed(), (std::vector<std::string>{key(1), key(4), key(6)}));
  dm.qryChanges.First();
  EXPECT_EQ(dm.qryChanges.FieldByName("Notes").AsString(), "廠商補貨，已點收 1");
  EXPECT_EQ(dm.qryChgItem.RecordCount(), 2);
}

// 刪除資料 as the user runs it takes the folder from the defaults file; when
// the folder cannot take the copy, the error box says how many documents were
// deleted (none) and names the folder.
TEST_F(DeletionArchive, TheCommandTakesTheFolderFromTheDefaultsFile) {
  useSqlite(archiveDocuments());
  const struct {
    const char* name;
    std::string folder;
    std::set<int> deleted;
  } cases[] = {
      {"folder missing", scratch + "/gone", {}},
      {"folder there", folder, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.defaults = scratch + "/storemaint-defaults.ini";
    std::ofstream(window.defaults) << "[Database]\nLogin=SA\n[Archive]\nFolder=" << c.folder << "\n";
    query(0);
    window.sbCancel->click();
    markDocuments({1, 2});
    const auto boxes = clickAnswering(window.sbDelete, QStringLiteral("OK"));
    expectEachDocumentOnce(c.deleted.empty() ? "" : archiveIn(folder), c.deleted);
    if (c.deleted.empty()) {
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_TRUE(boxes[1].text.startsWith(QString::fromStdString("已刪除 0 筆，其餘 2 筆未刪除\n無法將要刪除的資料備份到資料夾 " +
                                                                  c.folder + " (")))
          << boxes[1].text.toStdString();
    } else {
      EXPECT_EQ(boxes.size(), 1u);
    }
  }
}

// Without a folder: no file anywhere, and the log counts the item rows from
// the deletion's own statements where their outcomes are their own (SQLite,
// PostgreSQL). In a batch sent to SQL Server a store's trigger without SET
// NOCOUNT ON tells counts of its own, which the driver gives in place of the
// statement's (here a trigger logging each item twice): the log says the
// item rows were not counted rather than a wrong number.
class UnarchivedDeletion : public DeletionArchive, public ::testing::WithParamInterface<testdb::Kind> {};

TEST_P(UnarchivedDeletion, KeepsNoCopyButLogsTheItemRowsWhereTheyAreKnown) {
  if (!useKind(GetParam(), archiveDocuments(), "unarchived")) GTEST_SKIP() << testdb::skipReason(GetParam());
  if (GetParam() == testdb::Kind::Tds) {
    testdb::execInTdsSchema(
        {"create table ChgLog (ChgNo varchar(9))",
         "create function chgitem_logged() returns trigger language plpgsql as $$ declare n int; begin "
         "insert into ChgLog select ChgNo from old_rows union all select ChgNo from old_rows; "
         "get diagnostics n = row_count; raise notice 'tds row count %', n; return null; end $$",
         "create trigger chgitem_logged after delete on ChgItem referencing old table as old_rows "
         "for each statement execute function chgitem_logged()"});
  }
  query(0);
  markDocuments({1, 2, 4});
  keys = markedDocumentKeys(*window.ChangesGrid, dm.qryChanges, kPurchaseStatements);
  TDeleteBatching twoAtATime;
  twoAtATime.maxDocuments = 2;
  deleteMarkedDocuments(*window.ChangesGrid, dm.qryChanges, dm.ADOConnection, kPurchaseStatements, keys, {},
                        twoAtATime, nullptr, TDeletionKeeping{"", log->path()});
  EXPECT_TRUE(fs::is_empty(folder));
  expectEachDocumentOnce("", {1, 2, 4});
  const auto entries = log->entries();
  ASSERT_EQ(entries.size(), 1u);
  const std::string items = GetParam() == testdb::Kind::Tds ? "-" : "6";
  EXPECT_NE(entries[0].find(" documents=3 items=" + items + " first=" + key(1) + " last=" + key(4) + " archive=-"),
            std::string::npos)
      << entries[0];
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnarchivedDeletion,
                         ::testing::Values(testdb::Kind::SQLite, testdb::Kind::Postgres, testdb::Kind::Tds),
                         [](const auto& info) { return std::string(testdb::name(info.param)); });

// --- Faults: nothing deleted without its copy, and the error names the folder.

TEST_F(DeletionArchive, AFolderThatCannotTakeTheArchiveDeletesNothing) {
  struct Case {
    const char* name;
    std::string folder;
  };
  useSqlite(archiveDocuments());
  std::ofstream(scratch + "/plain-file") << "x";
  for (const Case& c : {Case{"missing", scratch + "/no-such-folder"}, Case{"a file", scratch + "/plain-file"}}) {
    SCOPED_TRACE(c.name);
    query(0);
    markDocuments({1, 2, 3});
    runDeletion({}, c.folder);
    EXPECT_NE(error.find("無法將要刪除的資料備份到資料夾 " + c.folder + " ("), std::string::npos) << error;
    EXPECT_NE(error.find("未刪除"), std::string::npos) << error;
    EXPECT_EQ(deletionOutcomeLine(outcome), QStringLiteral("已刪除 0 筆，其餘 3 筆未刪除"));
    expectEachDocumentOnce("", {});
    EXPECT_TRUE(deletes().empty());
    const auto entries = log->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("]: deletion ended=failed error="), std::string::npos) << entries[0];
    window.sbCancel->click();
  }
}

// The folder is moved away while the documents of the first copy are
// deleted: a copy written after that is not where anyone would find it, so
// its documents are not deleted. (The copies run thousands of documents
// ahead of the deletion, so there are more documents than one copy takes;
// a copy that reached the moved file stays there, beside the store's rows.)
TEST_F(DeletionArchive, AFolderThatVanishesStopsTheNextCopysDocuments) {
  const long long documents = 12000;
  useSqlite(numberedDocuments(static_cast<int>(documents)));
  query(0);
  window.sbAll->click();
  const int listener = dm.ADOConnection.Client().addStatementListener([&](const std::string& sql) {
    if (sql.rfind("delete from Changes where ChgNo ='" + key(2), 0) == 0) fs::rename(folder, scratch + "/moved");
  });
  runDeletion(TDeleteBatching{100, std::chrono::hours(1)});
  dm.ADOConnection.Client().removeStatementListener(listener);
  EXPECT_NE(error.find("無法將要刪除的資料備份到資料夾 " + folder), std::string::npos) << error;
  const long long deleted = outcome.deleted;
  EXPECT_GE(deleted, 2);
  EXPECT_LT(deleted, documents);
  EXPECT_EQ(outcome.notDeleted, documents - deleted);
  const std::string moved = archiveSource(archiveIn(scratch + "/moved"));
  const std::string last = std::to_string(100000000 + deleted);
  EXPECT_EQ(countOf(moved, "select count(*) from Changes where ChgNo <= '" + last + "'"), deleted);
  EXPECT_EQ(countOf(moved, "select count(*) from ChgItem where ChgNo <= '" + last + "'"), deleted);
  // The copy on its way when the folder went may have reached the moved file
  // and can no longer be taken out of it: those documents are in both places.
  EXPECT_GE(countOf(moved, "select count(*) from Changes"), deleted);
  EXPECT_EQ(count("select count(*) from Changes where ChgNo > '" + last + "'"), documents - deleted);
  EXPECT_EQ(count("select count(*) from Changes"), documents - deleted);
  EXPECT_EQ(count("select count(*) from ChgItem"), documents - deleted);
  EXPECT_EQ(static_cast<long long>(markedKeys().size()), documents - deleted);
}

// Stopped by the user: the archive holds the documents deleted, not those
// copied ahead and left in the store.
TEST_F(DeletionArchive, AStopLeavesInTheArchiveJustTheDeletedDocuments) {
  useSqlite(numberedDocuments(300));
  query(0);
  window.sbAll->click();
  keys = markedDocumentKeys(*window.ChangesGrid, dm.qryChanges, kPurchaseStatements);
  deleteMarkedDocuments(*window.ChangesGrid, dm.qryChanges, dm.ADOConnection, kPurchaseStatements, keys,
                        [](long long done, long long) { return done >= 100; }, TDeleteBatching{50, std::chrono::hours(1)},
                        nullptr, TDeletionKeeping{folder, log->path()});
  EXPECT_EQ(count("select count(*) from Changes"), 200);
  const std::string archive = archiveSource(archiveIn(folder));
  EXPECT_EQ(countOf(archive, "select count(*) from Changes"), 100);
  EXPECT_EQ(countOf(archive, "select max(ChgNo) from Changes"), 100000100);
  EXPECT_EQ(countOf(archive, "select count(*) from ChgItem"), 100);
  const auto entries = log->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("deletion ended=stopped "), std::string::npos) << entries[0];
  EXPECT_NE(entries[0].find(" confirmed=300 documents=100 items=100 first=" + key(1) + " last=" + key(100) + " "),
            std::string::npos)
      << entries[0];
}

// The program is killed while it deletes: every document is still in the
// store or already in the archive (those copied ahead and not yet deleted
// are in both).
TEST_F(DeletionArchive, AKilledProgramLeavesNoDocumentInNeitherPlace) {
  useSqlite(archiveDocuments());
  query(0);
  markDocuments({1, 2, 3, 4, 5, 6});
  keys = markedDocumentKeys(*window.ChangesGrid, dm.qryChanges, kPurchaseStatements);
  const pid_t child = ::fork();
  if (child == 0) {
    dm.ADOConnection.Client().addStatementListener([](const std::string& sql) {
      if (sql.rfind("delete from Changes where ChgNo ='" + key(5), 0) == 0) ::raise(SIGKILL);
    });
    deleteMarkedDocuments(*window.ChangesGrid, dm.qryChanges, dm.ADOConnection, kPurchaseStatements, keys, {},
                          TDeleteBatching{2, std::chrono::hours(1)}, nullptr, TDeletionKeeping{folder, log->path()});
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::string archive = archiveSource(archiveIn(folder));
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(key(i));
    const std::string where = " where ChgNo = '" + key(i) + "'";
    const long long storeHeader = count("select count(*) from Changes" + where);
    const long long storeItems = count("select count(*) from ChgItem" + where);
    const long long archiveHeader = countOf(archive, "select count(*) from Changes" + where);
    const long long archiveItems = countOf(archive, "select count(*) from ChgItem" + where);
    EXPECT_EQ(storeHeader * 2, storeItems);
    EXPECT_EQ(archiveHeader * 2, archiveItems);
    EXPECT_EQ(storeHeader, i <= 4 ? 0 : 1);
    EXPECT_EQ(archiveHeader, 1);
  }
}

// The disk is full (for the archive: past the size a file of this process
// may reach): the copy fails, nothing is deleted, and the error names the
// folder. In a process of its own, which the limit would hamper otherwise.
TEST_F(DeletionArchive, AFullDiskDeletesNothing) {
  std::vector<std::string> sql = archiveDocuments();
  // Notes long enough that the first copy outgrows the limit.
  sql.push_back("update Changes set Notes = Notes || replace(hex(zeroblob(20000)), '00', '備')");
  useSqlite(sql);
  query(0);
  markDocuments({1, 2, 3, 4, 5, 6});
  keys = markedDocumentKeys(*window.ChangesGrid, dm.qryChanges, kPurchaseStatements);
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The store is only read before the copy; its file may be larger.
    const rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    runDeletion(TDeleteBatching{2, std::chrono::hours(1)});
    std::ofstream(scratch + "/child") << error << "\n" << outcome.deleted << " " << outcome.notDeleted << "\n";
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(scratch + "/child");
  std::string childError, counts;
  std::getline(in, childError);
  std::getline(in, counts);
  EXPECT_NE(childError.find("無法將要刪除的資料備份到資料夾 " + folder + " ("), std::string::npos) << childError;
  EXPECT_EQ(counts, "0 6");
  expectEachDocumentOnce("", {});
}

// The connection is lost in the third batch: the two batches before are
// deleted and archived, the rest are whole in the store and not in the
// archive.
class ArchiveLostConnection : public DeletionArchive, public ::testing::WithParamInterface<testdb::Kind> {};

TEST_P(ArchiveLostConnection, LeavesEachDocumentInOnePlace) {
  if (!useKind(GetParam(), archiveDocuments(), "archivelost")) GTEST_SKIP() << testdb::skipReason(GetParam());
  query(0);
  const std::string session = std::to_string(
      std::get<std::int64_t>(dm.ADOConnection.Client().openRecordset("select pg_backend_pid()")->value(0, 0)));
  markDocuments({1, 2, 3, 4, 5, 6});
  const int listener = dm.ADOConnection.Client().addStatementListener([&](const std::string& sql) {
    if (sql.find("delete from ChgItem where ChgNo ='" + key(5)) == std::string::npos) return;
    dbclient::Connection killer;
    killer.open(cs, false);
    killer.execute("select pg_terminate_backend(" + session + ")");
  });
  runDeletion(TDeleteBatching{2, std::chrono::hours(1)});
  dm.ADOConnection.Client().removeStatementListener(listener);
  EXPECT_NE(error, "");
  EXPECT_EQ(outcome.deleted, 4);
  EXPECT_EQ(outcome.uncertain, 0);
  expectEachDocumentOnce(archiveIn(folder), {1, 2, 3, 4});
  const auto entries = log->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("ended=failed"), std::string::npos) << entries[0];
  EXPECT_NE(entries[0].find(" documents=4 items=8 first=" + key(1) + " last=" + key(4)), std::string::npos)
      << entries[0];
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArchiveLostConnection, ::testing::Values(testdb::Kind::Postgres, testdb::Kind::Tds),
                         [](const auto& info) { return std::string(testdb::name(info.param)); });

}  // namespace
