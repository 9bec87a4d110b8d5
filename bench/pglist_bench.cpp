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
#include <malloc.h>
#include <sql.h>
#include <sqlext.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/Dms.h"
#include "platform/datetime.h"
#include "support/scratch.h"

namespace {

using Clock = std::chrono::steady_clock;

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

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// VmRSS or VmHWM of this process, in bytes.
long long statusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0 && line[n] == ':') return std::atoll(line.c_str() + n + 1) * 1024;
  }
  return 0;
}

// Returns freed memory to the system and restarts the peak RSS from the
// current RSS; gives the current RSS.
long long resetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusBytes("VmRSS");
}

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
  SQLHENV env;
  SQLHDBC dbc;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string cs = std::string("DSN=") + kSides[0].dsn + ";UID=postgres;";
  bench::checkOdbc(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT),
                   SQL_HANDLE_DBC, dbc, "connect");
  for (std::string text : statements) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    bench::checkOdbc(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_HANDLE_STMT, st,
                     text.c_str());
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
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
    auto& p = m->qryTransM.Parameters();
    p.ParamByName("bgn_no").setAsString("00000000");
    p.ParamByName("end_no").setAsString("99999999");
    p.ParamByName("bgn_date").setAsString("1900/1/1");
    p.ParamByName("end_date").setAsString("2999/12/31");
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
    const auto wall = Clock::now();
    const double cpu = threadCpuSeconds();
    dm.qryTransM.Open();
    const double seconds = std::chrono::duration<double>(Clock::now() - wall).count();
    const double cpuSeconds = threadCpuSeconds() - cpu;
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

std::vector<int> benchSizes() {
  std::vector<int> sizes;
  if (const char* env = std::getenv("STOREMAINT_BENCH_SIZES")) {
    std::stringstream in(env);
    std::string item;
    while (std::getline(in, item, ',')) sizes.push_back(std::stoi(item));
  }
  if (sizes.empty()) sizes = {100000, 1000000};
  return sizes;
}

int repetitions() {
  if (const char* env = std::getenv("STOREMAINT_BENCH_REPS")) return std::max(1, std::atoi(env));
  return 3;
}

void registerAll() {
  for (int size : benchSizes()) {
    const std::string base = "open/" + std::to_string(size);
    auto add = [&](const std::string& name, const Side& side, bool keep) {
      benchmark::RegisterBenchmark(name.c_str(), [&side, size, keep](benchmark::State& st) {
        open(st, side, size, keep);
      })->Iterations(1)->Unit(benchmark::kMillisecond);
    };
    add(base + "/warmup/" + kSides[0].name, kSides[0], false);
    add(base + "/warmup/" + kSides[1].name, kSides[1], false);
    for (int rep = 0; rep < repetitions(); ++rep) {
      const std::string r = "/rep" + std::to_string(rep + 1) + "/";
      const Side& first = kSides[rep % 2];
      const Side& second = kSides[1 - rep % 2];
      add(base + r + first.name, first, true);
      add(base + r + second.name, second, true);
    }
  }
}

template <class F>
double median(const std::vector<Sample>& v, F f) {
  std::vector<double> x;
  for (const Sample& s : v) x.push_back(f(s));
  if (x.empty()) return 0;
  std::sort(x.begin(), x.end());
  const std::size_t n = x.size();
  return n % 2 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2;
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
