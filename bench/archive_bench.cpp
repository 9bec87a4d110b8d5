// 刪除資料 of 10,000 sales transactions (every one of a demo database's,
// about 55,000 item rows) on SQLite, with and without the archive of deleted
// documents, side by side in the same run: both sides delete from a copy of
// the same database file in the temporary folder (on the disk), and the
// archive goes to a folder beside it, so that both pay for their syncs.
// Runs alternate between the sides; the summary gives the mean of each and
// their ratio (the aim: at most 1.5).
//
//   build/bin/archive_bench [--documents=N] [--benchmark_repetitions=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/DeleteDocuments.h"
#include "app/MainGrids.h"
#include "data/Dms.h"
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

struct SalesPage {
  data::TDm dm;
  TwwDBGrid grid;
  explicit SalesPage(const std::string& path) {
    dm.ADOConnection.SetConnectionString("Provider=SQLOLEDB.1;Initial Catalog=ZELPO;Data Source=sqlite:" + path);
    configureMasterGrid(grid, transferGridDefinitions());
    grid.setDataSource(&dm.dsTransM);
    bench::setWholeRange(dm.qryTransM);
    dm.qryTransM.Open();
  }
};

std::map<bool, std::pair<double, int>>& sums() {
  static std::map<bool, std::pair<double, int>> s;
  return s;
}

// range(0): 1 with the archive.
void BM_DeleteAll(benchmark::State& state) {
  const bool archived = state.range(0) != 0;
  const fs::path archiveFolder = folder() / "archives";
  for (auto _ : state) {
    const std::string work = (folder() / "work.db").string();
    fs::copy_file(templateDb(), work, fs::copy_options::overwrite_existing);
    fs::remove_all(archiveFolder);
    fs::create_directory(archiveFolder);
    auto page = std::make_unique<SalesPage>(work);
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
    sums()[archived].first += s;
    sums()[archived].second += 1;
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
  // Alternating sides, so that a slow moment of the disk falls on both.
  for (int round = 0; round < 3; ++round) {
    for (const bool archived : {false, true}) {
      benchmark::RegisterBenchmark((std::string("BM_DeleteAll/") + (archived ? "archive" : "plain")).c_str(),
                                   BM_DeleteAll)
          ->Arg(archived ? 1 : 0)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& s = sums();
  if (s.count(false) && s.count(true)) {
    const double plain = s.at(false).first / s.at(false).second, archived = s.at(true).first / s.at(true).second;
    std::printf("\n%d documents: without the archive %.0f ms, with it %.0f ms; ratio %.2f (aim: at most 1.50)\n",
                gDocuments, plain * 1e3, archived * 1e3, archived / plain);
  }
  return 0;
}
