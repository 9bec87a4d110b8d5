// The record-set layer against plain ODBC doing the same work the fastest
// simple way, on the demo database through the SQLite driver:
//
//   open  opening qryTransM (every transaction fetched and held) against a
//         plain block fetch of the same statement into column arrays;
//   walk  walking qryTransM from first to last with qryTransD attached (one
//         detail requery per move) against one prepared statement executed
//         per key, its rows block-fetched.
//
// Each comparison runs at 10,000, 100,000 and 1,000,000 transactions, the two
// sides interleaved (their order alternating) with repetitions, after a
// warm-up pair. The open also reports the peak RSS growth during the open
// (the kernel's high-water mark, reset before each run), the heap the result
// keeps, and the raw size of the values at their true widths (2 bytes a small
// integer, 4 an integer, 8 a float or date-time, the bytes of a text), and
// the RSS while the result is held and once it is closed against the RSS
// before the open (nothing trimmed in between: what closing gives back). A
// summary line per comparison and size gives the medians, their ratio and the
// goal, judged on the CPU time of the thread (the SQLite driver works on it);
// the elapsed time is shown beside it.
//
//   build/bin/recordset_bench [--benchmark_filter=...]
//   STOREMAINT_BENCH_SIZES=10000,100000 build/bin/recordset_bench
//   STOREMAINT_BENCH_REPS=5 build/bin/recordset_bench
//
// The databases are built in a temporary folder (not timed) and removed at exit.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/Dms.h"
#include "platform/datetime.h"
#include "support/measure.h"
#include "support/plainodbc.h"
#include "support/salesrange.h"
#include "support/scratch.h"
#include "tools/demodb.h"

namespace {

using bench::median;
using bench::resetPeak;
using bench::statusBytes;
using bench::Timer;

// --- measuring

long long heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

struct Sample {
  double seconds = 0;
  double cpuSeconds = 0;
  double perUnitUs = 0;     // elapsed, per row (open) or per move (walk)
  double cpuPerUnitUs = 0;  // CPU time, likewise
  long long peakBytes = 0;  // RSS growth during the open
  long long heapBytes = 0;  // heap the result keeps
  long long rawBytes = 0;
  long long rssBefore = 0;  // RSS before the open
  long long rssHeld = 0;    // RSS with the result open
  long long rssClosed = 0;  // RSS once it is closed
  long long units = 0;
};

// Samples by "comparison/side/size".
std::map<std::string, std::vector<Sample>>& samples() {
  static std::map<std::string, std::vector<Sample>> s;
  return s;
}

std::string key(const std::string& comparison, const std::string& side, int size) {
  return comparison + "/" + side + "/" + std::to_string(size);
}

// --- databases

struct Databases {
  std::filesystem::path dir = bench::scratchFolder("bench");
  std::map<int, std::string> paths;
  const std::string& path(int transactions) {
    auto it = paths.find(transactions);
    if (it != paths.end()) return it->second;
    const std::string p = (dir / ("bench-" + std::to_string(transactions) + ".db")).string();
    demodb::DemoSizes sizes;
    sizes.purchaseDocs = 10;
    sizes.salesDocs = transactions;
    sizes.maxSalesItems = 3;
    std::fprintf(stderr, "building the database of %d transactions...\n", transactions);
    demodb::build(p, sizes, 7);
    return paths.emplace(transactions, p).first->second;
  }
};

Databases& databases() {
  static Databases d;
  return d;
}

using bench::kHighNo;
using bench::kLowNo;

// --- plain ODBC

constexpr auto check = bench::checkOdbc;
using bench::PlainConnection;
using bench::PlainResult;

// The master statement as the client receives it, with the same values.
struct MasterStatement {
  std::string text;
  char no1[9], no2[9];
  SQL_TIMESTAMP_STRUCT d1{1900, 1, 1, 0, 0, 0, 0}, d2{2999, 12, 31, 0, 0, 0, 0};
  SQLLEN n1 = SQL_NTS, n2 = SQL_NTS, n3 = sizeof d1, n4 = sizeof d2;
  MasterStatement() {
    data::TDm dm;
    text = dm.qryTransM.Command().ClientText();
    std::strcpy(no1, kLowNo);
    std::strcpy(no2, kHighNo);
  }
  void bind(SQLHSTMT st) {
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, no1, 9, &n1);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, no2, 9, &n2);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &d1, 0, &n3);
    SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &d2, 0, &n4);
  }
};

