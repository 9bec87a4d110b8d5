// The master grid's selected list and the deletion command over the sales
// transactions of the demo database, each measured beside a reference in the
// same run:
//
//   全選 (SelectAllRecords) on 100,000 transactions, against the same walk of
//   the record set without taking bookmarks; and the list's heap per entry.
//
//   刪除資料 with every tenth transaction marked, against the same delete
//   statements sent through plain ODBC (SQLExecDirect) in the same
//   transactions, one per document; at 10,000, 100,000 and 1,000,000
//   transactions, to show that the cost grows linearly.
//
//   build/bin/selection_bench [--benchmark_filter=...] [--sizes=10000,100000,1000000]
//
// The databases are built once per size in a temporary folder and copied for
// every run of a destructive benchmark onto /dev/shm (when there), so that the
// figures show the work of the program and the driver rather than the disk's
// flushes. Everything is removed at exit.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sql.h>
#include <sqlext.h>

#include <QApplication>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/DeleteDocuments.h"
#include "app/MainGrids.h"
#include "data/Dms.h"
#include "grid/Wwdbgrid.h"
#include "platform/datetime.h"
#include "support/scratch.h"
#include "tools/demodb.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds of the process's processor time: on a machine shared with other
// work this varies far less than the wall clock.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Wall and processor time of one timed section.
struct Stopwatch {
  Clock::time_point wall0 = Clock::now();
  double cpu0 = cpuSeconds();
  double wall() const { return std::chrono::duration<double>(Clock::now() - wall0).count(); }
  double cpu() const { return cpuSeconds() - cpu0; }
};

// Sums of the timed sections of one benchmark, for the summary.
struct Sums {
  double wall = 0, cpu = 0;
  int runs = 0;
  void add(benchmark::State& state, const Stopwatch& w) {
    const double s = w.wall();
    wall += s;
    cpu += w.cpu();
    ++runs;
    state.SetIterationTime(s);
  }
};

std::vector<int> gSizes = {10000, 100000, 1000000};


// The demo database with `n` sales transactions (one to three items each).
const std::string& templateOf(int n) {
  static std::map<int, std::string> built;
  auto it = built.find(n);
  if (it != built.end()) return it->second;
  const std::string path = (bench::scratchFolder("selbench", bench::memoryRoot()) / ("demo-" + std::to_string(n) + ".db")).string();
  demodb::DemoSizes sizes;
  sizes.purchaseDocs = 10;
  sizes.maxPurchaseItems = 2;
  sizes.salesDocs = n;
  sizes.maxSalesItems = 3;
  const auto t0 = Clock::now();
  demodb::build(path, sizes, 7);
  std::fprintf(stderr, "built the demo database of %d transactions in %.1f s\n", n,
               std::chrono::duration<double>(Clock::now() - t0).count());
  return built.emplace(n, path).first->second;
}

std::string workCopy(int n) {
  const std::string work = (bench::scratchFolder("selbench", bench::memoryRoot()) / "work.db").string();
  fs::copy_file(templateOf(n), work, fs::copy_options::overwrite_existing);
  return work;
}

std::string connectionString(const std::string& path) { return "Provider=SQLOLEDB.1;Data Source=sqlite:" + path; }

void setRange(data::TADOQuery& q) {
  q.Parameters().ParamByName("bgn_no").setAsString("00000000");
  q.Parameters().ParamByName("end_no").setAsString("99999999");
  q.Parameters().ParamByName("bgn_date").setAsString("1900/1/1");
  q.Parameters().ParamByName("end_date").setAsString("2999/12/31");
}

size_t heapInUse() { return mallinfo2().uordblks; }

// The sales page as the program has it after a query: the data module, the
// master grid bound to the sales list, the statement query.
struct SalesPage {
  data::TDm dm;
  TwwDBGrid grid;
  data::TADOQuery tempQuery{"TempQuery"};

  explicit SalesPage(const std::string& path) {
    dm.ADOConnection.SetConnectionString(connectionString(path));
    configureMasterGrid(grid, transferGridDefinitions());
    grid.setDataSource(&dm.dsTransM);
    grid.DataLink()->SetBufferCount(15);
    tempQuery.SetConnection(&dm.ADOConnection);
    setRange(dm.qryTransM);
    dm.qryTransM.Open();
    dm.qryTransD.Open();
  }
  // Marks records 1, 11, 21, ... and returns their keys.
  std::vector<std::string> markEveryTenth() {
    std::vector<std::string> keys;
    data::TADOQuery& m = dm.qryTransM;
    m.DisableControls();
    long long i = 0;
    for (m.First(); !m.Eof(); m.Next(), ++i) {
      if (i % 10 != 0) continue;
      grid.SelectRecord();
      keys.push_back(m.FieldByName("TrNo").AsString());
    }
    m.EnableControls();
    m.First();
    return keys;
  }
};

