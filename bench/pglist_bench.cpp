// Opening the list of sales transactions (qryTransM) on PostgreSQL through the
// record-set layer, with the data source set up two ways side by side:
//
//   whole   as the driver comes: psqlODBC receives and holds the whole result
//           before the first row is handed over;
//   cursor  UseDeclareFetch=1 and Fetch=1000: the rows come through a cursor,
//           a thousand at a time.
//
// Each open reports the elapsed and CPU time per row (the server works in a
// process of its own, so the elapsed time is shown as well), the peak RSS
// growth during the open (the kernel's high-water mark, reset before each
// open), and the RSS before the open, with the list open and once it is closed.
// Each size runs a warm-up pair, then the two sides interleaved (their order
// alternating) with repetitions; a summary line per size gives the medians.
//
// Needs the test server (the benchmark says so and ends otherwise):
//   eval "$(bash scripts/pg-test-server.sh start)"
//   build/bin/pglist_bench
//   STOREMAINT_BENCH_SIZES=100000 STOREMAINT_BENCH_REPS=5 build/bin/pglist_bench
//
// The transactions are made on the server by one statement, in a schema of
// the benchmark's own that is dropped at exit.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/Dms.h"
#include "platform/datetime.h"
#include "support/measure.h"
#include "support/plainodbc.h"
#include "support/salesrange.h"
#include "support/scratch.h"

