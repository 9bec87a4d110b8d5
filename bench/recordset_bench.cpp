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
#include <time.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/Dms.h"
#include "platform/datetime.h"
#include "support/scratch.h"
#include "tools/demodb.h"

namespace {

using Clock = std::chrono::steady_clock;

// --- measuring

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the calling thread (the SQLite driver works on it): on a machine
// shared with other work it varies far less than the elapsed time.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Elapsed and CPU time of one timed region.
struct Timer {
  Clock::time_point wall = Clock::now();
  double cpu = threadCpuSeconds();
  double elapsed() const { return seconds(Clock::now() - wall); }
  double cpuUsed() const { return threadCpuSeconds() - cpu; }
};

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

long long heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

// Returns freed memory to the system and restarts the peak RSS from the
// current RSS; gives the current RSS.
long long resetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusBytes("VmRSS");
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

const char* kLowNo = "00000000";
const char* kHighNo = "99999999";
const char* kLowDate = "1900/1/1";
const char* kHighDate = "2999/12/31";

// --- plain ODBC

constexpr auto check = bench::checkOdbc;

struct PlainConnection {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  explicit PlainConnection(const std::string& path) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string cs = "Driver=SQLite3;Database=" + path + ";";
    check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "connect");
  }
  ~PlainConnection() {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

// A result held the simple way: per column, fixed values packed at their
// width (date-times as 8-byte day numbers), texts in one byte run with end
// offsets, a null bit per row.
struct PlainColumn {
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLLEN width = 0;      // bound bytes per row
  int storedWidth = 0;   // bytes per value kept (0: text)
  std::vector<unsigned char> buffer;
  std::vector<SQLLEN> indicators;
  std::vector<unsigned char> fixed;
  std::string text;
  std::vector<std::uint32_t> ends;
  std::vector<bool> nulls;
};

struct PlainResult {
  std::vector<PlainColumn> columns;
  long long rows = 0;
  long long rawBytes = 0;
};

constexpr SQLULEN kPlainBlock = 256;

// Describes and binds every column of the statement's result for a block
// fetch of `block` rows.
void bindPlain(SQLHSTMT st, std::vector<PlainColumn>& columns, SQLULEN block, SQLULEN* fetched) {
  SQLSMALLINT count = 0;
  SQLNumResultCols(st, &count);
  columns.assign(static_cast<std::size_t>(count), PlainColumn{});
  for (SQLUSMALLINT c = 1; c <= count; ++c) {
    SQLCHAR name[128];
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(st, c, name, sizeof name, &nameLen, &type, &size, &digits, &nullable);
    PlainColumn& col = columns[c - 1];
    switch (type) {
      case SQL_SMALLINT: col.cType = SQL_C_SSHORT; col.width = 2; col.storedWidth = 2; break;
      case SQL_INTEGER: col.cType = SQL_C_SLONG; col.width = 4; col.storedWidth = 4; break;
      case SQL_BIGINT: col.cType = SQL_C_SBIGINT; col.width = 8; col.storedWidth = 8; break;
      case SQL_REAL: col.cType = SQL_C_FLOAT; col.width = 4; col.storedWidth = 4; break;
      case SQL_FLOAT: case SQL_DOUBLE: case SQL_DECIMAL: case SQL_NUMERIC:
        col.cType = SQL_C_DOUBLE; col.width = 8; col.storedWidth = 8; break;
      case SQL_TYPE_TIMESTAMP: case SQL_TYPE_DATE:
        col.cType = SQL_C_TYPE_TIMESTAMP; col.width = sizeof(SQL_TIMESTAMP_STRUCT); col.storedWidth = 8; break;
      default:
        // Up to four bytes per character of UTF-8, and the terminator.
        col.cType = SQL_C_CHAR; col.width = static_cast<SQLLEN>(std::max<SQLULEN>(size, 1) * 4 + 1); break;
    }
    col.buffer.resize(static_cast<std::size_t>(col.width) * block);
    col.indicators.resize(block);
    check(SQLBindCol(st, c, col.cType, col.buffer.data(), col.width, col.indicators.data()), SQL_HANDLE_STMT, st,
          "bind");
  }
  SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0);
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, fetched, 0);
}

double dayNumber(const SQL_TIMESTAMP_STRUCT& t) {
  return platform::encodeDateTime({t.year, t.month, t.day, t.hour, t.minute, t.second,
                                   static_cast<int>(t.fraction / 1000000u)});
}

// Block-fetches the whole result into `r`.
void fetchPlain(SQLHSTMT st, PlainResult& r, SQLULEN block) {
  SQLULEN fetched = 0;
  bindPlain(st, r.columns, block, &fetched);
  for (;;) {
    const SQLRETURN rc = SQLFetch(st);
    if (rc == SQL_NO_DATA) break;
    check(rc, SQL_HANDLE_STMT, st, "fetch");
    for (PlainColumn& col : r.columns) {
      for (SQLULEN i = 0; i < fetched; ++i) {
        const SQLLEN ind = col.indicators[i];
        const unsigned char* p = col.buffer.data() + static_cast<std::size_t>(col.width) * i;
        col.nulls.push_back(ind == SQL_NULL_DATA);
        if (col.storedWidth == 0) {
          if (ind > 0) col.text.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(ind));
          col.ends.push_back(static_cast<std::uint32_t>(col.text.size()));
          if (ind != SQL_NULL_DATA) r.rawBytes += std::max<SQLLEN>(ind, 0);
          continue;
        }
        if (col.cType == SQL_C_TYPE_TIMESTAMP) {
          SQL_TIMESTAMP_STRUCT t;
          std::memcpy(&t, p, sizeof t);
          const double d = ind == SQL_NULL_DATA ? 0 : dayNumber(t);
          const auto* b = reinterpret_cast<const unsigned char*>(&d);
          col.fixed.insert(col.fixed.end(), b, b + 8);
        } else {
          col.fixed.insert(col.fixed.end(), p, p + col.storedWidth);
        }
        if (ind != SQL_NULL_DATA) r.rawBytes += col.storedWidth;
      }
    }
    r.rows += static_cast<long long>(fetched);
  }
  SQLFreeStmt(st, SQL_UNBIND);
  // The bound buffers are not part of the result.
  for (PlainColumn& col : r.columns) {
    col.buffer = {};
    col.indicators = {};
  }
}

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