// Results kept for the summary lines: mean seconds per iteration by name.
std::map<std::string, double>& results() {
  static std::map<std::string, double> r;
  return r;
}

void keep(const std::string& name, const Sums& sums) {
  results()[name] = sums.wall / sums.runs;
  results()[name + "/cpu"] = sums.cpu / sums.runs;
}

// --- 全選

void BM_SelectAll(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SalesPage page(templateOf(n));
  double perEntry = 0;
  Sums sums;
  for (auto _ : state) {
    page.grid.UnselectAllRecords();
    const size_t before = heapInUse();
    Stopwatch w;
    page.grid.SelectAllRecords();
    sums.add(state, w);
    perEntry = static_cast<double>(heapInUse() - before) / page.grid.SelectedList().Count();
  }
  keep("selectall/" + std::to_string(n), sums);
  results()["selectall_bytes_per_entry/" + std::to_string(n)] = perEntry;
  state.counters["entries"] = page.grid.SelectedList().Count();
  state.counters["heap_bytes_per_entry"] = perEntry;
}

// The same walk as 全選 (notices suspended, first to last and back to the
// record that was current) without taking or keeping bookmarks.
void BM_WalkWithoutBookmarks(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SalesPage page(templateOf(n));
  data::TADOQuery& m = page.dm.qryTransM;
  Sums sums;
  long long rows = 0;
  for (auto _ : state) {
    Stopwatch w;
    data::TBookmark here = m.GetBookmark();
    m.DisableControls();
    rows = 0;
    for (m.First(); !m.Eof(); m.Next()) ++rows;
    m.GotoBookmark(here);
    m.EnableControls();
    sums.add(state, w);
  }
  keep("walk/" + std::to_string(n), sums);
  state.counters["rows"] = static_cast<double>(rows);
}

// --- 刪除資料

void BM_DeleteCommand(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Sums sums, reopen;
  long long left = 0;
  for (auto _ : state) {
    SalesPage page(workCopy(n));
    page.markEveryTenth();
    Stopwatch w;
    deleteMarkedDocuments(page.grid, page.dm.qryTransM, page.tempQuery, page.dm.ADOConnection, kSalesStatements);
    sums.add(state, w);
    left = page.dm.qryTransM.RecordCount();
    // For the reader: what the reopen of the list alone takes now.
    Stopwatch r;
    page.dm.qryTransM.Close();
    page.dm.qryTransM.Open();
    reopen.wall += r.wall();
    reopen.cpu += r.cpu();
    ++reopen.runs;
  }
  keep("delete/" + std::to_string(n), sums);
  keep("reopen/" + std::to_string(n), reopen);
  state.counters["documents_left"] = static_cast<double>(left);
  state.counters["reopen_ms"] = reopen.wall / reopen.runs * 1e3;
}

constexpr auto check = bench::checkOdbc;

// The same statements through the raw ODBC API: per document, autocommit off,
// the item and the header statement, commit, autocommit on.
void BM_PlainOdbcDeletes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Sums sums;
  for (auto _ : state) {
    const std::string path = workCopy(n);
    std::vector<std::string> keys;
    {
      SalesPage page(path);
      keys = page.markEveryTenth();
    }
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string cs = "Driver=SQLite3;Database=" + path + ";";
    check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "connect");
    auto exec = [&](const std::string& sql) {
      SQLHSTMT st;
      SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
      check(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, "exec");
      SQLFreeHandle(SQL_HANDLE_STMT, st);
    };
    Stopwatch w;
    for (const std::string& key : keys) {
      SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
      exec(std::string(kSalesStatements.itemPrefix) + key + "' \r\n");
      exec(std::string(kSalesStatements.headerPrefix) + key + "' \r\n");
      check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "commit");
      SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }
    sums.add(state, w);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    state.counters["statements"] = static_cast<double>(2 * keys.size());
  }
  keep("plain/" + std::to_string(n), sums);
}