// --- the record-set layer

// One data module per database, its connection kept open.
data::TDm& module(int transactions) {
  static std::map<int, std::unique_ptr<data::TDm>> modules;
  auto& m = modules[transactions];
  if (!m) {
    m = std::make_unique<data::TDm>();
    m->ADOConnection.SetConnectionString("Provider=SQLOLEDB.1;Data Source=sqlite:" +
                                         databases().path(transactions));
    m->ADOConnection.KeepConnection = true;
    bench::setWholeRange(m->qryTransM);
  }
  return *m;
}

PlainConnection& plainConnection(int transactions) {
  static std::map<int, std::unique_ptr<PlainConnection>> connections;
  auto& c = connections[transactions];
  if (!c) c = std::make_unique<PlainConnection>("Driver=SQLite3;Database=" + databases().path(transactions) + ";");
  return *c;
}

// --- the comparisons

void record(benchmark::State& state, const std::string& k, const Sample& s, bool keep) {
  state.counters["per_unit_us"] = s.perUnitUs;
  state.counters["cpu_per_unit_us"] = s.cpuPerUnitUs;
  if (s.peakBytes) state.counters["peak_MB"] = static_cast<double>(s.peakBytes) / 1e6;
  if (s.heapBytes) state.counters["heap_MB"] = static_cast<double>(s.heapBytes) / 1e6;
  if (s.rawBytes) state.counters["raw_MB"] = static_cast<double>(s.rawBytes) / 1e6;
  if (keep) samples()[k].push_back(s);
}

void openPlain(benchmark::State& state, int size, bool keep) {
  PlainConnection& pc = plainConnection(size);
  static MasterStatement master;
  Sample s;
  for (auto _ : state) {
    const long long rss = resetPeak();
    const long long heap = heapInUse();
    const Timer t;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, pc.dbc, &st);
    master.bind(st);
    check(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(master.text.data()), SQL_NTS), SQL_HANDLE_STMT, st, "exec");
    auto r = std::make_unique<PlainResult>();
    bench::fetchPlain(st, *r);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    s.seconds = t.elapsed();
    s.cpuSeconds = t.cpuUsed();
    s.peakBytes = statusBytes("VmHWM") - rss;
    s.heapBytes = heapInUse() - heap;
    s.rawBytes = r->rawBytes;
    s.units = r->rows;
    s.rssBefore = rss;
    s.rssHeld = statusBytes("VmRSS");
    benchmark::DoNotOptimize(r);
    r.reset();
    s.rssClosed = statusBytes("VmRSS");
  }
  s.perUnitUs = s.seconds * 1e6 / static_cast<double>(std::max<long long>(s.units, 1));
  s.cpuPerUnitUs = s.cpuSeconds * 1e6 / static_cast<double>(std::max<long long>(s.units, 1));
  record(state, key("open", "plain", size), s, keep);
}

void openClient(benchmark::State& state, int size, bool keep) {
  data::TDm& dm = module(size);
  Sample s;
  for (auto _ : state) {
    dm.qryTransD.Close();
    dm.qryTransM.Close();
    const long long rss = resetPeak();
    const long long heap = heapInUse();
    const Timer t;
    dm.qryTransM.Open();
    s.seconds = t.elapsed();
    s.cpuSeconds = t.cpuUsed();
    s.peakBytes = statusBytes("VmHWM") - rss;
    s.heapBytes = heapInUse() - heap;
    s.units = dm.qryTransM.RecordCount();
    s.rssBefore = rss;
    s.rssHeld = statusBytes("VmRSS");
    dm.qryTransM.Close();
    s.rssClosed = statusBytes("VmRSS");
  }
  s.perUnitUs = s.seconds * 1e6 / static_cast<double>(std::max<long long>(s.units, 1));
  s.cpuPerUnitUs = s.cpuSeconds * 1e6 / static_cast<double>(std::max<long long>(s.units, 1));
  dm.qryTransM.Close();
  record(state, key("open", "client", size), s, keep);
}

