// The record-set layer against plain ODBC doing the same work the fastest
// simple way, both through the FreeTDS driver over the TDS test server (in
// front of the test PostgreSQL server):
//
//   open  opening qryTransM (every transaction fetched and held) against a
//         plain block fetch of the same statement into column arrays;
//   walk  walking qryTransM from first to last with qryTransD attached (one
//         detail requery per move) against one prepared statement executed
//         per key, its rows block-fetched.
//
// The open runs over 100,000 transactions, the walk over 10,000 (each move is
// a round trip to the server), the two sides interleaved (their order
// alternating) with repetitions, after a warm-up pair. The server's own speed
// is not the program's, so the figure is the ratio: per comparison the
// medians of both sides in elapsed time (server included) and in CPU time of
// the calling thread (the program's own work: driver, client and layer).
//
//   STOREMAINT_PG_PORT=... STOREMAINT_TDS_PORT=... STOREMAINT_TDS_LOGIN=...
//     STOREMAINT_TDS_PASSWORD=... build/bin/tds_bench
//   STOREMAINT_BENCH_SIZES=100000,10000 STOREMAINT_BENCH_REPS=3 build/bin/tds_bench
//
// (scripts/test.sh starts such servers; by hand, see scripts/tds-test-server.sh.)
// The tables are made in a PostgreSQL schema of this process (not timed) and
// dropped at exit.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/Dms.h"
#include "platform/datetime.h"
#include "support/scratch.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto check = bench::checkOdbc;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timer {
  Clock::time_point wall = Clock::now();
  double cpu = threadCpuSeconds();
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - wall).count(); }
  double cpuUsed() const { return threadCpuSeconds() - cpu; }
};

struct Sample {
  double perUnitUs = 0, cpuPerUnitUs = 0;
};