namespace {

const char* kSchema = "storemaint_bench";

struct Side {
  const char* name;
  const char* dsn;
  const char* options;  // extra lines of its odbc.ini section
};

const Side kSides[] = {
    {"whole", "storemaint_bench_whole", ""},
    {"cursor", "storemaint_bench_cursor", "UseDeclareFetch=1\nFetch=1000\n"},
};

// --- measuring

using bench::median;
using bench::resetPeak;
using bench::statusBytes;

struct Sample {
  double perRowUs = 0;     // elapsed
  double cpuPerRowUs = 0;  // CPU time of the thread
  long long peakBytes = 0;
  long long rssBefore = 0, rssHeld = 0, rssClosed = 0;
};

std::map<std::string, std::vector<Sample>>& samples() {
  static std::map<std::string, std::vector<Sample>> s;
  return s;
}

std::string key(const char* side, int size) { return std::string(side) + "/" + std::to_string(size); }

// --- the server

// The two data sources, in an odbc.ini of the run's own.
void writeDataSources(const char* port) {
  const std::string ini = (bench::scratchFolder("pglist") / "odbc.ini").string();
  std::ofstream out(ini);
  for (const Side& s : kSides) {
    out << "[" << s.dsn << "]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" << port
        << "\nDatabase=storemaint\nBoolsAsChar=0\n"
        << s.options << "ConnSettings=SET search_path TO " << kSchema << "\n\n";
  }
  out.close();
  setenv("ODBCINI", ini.c_str(), 1);
}

// Runs statements on the server through plain ODBC.
void runOnServer(const std::vector<std::string>& statements) {
  bench::PlainConnection server(std::string("DSN=") + kSides[0].dsn + ";UID=postgres;");
  for (const std::string& text : statements) server.exec(text);
}

// Fills the transactions table with `rows` transactions (once per size),
// their columns filled as a store's are: numbers, times, texts, some nulls.
void ensureRows(int rows) {
  static int current = -1;
  if (current == rows) return;
  std::fprintf(stderr, "making %d transactions on the server...\n", rows);
  runOnServer({
      "drop schema if exists " + std::string(kSchema) + " cascade",
      "create schema " + std::string(kSchema),
      "create table " + std::string(kSchema) +
          ".Transation (TrNo varchar(8) not null primary key, StNo varchar(4), "
          "TrDate timestamp, TrTime timestamp, TrPosNo varchar(2), PosClerk varchar(5), "
          "ClerkNo varchar(5), Invoice varchar(8), VipNo varchar(8), Type varchar(1), "
          "BusNo varchar(8), Discount float, DisRate smallint, TrAmount float, TrAmtT float, "
          "TrAmtN float, TrTax float, TrCash integer, TrCreditCard integer, "
          "TrCreditCardNo varchar(16), TrGift integer, TrDebit integer, TrRepay integer)",
      "insert into " + std::string(kSchema) +
          ".Transation select lpad(i::text, 8, '0'), '0001', "
          "timestamp '2005-01-01' + (i % 700) * interval '1 day', "
          "timestamp '1899-12-30 10:00' + (i % 600) * interval '1 minute', lpad((i % 9)::text, 2, '0'), "
          "'C0001', 'K0001', case when i % 3 = 0 then null else lpad((i * 7 % 100000000)::text, 8, '0') end, "
          "case when i % 5 = 0 then lpad(i::text, 8, '0') end, (i % 3)::text, null, (i % 7) * 1.5, i % 100, "
          "i * 1.25, i * 1.0, 0, i * 0.05, i % 1000, 0, null, 0, 0, 0 "
          "from generate_series(1, " +
          std::to_string(rows) + ") i",
      "analyze " + std::string(kSchema) + ".Transation",
  });
  current = rows;
}

// --- the record-set layer

data::TDm& module(const Side& side) {
  static std::map<std::string, std::unique_ptr<data::TDm>> modules;
  auto& m = modules[side.name];
  if (!m) {
    m = std::make_unique<data::TDm>();
    m->ADOConnection.SetConnectionString(std::string("Provider=SQLOLEDB.1;User ID=postgres;Data Source=dsn:") +
                                         side.dsn);
    m->ADOConnection.KeepConnection = true;
    bench::setWholeRange(m->qryTransM);
  }
  return *m;
}

void open(benchmark::State& state, const Side& side, int size, bool keep) {
  ensureRows(size);
  data::TDm& dm = module(side);
  Sample s;
  for (auto _ : state) {
    dm.qryTransM.Close();
    s.rssBefore = resetPeak();
    const bench::Timer t;
    dm.qryTransM.Open();
    const double seconds = t.elapsed();
    const double cpuSeconds = t.cpuUsed();
    s.peakBytes = statusBytes("VmHWM") - s.rssBefore;
    s.rssHeld = statusBytes("VmRSS");
    const double rows = static_cast<double>(std::max(1LL, dm.qryTransM.RecordCount()));
    dm.qryTransM.Close();
    s.rssClosed = statusBytes("VmRSS");
    s.perRowUs = seconds * 1e6 / rows;
    s.cpuPerRowUs = cpuSeconds * 1e6 / rows;
    state.counters["rows"] = rows;
  }
  state.counters["per_row_us"] = s.perRowUs;
  state.counters["cpu_per_row_us"] = s.cpuPerRowUs;
  state.counters["peak_MB"] = static_cast<double>(s.peakBytes) / 1e6;
  if (keep) samples()[key(side.name, size)].push_back(s);
}

// --- registration and summary

std::vector<int> benchSizes() { return bench::sizesFromEnvironment({100000, 1000000}); }

void registerAll() {
  for (int size : benchSizes()) {
    const auto side = [size](const Side& s) -> bench::ComparedSide {
      return {s.name, [&s, size](benchmark::State& st, bool keep) { open(st, s, size, keep); }};
    };
    bench::registerInterleaved("open/" + std::to_string(size), bench::repetitionsFromEnvironment(3), side(kSides[0]),
                               side(kSides[1]));
  }
}

void printSummary() {
  std::printf("\nSummary (medians; ratio = cursor / whole)\n");
  for (int size : benchSizes()) {
    const auto& w = samples()[key("whole", size)];
    const auto& c = samples()[key("cursor", size)];
    if (w.empty() || c.empty()) continue;
    const auto show = [&](const char* what, const char* unit, double scale, auto f) {
      const double a = median(w, f) * scale, b = median(c, f) * scale;
      std::printf("open %8d  %-6s whole %9.3f %-6s cursor %9.3f %-6s ratio %.2f\n", size, what, a, unit, b, unit,
                  b / a);
    };
    show("wall", "us/row", 1, [](const Sample& s) { return s.perRowUs; });
    show("cpu", "us/row", 1, [](const Sample& s) { return s.cpuPerRowUs; });
    show("peak", "MB", 1e-6, [](const Sample& s) { return static_cast<double>(s.peakBytes); });
    show("held", "MB", 1e-6, [](const Sample& s) { return static_cast<double>(s.rssHeld); });
    show("closed", "MB", 1e-6, [](const Sample& s) { return static_cast<double>(s.rssClosed); });
    std::printf("open %8d  before whole %9.1f MB     cursor %9.1f MB\n", size,
                median(w, [](const Sample& s) { return static_cast<double>(s.rssBefore); }) / 1e6,
                median(c, [](const Sample& s) { return static_cast<double>(s.rssBefore); }) / 1e6);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const char* port = std::getenv("STOREMAINT_PG_PORT");
  if (!port || !*port) {
    std::fprintf(stderr, "STOREMAINT_PG_PORT is not set; start a server with: eval \"$(scripts/pg-test-server.sh start)\"\n");
    return 1;
  }
  platform::RegionalFormats f;
  platform::setRegionalFormats(f);
  writeDataSources(port);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  runOnServer({"drop schema if exists " + std::string(kSchema) + " cascade"});
  return 0;
}