// The transaction numbers in the master's order.
const std::vector<std::string>& keys(int size) {
  static std::map<int, std::vector<std::string>> all;
  auto& k = all[size];
  if (!k.empty()) return k;
  k = bench::transactionKeys(plainConnection(size).dbc);
  return k;
}

void walkPlain(benchmark::State& state, int size, bool keep) {
  PlainConnection& pc = plainConnection(size);
  const std::vector<std::string>& ks = keys(size);
  std::string text;
  {
    data::TDm dm;
    text = dm.qryTransD.Command().ClientText();
  }
  Sample s;
  for (auto _ : state) {
    const Timer t;
    const bench::PlainWalk w = bench::walkDetails(pc.dbc, text, ks);
    s.seconds = t.elapsed();
    s.cpuSeconds = t.cpuUsed();
    s.units = static_cast<long long>(ks.size());
    benchmark::DoNotOptimize(w.sum);
    state.counters["item_rows"] = static_cast<double>(w.rows);
  }
  s.perUnitUs = s.seconds * 1e6 / static_cast<double>(std::max<long long>(s.units, 1));
  s.cpuPerUnitUs = s.cpuSeconds * 1e6 / static_cast<double>(std::max<long long>(s.units, 1));
  record(state, key("walk", "plain", size), s, keep);
}

void walkClient(benchmark::State& state, int size, bool keep) {
  data::TDm& dm = module(size);
  dm.qryTransM.Open();
  dm.qryTransD.Open();
  Sample s;
  for (auto _ : state) {
    const Timer t;
    long long moves = 0;
    for (dm.qryTransM.First(); !dm.qryTransM.Eof(); dm.qryTransM.Next()) ++moves;
    s.seconds = t.elapsed();
    s.cpuSeconds = t.cpuUsed();
    s.units = moves;
  }
  s.perUnitUs = s.seconds * 1e6 / static_cast<double>(std::max<long long>(s.units, 1));
  s.cpuPerUnitUs = s.cpuSeconds * 1e6 / static_cast<double>(std::max<long long>(s.units, 1));
  dm.qryTransD.Close();
  dm.qryTransM.Close();
  record(state, key("walk", "client", size), s, keep);
}

// --- registration and summary

std::vector<int> benchSizes() { return bench::sizesFromEnvironment({10000, 100000, 1000000}); }

using Side = bench::SizedSide;

struct Comparison {
  const char* name;
  Side plain, client;
  double timeGoal, peakGoal;  // peakGoal 0: not compared
  double closedGoal;          // RSS once closed over RSS before; 0: not measured
};

const Comparison kComparisons[] = {
    {"open", openPlain, openClient, 1.1, 1.3, 1.2},
    {"walk", walkPlain, walkClient, 1.2, 0, 0},
};

void registerAll() {
  for (int size : benchSizes()) {
    for (const Comparison& c : kComparisons) {
      bench::registerPlainAgainstClient(c.name, size, bench::repetitionsFromEnvironment(5), c.plain, c.client);
    }
  }
}