void setRange(data::TADOQuery& q) {
  q.Parameters().ParamByName("bgn_no").setAsString(kLowNo);
  q.Parameters().ParamByName("end_no").setAsString(kHighNo);
  q.Parameters().ParamByName("bgn_date").setAsString(kLowDate);
  q.Parameters().ParamByName("end_date").setAsString(kHighDate);
}

// One data module per database, its connection kept open.
data::TDm& module(int transactions) {
  static std::map<int, std::unique_ptr<data::TDm>> modules;
  auto& m = modules[transactions];
  if (!m) {
    m = std::make_unique<data::TDm>();
    m->ADOConnection.SetConnectionString("Provider=SQLOLEDB.1;Data Source=sqlite:" +
                                         databases().path(transactions));
    m->ADOConnection.KeepConnection = true;
    setRange(m->qryTransM);
  }
  return *m;
}

PlainConnection& plainConnection(int transactions) {
  static std::map<int, std::unique_ptr<PlainConnection>> connections;
  auto& c = connections[transactions];
  if (!c) c = std::make_unique<PlainConnection>(databases().path(transactions));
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
    fetchPlain(st, *r, kPlainBlock);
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
  PlainConnection& pc = plainConnection(size);
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_STMT, pc.dbc, &st);
  std::string text = "select TrNo from Transation order by TrNo";
  check(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_HANDLE_STMT, st, "keys");
  char buf[16];
  SQLLEN ind = 0;
  SQLBindCol(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
  while (SQL_SUCCEEDED(SQLFetch(st))) k.emplace_back(buf);
  SQLFreeHandle(SQL_HANDLE_STMT, st);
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
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, pc.dbc, &st);
    check(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_HANDLE_STMT, st, "prepare");
    char key[10] = {};
    SQLLEN keyLen = 0;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 9, 0, key, sizeof key, &keyLen);
    bool bound = false;
    PlainResult r;
    SQLULEN fetched = 0;
    long long rows = 0;
    double sum = 0;
    // One execution per move, and one more for the step that hits the end.
    for (std::size_t i = 0; i <= ks.size(); ++i) {
      const std::string& k = ks[std::min(i, ks.size() - 1)];
      std::memcpy(key, k.data(), k.size());
      keyLen = static_cast<SQLLEN>(k.size());
      check(SQLExecute(st), SQL_HANDLE_STMT, st, "execute");
      if (!bound) {
        bindPlain(st, r.columns, 16, &fetched);
        bound = true;
      }
      while (SQLFetch(st) != SQL_NO_DATA) {
        rows += static_cast<long long>(fetched);
        // Read every value once, as a program showing the rows would.
        for (const PlainColumn& col : r.columns) {
          for (SQLULEN j = 0; j < fetched; ++j) sum += static_cast<double>(col.indicators[j]) + col.buffer[col.width * j];
        }
      }
      SQLFreeStmt(st, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    s.seconds = t.elapsed();
    s.cpuSeconds = t.cpuUsed();
    s.units = static_cast<long long>(ks.size());
    benchmark::DoNotOptimize(sum);
    state.counters["item_rows"] = static_cast<double>(rows);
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

std::vector<int> benchSizes() {
  std::vector<int> sizes;
  if (const char* env = std::getenv("STOREMAINT_BENCH_SIZES")) {
    std::stringstream in(env);
    std::string item;
    while (std::getline(in, item, ',')) sizes.push_back(std::stoi(item));
  }
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  return sizes;
}

int repetitions(int size) {
  if (const char* env = std::getenv("STOREMAINT_BENCH_REPS")) return std::max(1, std::atoi(env));
  return 5;
}

using Side = void (*)(benchmark::State&, int, bool);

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
      const std::string base = std::string(c.name) + "/" + std::to_string(size);
      auto add = [&](const std::string& name, Side side, bool keep) {
        benchmark::RegisterBenchmark(name.c_str(), [side, size, keep](benchmark::State& st) { side(st, size, keep); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
      };
      add(base + "/warmup/plain", c.plain, false);
      add(base + "/warmup/client", c.client, false);
      for (int rep = 0; rep < repetitions(size); ++rep) {
        const std::string r = "/rep" + std::to_string(rep + 1);
        if (rep % 2 == 0) {
          add(base + r + "/plain", c.plain, true);
          add(base + r + "/client", c.client, true);
        } else {
          add(base + r + "/client", c.client, true);
          add(base + r + "/plain", c.plain, true);
        }
      }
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

template <class F>
double least(const std::vector<Sample>& v, F f) {
  double x = 0;
  for (const Sample& s : v) x = x == 0 ? f(s) : std::min(x, f(s));
  return x;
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
      const double pm = least(p, [](const Sample& s) { return s.cpuPerUnitUs; });
      const double lm = least(l, [](const Sample& s) { return s.cpuPerUnitUs; });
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
