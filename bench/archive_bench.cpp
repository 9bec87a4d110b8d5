// 刪除資料 of 10,000 sales transactions (every one of a demo database's,
// about 55,000 item rows) on SQLite, with and without the archive of deleted
// documents, side by side in the same run: both sides delete from a copy of
// the same database file in the temporary folder (on the disk), and the
// archive goes to a folder beside it, so that both pay for their syncs.
// Runs alternate between the sides; the summary gives the mean of each and
// their ratio (the aim: at most 1.5).
//
// With the PostgreSQL test server running (STOREMAINT_PG_PORT, see
// scripts/pg-test-server.sh) the same goes for a PostgreSQL store: a schema
// of this run's own, filled afresh before every run from a template schema
// (one to ten items a transaction), through a data source of this process.
//
//   build/bin/archive_bench [--documents=N] [--benchmark_repetitions=...]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/DeleteDocuments.h"
#include "app/MainGrids.h"
#include "data/Dms.h"
#include "data/client/connection.h"
#include "grid/Wwdbgrid.h"
#include "platform/datetime.h"
#include "support/measure.h"
#include "support/salesrange.h"
#include "support/scratch.h"
#include "tools/demodb.h"

namespace fs = std::filesystem;

namespace {

int gDocuments = 10000;

const fs::path& folder() { return bench::scratchFolder("archivebench"); }

const std::string& templateDb() {
  static const std::string path = [] {
    const std::string p = (folder() / "template.db").string();
    demodb::DemoSizes sizes;
    sizes.purchaseDocs = 0;
    sizes.salesDocs = gDocuments;
    demodb::build(p, sizes, 1, true);
    return p;
  }();
  return path;
}

// The schemas of this run on the PostgreSQL test server: the template and
// the one deleted from.
std::string pgTemplate() { return "archbench_" + std::to_string(::getpid()) + "_t"; }
std::string pgWork() { return "archbench_" + std::to_string(::getpid()) + "_w"; }
bool gPostgres = false;

std::string pgConnectionString() {
  return "Provider=MSDASQL.1;Password=;User ID=postgres;Initial Catalog=storemaint;Data Source=dsn:storemaint_archbench";
}

void pgRun(const std::vector<std::string>& sql) {
  dbclient::Connection c;
  c.open(pgConnectionString(), false);
  for (const std::string& s : sql) c.execute(s);
}

// The store's tables in `schema`, with the program's indexes.
std::vector<std::string> pgTables(const std::string& schema) {
  std::vector<std::string> sql = {"drop schema if exists " + schema + " cascade", "create schema " + schema,
                                  "set search_path to " + schema};
  for (std::string s : demodb::tableStatements()) {
    if (auto at = s.find("nvarchar("); at != std::string::npos) s.erase(at, 1);
    sql.push_back(s);
  }
  for (const std::string& s : demodb::indexStatements()) sql.push_back(s);
  return sql;
}

// A data source of this process whose sessions work in the work schema; the
// template filled with gDocuments transactions, every column of them.
void usePostgresWhenThere() {
  const char* port = std::getenv("STOREMAINT_PG_PORT");
  if (!port || !*port) return;
  const fs::path ini = folder() / "odbc.ini";
  std::FILE* out = std::fopen(ini.c_str(), "w");
  std::fprintf(out,
               "[storemaint_archbench]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=%s\nBoolsAsChar=0\n"
               "ConnSettings=SET search_path TO %s\n",
               port, pgWork().c_str());
  std::fclose(out);
  setenv("ODBCINI", ini.c_str(), 1);
  std::vector<std::string> sql = pgTables(pgTemplate());
  const std::string n = std::to_string(gDocuments);
  sql.push_back(
      "insert into Transation select (10000000 + i)::text, 'S001', timestamp '2005-01-01' + i * interval '1 minute', "
      "timestamp '1899-12-30' + (i % 1440) * interval '1 minute', '01', 'C0001', 'C0002', 'AB123456', 'V0000001', "
      "'1', '12345678', 0, 0, 123.5, 100, 23.5, 5, 100, 0, '', 0, 0, 0 from generate_series(1, " + n + ") i");
  sql.push_back(
      "insert into SaleItem select (10000000 + i)::text, lpad(j::text, 13, '0'), '001', '1', 10.5, 2, 0, 0, 21, "
      "'1', 'S001', 8.25, 'A01' from generate_series(1, " + n + ") i, generate_series(1, 1 + i % 10) j");
  pgRun(sql);
  gPostgres = true;
}

void pgDropSchemas() {
  if (!gPostgres) return;
  try {
    pgRun({"drop schema if exists " + pgTemplate() + " cascade", "drop schema if exists " + pgWork() + " cascade"});
  } catch (...) {
  }
}

// The work schema afresh: the template's rows in the program's tables.
void pgFreshWork() {
  std::vector<std::string> sql = pgTables(pgWork());
  for (const char* t : {"Transation", "SaleItem"})
    sql.push_back(std::string("insert into ") + t + " select * from " + pgTemplate() + "." + t);
  sql.push_back("analyze");
  pgRun(sql);
}

struct SalesPage {
  data::TDm dm;
  TwwDBGrid grid;
  explicit SalesPage(const std::string& connectionString) {
    dm.ADOConnection.SetConnectionString(connectionString);
    configureMasterGrid(grid, transferGridDefinitions());
    grid.setDataSource(&dm.dsTransM);
    bench::setWholeRange(dm.qryTransM);
    dm.qryTransM.Open();
  }
};

// Per store (0 SQLite, 1 PostgreSQL) and side (with the archive or not).
std::map<std::pair<int, bool>, std::pair<double, int>>& sums() {
  static std::map<std::pair<int, bool>, std::pair<double, int>> s;
  return s;
}

// range(0): 1 with the archive; range(1): 1 on PostgreSQL.
void BM_DeleteAll(benchmark::State& state) {
  const bool archived = state.range(0) != 0;
  const int store = static_cast<int>(state.range(1));
  const fs::path archiveFolder = folder() / "archives";
  for (auto _ : state) {
    std::string cs;
    if (store == 0) {
      const std::string work = (folder() / "work.db").string();
      fs::copy_file(templateDb(), work, fs::copy_options::overwrite_existing);
      cs = "Provider=SQLOLEDB.1;Initial Catalog=ZELPO;Data Source=sqlite:" + work;
    } else {
      pgFreshWork();
      cs = pgConnectionString();
    }
    fs::remove_all(archiveFolder);
    fs::create_directory(archiveFolder);
    auto page = std::make_unique<SalesPage>(cs);
    page->grid.SelectAllRecords();
    const std::vector<std::string> keys = markedDocumentKeys(page->grid, page->dm.qryTransM, kSalesStatements);
    TDeletionKeeping keeping;
    if (archived) keeping.archiveFolder = archiveFolder.string();
    // The log entry goes to a socket no one reads: the system log is not
    // part of the measure.
    keeping.logSocket = (folder() / "no-log").string();
    bench::Timer t;
    deleteMarkedDocuments(page->grid, page->dm.qryTransM, page->dm.ADOConnection, kSalesStatements, keys, {}, {},
                          nullptr, keeping);
    const double s = t.elapsed();
    state.SetIterationTime(s);
    sums()[{store, archived}].first += s;
    sums()[{store, archived}].second += 1;
    if (page->dm.qryTransM.RecordCount() != 0) state.SkipWithError("documents left");
  }
  state.counters["documents"] = gDocuments;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  platform::setRegionalFormats(platform::RegionalFormats{});
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--documents=", 0) == 0)
      gDocuments = std::stoi(a.substr(12));
    else
      rest.push_back(argv[i]);
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  templateDb();
  usePostgresWhenThere();
  // Alternating sides, so that a slow moment of the disk falls on both.
  for (const int store : {0, 1}) {
    if (store == 1 && !gPostgres) continue;
    for (int round = 0; round < 3; ++round) {
      for (const bool archived : {false, true}) {
        benchmark::RegisterBenchmark((std::string("BM_DeleteAll/") + (store ? "postgres/" : "sqlite/") +
                                      (archived ? "archive" : "plain"))
                                         .c_str(),
                                     BM_DeleteAll)
            ->Args({archived ? 1 : 0, store})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  pgDropSchemas();
  std::printf("\n");
  const auto& s = sums();
  for (const int store : {0, 1}) {
    if (!s.count({store, false}) || !s.count({store, true})) continue;
    const auto mean = [&](bool archived) { return s.at({store, archived}).first / s.at({store, archived}).second; };
    std::printf("%s, %d documents: without the archive %.0f ms, with it %.0f ms; ratio %.2f (aim: at most 1.50)\n",
                store ? "PostgreSQL" : "SQLite", gDocuments, mean(false) * 1e3, mean(true) * 1e3,
                mean(true) / mean(false));
  }
  return 0;
}