void printSummary() {
  std::printf("\nSummary (medians; ratio = record-set layer / plain ODBC; the time goal is judged on the CPU time\n"
              "of the thread, which a shared machine disturbs far less than the elapsed time shown beside it)\n");
  for (const Comparison& c : kComparisons) {
    for (int size : benchSizes()) {
      const auto& p = samples()[key(c.name, "plain", size)];
      const auto& l = samples()[key(c.name, "client", size)];
      if (p.empty() || l.empty()) continue;
      const char* unit = std::string(c.name) == "open" ? "row" : "move";
      const double pc = median(p, [](const Sample& s) { return s.cpuPerUnitUs; });
      const double lc = median(l, [](const Sample& s) { return s.cpuPerUnitUs; });
      const double pu = median(p, [](const Sample& s) { return s.perUnitUs; });
      const double lu = median(l, [](const Sample& s) { return s.perUnitUs; });
      const double ratio = lc / pc;
      std::printf("%-4s %8d  cpu    plain %9.3f us/%-4s  layer %9.3f us/%-4s  ratio %.2f  goal <= %.1f  %s\n", c.name,
                  size, pc, unit, lc, unit, ratio, c.timeGoal, ratio <= c.timeGoal ? "met" : "MISSED");
      const double pm = bench::least(p, [](const Sample& s) { return s.cpuPerUnitUs; });
      const double lm = bench::least(l, [](const Sample& s) { return s.cpuPerUnitUs; });
      std::printf("%-4s %8d  cpumin plain %9.3f us/%-4s  layer %9.3f us/%-4s  ratio %.2f  (least of each side)\n",
                  c.name, size, pm, unit, lm, unit, lm / pm);
      std::printf("%-4s %8d  wall   plain %9.3f us/%-4s  layer %9.3f us/%-4s  ratio %.2f\n", c.name, size, pu, unit,
                  lu, unit, lu / pu);
      if (c.peakGoal > 0) {
        const double pp = median(p, [](const Sample& s) { return static_cast<double>(s.peakBytes); });
        const double lp = median(l, [](const Sample& s) { return static_cast<double>(s.peakBytes); });
        const double ph = median(p, [](const Sample& s) { return static_cast<double>(s.heapBytes); });
        const double lh = median(l, [](const Sample& s) { return static_cast<double>(s.heapBytes); });
        const double raw = median(p, [](const Sample& s) { return static_cast<double>(s.rawBytes); });
        const double pr = lp / pp;
        std::printf("%-4s %8d  peak   plain %8.1f MB        layer %8.1f MB        ratio %.2f  goal <= %.1f  %s\n",
                    c.name, size, pp / 1e6, lp / 1e6, pr, c.peakGoal, pr <= c.peakGoal ? "met" : "MISSED");
        std::printf("%-4s %8d  heap   plain %8.1f MB        layer %8.1f MB        raw %.1f MB (layer heap/raw %.2f)\n",
                    c.name, size, ph / 1e6, lh / 1e6, raw / 1e6, lh / raw);
      }
      if (c.closedGoal > 0) {
        const auto mb = [](double b) { return b / 1e6; };
        const double pb = median(p, [](const Sample& s) { return static_cast<double>(s.rssBefore); });
        const double lb = median(l, [](const Sample& s) { return static_cast<double>(s.rssBefore); });
        const double ph = median(p, [](const Sample& s) { return static_cast<double>(s.rssHeld); });
        const double lh = median(l, [](const Sample& s) { return static_cast<double>(s.rssHeld); });
        const double pa = median(p, [](const Sample& s) { return static_cast<double>(s.rssClosed); });
        const double la = median(l, [](const Sample& s) { return static_cast<double>(s.rssClosed); });
        std::printf("%-4s %8d  rss    plain %.1f -> held %.1f -> closed %.1f MB   layer %.1f -> held %.1f -> closed "
                    "%.1f MB\n",
                    c.name, size, mb(pb), mb(ph), mb(pa), mb(lb), mb(lh), mb(la));
        const double cr = la / lb;
        std::printf("%-4s %8d  closed layer RSS closed/before %.2f  goal <= %.1f  %s\n", c.name, size, cr,
                    c.closedGoal, cr <= c.closedGoal ? "met" : "MISSED");
      }
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  platform::RegionalFormats f;
  platform::setRegionalFormats(f);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
