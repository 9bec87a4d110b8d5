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
#include <unistd.h>

#include <algorithm>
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
#include "support/measure.h"
#include "support/plainodbc.h"
#include "support/salesrange.h"
#include "support/scratch.h"

namespace {

constexpr auto check = bench::checkOdbc;
using bench::median;
using bench::PlainConnection;
using bench::Timer;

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

PlainConnection& plainConnection() {
  static std::unique_ptr<PlainConnection> c;
  if (!c) c = std::make_unique<PlainConnection>(plainTds());
  return *c;
}

// --- the record-set layer

data::TDm& module() {
  static std::unique_ptr<data::TDm> m;
  if (!m) {
    m = std::make_unique<data::TDm>();
    m->ADOConnection.SetConnectionString(layerTds());
    m->ADOConnection.KeepConnection = true;
    bench::setWholeRange(m->qryTransM);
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
    bench::PlainResult r;
    bench::fetchPlain(st, r);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    record(state, "open/plain/" + std::to_string(size), t, r.rows, keep);
    benchmark::DoNotOptimize(r);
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

void walkPlain(benchmark::State& state, int size, bool keep) {
  useSize(size);
  PlainConnection& pc = plainConnection();
  const std::vector<std::string> ks = bench::transactionKeys(pc.dbc);
  data::TDm text;
  std::string sql = text.qryTransD.Command().ClientText();
  for (auto _ : state) {
    const Timer t;
    const bench::PlainWalk w = bench::walkDetails(pc.dbc, sql, ks);
    record(state, "walk/plain/" + std::to_string(size), t, static_cast<long long>(ks.size()), keep);
    benchmark::DoNotOptimize(w.sum);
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

using Side = bench::SizedSide;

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

void registerAll() {
  for (const Comparison& c : comparisons()) {
    bench::registerPlainAgainstClient(c.name, c.size, bench::repetitionsFromEnvironment(3), c.plain, c.client);
  }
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