std::map<std::string, std::vector<Sample>>& samples() {
  static std::map<std::string, std::vector<Sample>> s;
  return s;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string schemaName() { return "tds_bench_" + std::to_string(::getpid()); }

// --- plain ODBC

struct PlainConnection {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  explicit PlainConnection(std::string cs) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "connect");
  }
  ~PlainConnection() {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  void exec(std::string sql) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    const SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    try {
      check(rc, SQL_HANDLE_STMT, st, sql.c_str());
    } catch (...) {
      SQLFreeHandle(SQL_HANDLE_STMT, st);
      throw;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
};

std::string postgresOdbc() {
  return "Driver=PostgreSQL Unicode;Servername=127.0.0.1;Port=" + env("STOREMAINT_PG_PORT") +
         ";Database=storemaint;UID=postgres;";
}

std::string plainTds() {
  return "Driver=FreeTDS;Server=127.0.0.1;Port=" + env("STOREMAINT_TDS_PORT") + ";Database=" + schemaName() +
         ";UID=" + env("STOREMAINT_TDS_LOGIN") + ";PWD={" + env("STOREMAINT_TDS_PASSWORD") +
         "};TDS_Version=7.4;ClientCharset=UTF-8;";
}

std::string layerTds() {
  return "Provider=SQLOLEDB.1;Password=\"" + env("STOREMAINT_TDS_PASSWORD") + "\";User ID=" +
         env("STOREMAINT_TDS_LOGIN") + ";Initial Catalog=" + schemaName() + ";Data Source=127.0.0.1," +
         env("STOREMAINT_TDS_PORT");
}

// The sales tables as a store keeps them, with `transactions` rows of
// Transation (Big5 texts in the store column) and one to three items each.
struct Database {
  int transactions = 0;
  explicit Database(int n) : transactions(n) {
    PlainConnection pg(postgresOdbc());
    const std::string s = schemaName();
    pg.exec("drop schema if exists " + s + " cascade");
    pg.exec("create schema " + s);
    pg.exec("create table " + s +
            ".Transation (TrNo varchar(8) primary key, StNo varchar(4), TrDate timestamp(3), TrTime timestamp(3), "
            "TrPosNo varchar(2), PosClerk varchar(5), ClerkNo varchar(5), Invoice varchar(8), VipNo varchar(8), "
            "Type varchar(1), BusNo varchar(8), Discount float8, DisRate smallint, TrAmount float8, TrAmtT float8, "
            "TrAmtN float8, TrTax float8, TrCash integer, TrCreditCard integer, TrCreditCardNo varchar(16), "
            "TrGift integer, TrDebit integer, TrRepay integer)");
    pg.exec("create table " + s +
            ".SaleItem (TrNo varchar(8) not null, ItemNo varchar(13), ClsNo varchar(3), SIType varchar(1), "
            "SIPrice float8, SIQty float8, SIDiscount float8, SIDisRate float8, SIAmount float8, ImTax varchar(1), "
            "SupplierNo varchar(4), AvgCost float8, ShelfNo varchar(3))");
    pg.exec("insert into " + s +
            ".Transation select lpad(i::text, 8, '0'), case when i % 3 = 0 then '台北' else 'S001' end, "
            "timestamp '2005-01-01' + (i % 365) * interval '1 day', "
            "timestamp '2005-01-01 09:00' + (i % 365) * interval '1 day' + (i % 600) * interval '1 minute', "
            "'01', 'C0001', 'C0001', 'AB' || lpad(i::text, 6, '0'), null, (1 + i % 2)::text, null, 0, 0, "
            "i % 1000, i % 1000, round((i % 1000) / 1.05, 2), round((i % 1000) - (i % 1000) / 1.05, 2), i % 1000, "
            "0, null, 0, 0, 0 from generate_series(1, " +
            std::to_string(n) + ") i");
    pg.exec("insert into " + s +
            ".SaleItem select t.TrNo, '47100000' || lpad(j::text, 5, '0'), 'A01', '1', 50, j, 0, 0, 50 * j, '1', "
            "'中和', 30, 'A' || j from " +
            s + ".Transation t, generate_series(1, 3) j where j <= 1 + (t.TrNo::int % 3)");
    pg.exec("create index on " + s + ".SaleItem (TrNo)");
    pg.exec("analyze " + s + ".Transation");
    pg.exec("analyze " + s + ".SaleItem");
  }
  ~Database() {
    try {
      PlainConnection pg(postgresOdbc());
      pg.exec("drop schema if exists " + schemaName() + " cascade");
    } catch (...) {
    }
  }
};

std::unique_ptr<Database> gDatabase;

// Tables of the size asked for (one size at a time: they are made afresh).
void useSize(int transactions) {
  if (gDatabase && gDatabase->transactions == transactions) return;
  gDatabase.reset();
  std::fprintf(stderr, "making %d transactions on the server...\n", transactions);
  gDatabase = std::make_unique<Database>(transactions);
}

struct PlainColumn {
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLLEN width = 0;
  int storedWidth = 0;
  std::vector<unsigned char> buffer;
  std::vector<SQLLEN> indicators;
  std::vector<unsigned char> fixed;
  std::string text;
  std::vector<std::uint32_t> ends;
  std::vector<bool> nulls;
};

constexpr SQLULEN kPlainBlock = 256;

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
      case SQL_FLOAT: case SQL_DOUBLE: case SQL_REAL: case SQL_DECIMAL: case SQL_NUMERIC:
        col.cType = SQL_C_DOUBLE; col.width = 8; col.storedWidth = 8; break;
      case SQL_TYPE_TIMESTAMP:
        col.cType = SQL_C_TYPE_TIMESTAMP; col.width = sizeof(SQL_TIMESTAMP_STRUCT); col.storedWidth = 8; break;
      default:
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

long long fetchPlain(SQLHSTMT st, std::vector<PlainColumn>& columns) {
  SQLULEN fetched = 0;
  long long rows = 0;
  bindPlain(st, columns, kPlainBlock, &fetched);
  for (;;) {
    const SQLRETURN rc = SQLFetch(st);
    if (rc == SQL_NO_DATA) break;
    check(rc, SQL_HANDLE_STMT, st, "fetch");
    for (PlainColumn& col : columns) {
      for (SQLULEN i = 0; i < fetched; ++i) {
        const SQLLEN ind = col.indicators[i];
        const unsigned char* p = col.buffer.data() + static_cast<std::size_t>(col.width) * i;
        col.nulls.push_back(ind == SQL_NULL_DATA);
        if (col.storedWidth == 0) {
          if (ind > 0) col.text.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(ind));
          col.ends.push_back(static_cast<std::uint32_t>(col.text.size()));
        } else if (col.cType == SQL_C_TYPE_TIMESTAMP) {
          SQL_TIMESTAMP_STRUCT t;
          std::memcpy(&t, p, sizeof t);
          const double d = ind == SQL_NULL_DATA ? 0
                                                : platform::encodeDateTime({t.year, t.month, t.day, t.hour, t.minute,
                                                                            t.second,
                                                                            static_cast<int>(t.fraction / 1000000u)});
          const auto* b = reinterpret_cast<const unsigned char*>(&d);
          col.fixed.insert(col.fixed.end(), b, b + 8);
        } else {
          col.fixed.insert(col.fixed.end(), p, p + col.storedWidth);
        }
      }
    }
    rows += static_cast<long long>(fetched);
  }
  SQLFreeStmt(st, SQL_UNBIND);
  return rows;
}