// The same statements and transactions through the record-set layer alone
// (the statement query and the connection's transactions), without the walk
// and the reopen: where the command's time goes.
void BM_LayerDeletes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Sums sums;
  for (auto _ : state) {
    SalesPage page(workCopy(n));
    const std::vector<std::string> keys = page.markEveryTenth();
    data::TADOQuery& q = page.tempQuery;
    data::TADOConnection& c = page.dm.ADOConnection;
    q.Command().ParamCheck = false;
    auto run = [&](const std::string& text) {
      q.Close();
      q.SQL().Clear();
      q.SQL().Add(text);
      q.ExecSQL();
    };
    Stopwatch w;
    for (const std::string& key : keys) {
      c.BeginTrans();
      run(std::string(kSalesStatements.itemPrefix) + key + "' ");
      run(std::string(kSalesStatements.headerPrefix) + key + "' ");
      c.CommitTrans();
    }
    sums.add(state, w);
  }
  keep("layer/" + std::to_string(n), sums);
}

void registerAll() {
  benchmark::RegisterBenchmark("BM_WalkWithoutBookmarks", BM_WalkWithoutBookmarks)
      ->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
  benchmark::RegisterBenchmark("BM_SelectAll", BM_SelectAll)
      ->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
  for (int n : gSizes) {
    const int iterations = n >= 1000000 ? 1 : n >= 100000 ? 3 : 5;
    benchmark::RegisterBenchmark("BM_DeleteCommand", BM_DeleteCommand)
        ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
    benchmark::RegisterBenchmark("BM_PlainOdbcDeletes", BM_PlainOdbcDeletes)
        ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
    benchmark::RegisterBenchmark("BM_LayerDeletes", BM_LayerDeletes)
        ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
  }
}

void printSummary() {
  auto& r = results();
  auto has = [&](const std::string& k) { return r.count(k) > 0; };
  std::printf("\nSummary (wall clock; processor time of this process in brackets)\n");
  if (has("selectall/100000") && has("walk/100000")) {
    std::printf(
        "select all, 100000 transactions: %.1f ms [%.1f ms]; the walk alone %.1f ms [%.1f ms]; ratio %.2f [%.2f]; "
        "%.1f bytes of heap per entry\n",
        r["selectall/100000"] * 1e3, r["selectall/100000/cpu"] * 1e3, r["walk/100000"] * 1e3,
        r["walk/100000/cpu"] * 1e3, r["selectall/100000"] / r["walk/100000"],
        r["selectall/100000/cpu"] / r["walk/100000/cpu"], r["selectall_bytes_per_entry/100000"]);
  }
  double firstPerDoc = 0;
  for (int n : gSizes) {
    const std::string sz = std::to_string(n);
    const std::string d = "delete/" + sz, p = "plain/" + sz, l = "layer/" + sz, o = "reopen/" + sz;
    if (!has(d) || !has(p)) continue;
    const double perDoc = r[d + "/cpu"] / (n / 10) * 1e6;
    if (firstPerDoc == 0) firstPerDoc = perDoc;
    const double ratio = r[d] / r[p], cpuRatio = r[d + "/cpu"] / r[p + "/cpu"];
    std::printf(
        "delete, %d transactions, %d marked: command %.0f ms [%.0f], plain ODBC %.0f ms [%.0f]: ratio %.2f [%.2f] "
        "(goal <= 1.50: %s); statements through the layer alone %.0f ms [%.0f], reopen of the list %.0f ms [%.0f]; "
        "%.1f us [cpu] per deleted document, x%.2f of the smallest size\n",
        n, n / 10, r[d] * 1e3, r[d + "/cpu"] * 1e3, r[p] * 1e3, r[p + "/cpu"] * 1e3, ratio, cpuRatio,
        cpuRatio <= 1.5 ? "met" : "MISSED", r[l] * 1e3, r[l + "/cpu"] * 1e3, r[o] * 1e3, r[o + "/cpu"] * 1e3, perDoc,
        perDoc / firstPerDoc);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  platform::RegionalFormats f;
  platform::setRegionalFormats(f);
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--sizes=", 0) == 0) {
      gSizes.clear();
      std::size_t start = 8;
      while (start < a.size()) {
        std::size_t end = a.find(',', start);
        if (end == std::string::npos) end = a.size();
        gSizes.push_back(std::stoi(a.substr(start, end - start)));
        start = end + 1;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
