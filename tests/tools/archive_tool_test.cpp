// storemaint-archive, run as the real program over an archive of sales
// transactions taken from a demo database: its listing, a restore of a range
// and of the rest, the refusal when documents exist again, and its exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "data/client/connection.h"
#include "data/client/recordset.h"
#include "platform/datetime.h"
#include "platform/system.h"
#include "tools/archive.h"
#include "tools/demodb.h"

namespace fs = std::filesystem;

namespace {

// status stays -1 unless the tool exits normally, so a crash can never match an expected exit
// code.
struct Ran {
  int status = -1;
  std::string out;  // stdout and stderr
};

Ran run(const std::string& args) {
  // The tool's path is single-quoted for the shell, while args are spliced in raw, so callers
  // quote their own paths. 2>&1 folds error messages into the captured text, and </dev/null stops
  // the tool from waiting on input.
  const std::string cmd = "'" + platform::executableDir() + "storemaint-archive' " + args + " 2>&1 </dev/null";
  Ran r;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), p)) r.out += buf.data();
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class ArchiveTool : public ::testing::Test {
 protected:
  // Eight sales documents are built, numbered from 10000001. Documents 3 to 6 are archived and
  // deleted, so four remain in the store; ExitCodes relies on that count.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "archive_tool_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    store = dir + "/store.db";
    demodb::DemoSizes sizes;
    sizes.purchaseDocs = 3;
    sizes.salesDocs = 8;
    demodb::build(store, sizes, 7);
    cs = "Data Source=sqlite:" + store;
    fs::create_directory(dir + "/archive");
    // Transactions 3 to 6 copied into an archive, then deleted from the store.
    {
      dbclient::Connection c;
      c.open(cs, false);
      // The numbers are compared as text, which follows numeric order here only because every TrNo
      // has the same width of eight.
      const std::string in = " where TrNo between '10000003' and '10000006'";
      const auto headers = c.openRecordset("select * from Transation" + in);
      const auto items = c.openRecordset("select * from SaleItem" + in);
      movedItems = items->recordCount();
      storearchive::ArchiveWriter writer(dir + "/archive",
                                         {"(local)", "ZELPO", "SA", "Transation", platform::encodeDateTime({2026, 12, 13, 18, 30, 5})});
      // Both record sets are read and written into the archive before the deletes below run, so
      // the archive holds the rows that the store no longer has.
      writer.write(storearchive::kSalesTables, *headers, *items);
      archive = writer.path();
      c.execute("delete from SaleItem" + in);
      c.execute("delete from Transation" + in);
    }
    // The tool's --ini option reads this file. Host carries the same sqlite: path form as the
    // connection string above.
    std::ofstream(dir + "/Database.ini") << "[Database]\nHost=sqlite:" << store << "\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  long long count(const std::string& sql) {
    dbclient::Connection c;
    c.open(cs, false);
    // The count comes back as a variant, and std::get requires it to hold std::int64_t; any other
    // type throws std::bad_variant_access.
    return std::get<std::int64_t>(c.openRecordset(sql)->value(0, 0));
  }

  std::string dir, store, cs, archive;
  long long movedItems = 0;
};

// The listing reports four archived documents. Restoring 10000004-10000005 brings the store from 4
// to 6 documents. A full restore then clashes with those two numbers, exits with 5, names them,
// and writes nothing. Restoring 3 and 6 one at a time brings the total to 8, and the items back to
// the baseline plus movedItems.
TEST_F(ArchiveTool, ListsRestoresARangeThenTheRestAndRefusesAgain) {
  EXPECT_EQ(fs::path(archive).filename().string(), "storemaint-20261213-183005-ZELPO.db");
  const Ran listed = run("list '" + archive + "'");
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_NE(listed.out.find("伺服器 (local)，資料庫 ZELPO，登入 SA"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Transation: 單據 4 筆，明細 " + std::to_string(movedItems) +
                            " 筆，單號 10000003 至 10000006，日期 "),
            std::string::npos)
      << listed.out;

  const std::string ini = " --ini '" + dir + "/Database.ini'";
  // Baseline taken after SetUp's deletes. Once everything is restored, SaleItem must hold this
  // count plus the archived items.
  const long long items = count("select count(*) from SaleItem");
  Ran r = run("restore '" + archive + "'" + ini + " --numbers 10000004-10000005");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("已放回單據 2 筆"), std::string::npos) << r.out;
  EXPECT_EQ(count("select count(*) from Transation"), 6);
  EXPECT_EQ(count("select count(*) from Transation where TrNo in ('10000004','10000005')"), 2);

  // The whole archive now meets 10000004 and 10000005: refused, nothing written.
  const long long restoredItems = count("select count(*) from SaleItem");
  r = run("restore '" + archive + "'" + ini);
  EXPECT_EQ(r.status, 5) << r.out;
  EXPECT_NE(r.out.find("10000004, 10000005"), std::string::npos) << r.out;
  EXPECT_EQ(count("select count(*) from Transation"), 6);
  EXPECT_EQ(count("select count(*) from SaleItem"), restoredItems);

  r = run("restore '" + archive + "'" + ini + " --numbers 10000003-10000003");
  EXPECT_EQ(r.status, 0) << r.out;
  r = run("restore '" + archive + "'" + ini + " --numbers 10000006-10000006");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count("select count(*) from Transation"), 8);
  EXPECT_EQ(count("select count(*) from SaleItem"), items + movedItems);
}

// The cases show the exit code scheme: 0 for help, 2 for command-line errors, 3 when the archive
// cannot be read, and 4 when the store cannot be reached. Each case must also print its expected
// text.
TEST_F(ArchiveTool, ExitCodes) {
  std::ofstream(dir + "/not-an-archive.db") << "plain text";
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* says;
  };
  const std::string ini = " --ini '" + dir + "/Database.ini'";
  // The Host here points at a database file that does not exist, which gives the connection
  // failure and exit code 4.
  std::ofstream(dir + "/Elsewhere.ini") << "[Database]\nHost=sqlite:" << dir << "/missing.db\n";
  const Case cases[] = {
      {"help", "--help", 0, "結束代碼:"},
      {"no command", "", 2, "未指定命令"},
      {"unknown command", "show '" + archive + "'", 2, "不明的命令 'show'"},
      {"unknown option", "list '" + archive + "' --all", 2, "不明的選項 '--all'"},
      {"restore without ini", "restore '" + archive + "'", 2, "restore 需要 --ini"},
      {"range without a dash", "restore '" + archive + "'" + ini + " --numbers 10000003", 2, "FIRST-LAST"},
      {"not an archive", "list '" + dir + "/not-an-archive.db'", 3, "not-an-archive.db"},
      {"no archive there", "restore '" + dir + "/none.db'" + ini, 3, "none.db"},
      {"store not there", "restore '" + archive + "' --ini '" + dir + "/Elsewhere.ini'", 4, "無法連線資料庫"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  // None of the failing runs changed the store: it still holds the four documents left after SetUp
  // (8 built minus 4 archived).
  EXPECT_EQ(count("select count(*) from Transation"), 4);
}

}  // namespace