PlainConnection& plainConnection() {
  static std::unique_ptr<PlainConnection> c;
  if (!c) c = std::make_unique<PlainConnection>(plainTds());
  return *c;
}

// --- the record-set layer

void setRange(data::TADOQuery& q) {
  q.Parameters().ParamByName("bgn_no").setAsString("00000000");
  q.Parameters().ParamByName("end_no").setAsString("99999999");
  q.Parameters().ParamByName("bgn_date").setAsString("1900/1/1");
  q.Parameters().ParamByName("end_date").setAsString("2999/12/31");
}

data::TDm& module() {
  static std::unique_ptr<data::TDm> m;
  if (!m) {
    m = std::make_unique<data::TDm>();
    m->ADOConnection.SetConnectionString(layerTds());
    m->ADOConnection.KeepConnection = true;
    setRange(m->qryTransM);
  }
  return *m;
}

// --- the comparisons

void record(benchmark::State& state, const std::string& k, const Timer& t, long long units, bool keep) {
  Sample s;
  s.perUnitUs = t.elapsed() * 1e6 / static_cast<double>(std::max<long long>(units, 1));
  s.cpuPerUnitUs = t.cpuUsed() * 1e6 / static_cast<double>(std::max<long long>(units, 1));
  state.counters["per_unit_us"] = s.perUnitUs;
  state.counters["cpu_per_unit_us"] = s.cpuPerUnitUs;
  if (keep) samples()[k].push_back(s);
}

void openPlain(benchmark::State& state, int size, bool keep) {
  useSize(size);
  PlainConnection& pc = plainConnection();
  data::TDm text;
  std::string sql = text.qryTransM.Command().ClientText();
  char no1[9] = "00000000", no2[9] = "99999999";
  SQL_TIMESTAMP_STRUCT d1{1900, 1, 1, 0, 0, 0, 0}, d2{2999, 12, 31, 0, 0, 0, 0};
  SQLLEN n1 = SQL_NTS, n2 = SQL_NTS, n3 = sizeof d1, n4 = sizeof d2;
  for (auto _ : state) {
    const Timer t;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, pc.dbc, &st);
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, no1, 9, &n1);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, no2, 9, &n2);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &d1, 0, &n3);
    SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &d2, 0, &n4);
    check(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_HANDLE_STMT, st, "exec");
    std::vector<PlainColumn> columns;
    const long long rows = fetchPlain(st, columns);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    record(state, "open/plain/" + std::to_string(size), t, rows, keep);
    benchmark::DoNotOptimize(columns);
  }
}

void openClient(benchmark::State& state, int size, bool keep) {
  useSize(size);
  data::TDm& dm = module();
  for (auto _ : state) {
    dm.qryTransD.Close();
    dm.qryTransM.Close();
    const Timer t;
    dm.qryTransM.Open();
    record(state, "open/client/" + std::to_string(size), t, dm.qryTransM.RecordCount(), keep);
    dm.qryTransM.Close();
  }
}

std::vector<std::string> keys() {
  std::vector<std::string> k;
  PlainConnection& pc = plainConnection();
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
  useSize(size);
  PlainConnection& pc = plainConnection();
  const std::vector<std::string> ks = keys();
  data::TDm text;
  std::string sql = text.qryTransD.Command().ClientText();
  for (auto _ : state) {
    const Timer t;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, pc.dbc, &st);
    check(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_HANDLE_STMT, st, "prepare");
    char key[10] = {};
    SQLLEN keyLen = 0;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 9, 0, key, sizeof key, &keyLen);
    bool bound = false;
    std::vector<PlainColumn> columns;
    SQLULEN fetched = 0;
    double sum = 0;
    for (std::size_t i = 0; i <= ks.size(); ++i) {
      const std::string& k = ks[std::min(i, ks.size() - 1)];
      std::memcpy(key, k.data(), k.size());
      keyLen = static_cast<SQLLEN>(k.size());
      check(SQLExecute(st), SQL_HANDLE_STMT, st, "execute");
      if (!bound) {
        bindPlain(st, columns, 16, &fetched);
        bound = true;
      }
      while (SQLFetch(st) != SQL_NO_DATA) {
        for (const PlainColumn& col : columns) {
          for (SQLULEN j = 0; j < fetched; ++j) sum += static_cast<double>(col.indicators[j]) + col.buffer[col.width * j];
        }
      }
      SQLFreeStmt(st, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    record(state, "walk/plain/" + std::to_string(size), t, static_cast<long long>(ks.size()), keep);
    benchmark::DoNotOptimize(sum);
  }
}

void walkClient(benchmark::State& state, int size, bool keep) {
  useSize(size);
  data::TDm& dm = module();
  dm.qryTransM.Open();
  dm.qryTransD.Open();
  for (auto _ : state) {
    const Timer t;
    long long moves = 0;
    for (dm.qryTransM.First(); !dm.qryTransM.Eof(); dm.qryTransM.Next()) ++moves;
    record(state, "walk/client/" + std::to_string(size), t, moves, keep);
  }
  dm.qryTransD.Close();
  dm.qryTransM.Close();
}

using Side = void (*)(benchmark::State&, int, bool);

struct Comparison {
  const char* name;
  Side plain, client;
  int size;
};

std::vector<Comparison> comparisons() {
  int open = 100000, walk = 10000;
  if (const std::string s = env("STOREMAINT_BENCH_SIZES"); !s.empty()) {
    std::stringstream in(s);
    std::string a, b;
    std::getline(in, a, ',');
    std::getline(in, b, ',');
    open = std::stoi(a);
    walk = b.empty() ? open : std::stoi(b);
  }
  return {{"open", openPlain, openClient, open}, {"walk", walkPlain, walkClient, walk}};
}

int repetitions() {
  if (const std::string r = env("STOREMAINT_BENCH_REPS"); !r.empty()) return std::max(1, std::atoi(r.c_str()));
  return 3;
}

void registerAll() {
  for (const Comparison& c : comparisons()) {
    const std::string base = std::string(c.name) + "/" + std::to_string(c.size);
    const int size = c.size;
    auto add = [&](const std::string& name, Side side, bool keep) {
      benchmark::RegisterBenchmark(name.c_str(), [side, size, keep](benchmark::State& st) { side(st, size, keep); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    };
    add(base + "/warmup/plain", c.plain, false);
    add(base + "/warmup/client", c.client, false);
    for (int rep = 0; rep < repetitions(); ++rep) {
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
  std::printf("\nSummary over FreeTDS and the TDS test server (medians; ratio = record-set layer / plain ODBC;\n"
              "wall includes the server's time, cpu is the calling thread's: driver, client and layer)\n");
  for (const Comparison& c : comparisons()) {
    const auto& p = samples()["" + std::string(c.name) + "/plain/" + std::to_string(c.size)];
    const auto& l = samples()["" + std::string(c.name) + "/client/" + std::to_string(c.size)];
    if (p.empty() || l.empty()) continue;
    const char* unit = std::string(c.name) == "open" ? "row" : "move";
    const double pu = median(p, [](const Sample& s) { return s.perUnitUs; });
    const double lu = median(l, [](const Sample& s) { return s.perUnitUs; });
    const double pc = median(p, [](const Sample& s) { return s.cpuPerUnitUs; });
    const double lc = median(l, [](const Sample& s) { return s.cpuPerUnitUs; });
    std::printf("%-4s %8d  wall  plain %9.3f us/%-4s  layer %9.3f us/%-4s  ratio %.2f\n", c.name, c.size, pu, unit,
                lu, unit, lu / pu);
    std::printf("%-4s %8d  cpu   plain %9.3f us/%-4s  layer %9.3f us/%-4s  ratio %.2f\n", c.name, c.size, pc, unit,
                lc, unit, lc / pc);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  platform::RegionalFormats f;
  platform::setRegionalFormats(f);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (env("STOREMAINT_PG_PORT").empty() || env("STOREMAINT_TDS_PORT").empty()) {
    std::fprintf(stderr, "tds_bench: STOREMAINT_PG_PORT, STOREMAINT_TDS_PORT, STOREMAINT_TDS_LOGIN and "
                         "STOREMAINT_TDS_PASSWORD must name the test servers (see scripts/tds-test-server.sh)\n");
    return 2;
  }
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  gDatabase.reset();
  return 0;
}
