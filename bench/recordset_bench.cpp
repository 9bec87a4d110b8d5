// Opening the sales master over 100,000 transactions, against a plain ODBC
// fetch of the same statement by the same driver; and walking the master with
// its detail attached, against the detail statements alone.
//
//   build/bin/recordset_bench [--benchmark_filter=...]
//
// The database is built once in a temporary folder and removed at exit.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/Dms.h"
#include "data/client/recordset.h"
#include "platform/datetime.h"
#include "tools/demodb.h"

namespace {

constexpr int kTransactions = 100000;

struct Database {
  std::filesystem::path dir;
  std::string path;
  Database() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "storemaint-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    path = (dir / "bench.db").string();
    demodb::DemoSizes sizes;
    sizes.purchaseDocs = 10;
    sizes.salesDocs = kTransactions;
    sizes.maxSalesItems = 3;
    demodb::build(path, sizes, 7);
    platform::RegionalFormats f;
    platform::setRegionalFormats(f);
  }
  ~Database() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string connectionString() const { return "Provider=SQLOLEDB.1;Data Source=sqlite:" + path; }
};

Database& db() {
  static Database d;
  return d;
}

const char* kLowDate = "1900/1/1";
const char* kHighDate = "2999/12/31";

void setRange(data::TADOQuery& q) {
  q.Parameters().ParamByName("bgn_no").setAsString("00000000");
  q.Parameters().ParamByName("end_no").setAsString("99999999");
  q.Parameters().ParamByName("bgn_date").setAsString(kLowDate);
  q.Parameters().ParamByName("end_date").setAsString(kHighDate);
}

size_t heapInUse() { return mallinfo2().uordblks; }

void check(SQLRETURN rc, const char* what) {
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw std::runtime_error(what);
}

// The statement as the client receives it, fetched with nothing but ODBC calls:
// every column of every row read with SQLGetData into a buffer.
void BM_PlainOdbcFetch(benchmark::State& state) {
  SQLHENV env;
  SQLHDBC dbc;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string cs = "Driver=SQLite3;Database=" + db().path + ";";
  check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
        "connect");
  data::TDm dm;
  const std::string text = dm.qryTransM.Command().ClientText();
  long long rows = 0, bytes = 0;
  for (auto _ : state) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    char no1[] = "00000000", no2[] = "99999999";
    SQL_TIMESTAMP_STRUCT d1{1900, 1, 1, 0, 0, 0, 0}, d2{2999, 12, 31, 0, 0, 0, 0};
    SQLLEN n1 = SQL_NTS, n2 = SQL_NTS, n3 = sizeof d1, n4 = sizeof d2;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, no1, 9, &n1);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, no2, 9, &n2);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &d1, 0, &n3);
    SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &d2, 0, &n4);
    check(SQLExecDirect(st, (SQLCHAR*)text.c_str(), SQL_NTS), "exec");
    SQLSMALLINT cols = 0;
    SQLNumResultCols(st, &cols);
    char buf[256];
    rows = bytes = 0;
    while (SQL_SUCCEEDED(SQLFetch(st))) {
      for (SQLUSMALLINT c = 1; c <= cols; ++c) {
        SQLLEN ind = 0;
        SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind);
        if (ind > 0) bytes += ind;
      }
      ++rows;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  state.counters["rows"] = static_cast<double>(rows);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}
BENCHMARK(BM_PlainOdbcFetch)->Unit(benchmark::kMillisecond)->MinTime(3);

// Opening qryTransM: every row fetched into the client, calculated fields of
// the first window computed. The connection stays open across iterations so
// that both benchmarks measure the statement alone.
void BM_OpenQryTransM(benchmark::State& state) {
  data::TDm dm;
  dm.ADOConnection.SetConnectionString(db().connectionString());
  dm.ADOConnection.KeepConnection = true;
  setRange(dm.qryTransM);
  long long rows = 0;
  size_t heap = 0;
  for (auto _ : state) {
    dm.qryTransM.Close();
    size_t before = heapInUse();
    dm.qryTransM.Open();
    heap = heapInUse() - before;
    rows = dm.qryTransM.RecordCount();
  }
  // What the values take at the least: 8 bytes a number or date-time, the text bytes.
  long long raw = 0;
  dm.qryTransM.DisableControls();
  for (dm.qryTransM.First(); !dm.qryTransM.Eof(); dm.qryTransM.Next()) {
    for (int i = 0; i < dm.qryTransM.FieldCount(); ++i) {
      data::TField& f = dm.qryTransM.Field(i);
      if (f.Calculated() || f.IsNull()) continue;
      raw += f.DataType() == data::ftString ? static_cast<long long>(f.AsString().size()) : 8;
    }
  }
  dm.qryTransM.EnableControls();
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["heap_MB"] = heap / 1e6;
  state.counters["raw_MB"] = raw / 1e6;
  state.counters["heap_per_raw"] = static_cast<double>(heap) / static_cast<double>(raw);
}
BENCHMARK(BM_OpenQryTransM)->Unit(benchmark::kMillisecond)->MinTime(3);

// Walking all transactions one by one with the detail attached: one detail
// statement per move.
void BM_WalkWithDetail(benchmark::State& state) {
  data::TDm dm;
  dm.ADOConnection.SetConnectionString(db().connectionString());
  setRange(dm.qryTransM);
  dm.qryTransM.Open();
  dm.qryTransD.Open();
  long long moves = 0;
  for (auto _ : state) {
    moves = 0;
    for (dm.qryTransM.First(); !dm.qryTransM.Eof(); dm.qryTransM.Next()) ++moves;
  }
  state.counters["moves"] = static_cast<double>(moves);
}
BENCHMARK(BM_WalkWithDetail)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same detail statements sent straight to the client, one per transaction.
void BM_DetailStatementsAlone(benchmark::State& state) {
  data::TDm dm;
  dm.ADOConnection.SetConnectionString(db().connectionString());
  setRange(dm.qryTransM);
  dm.qryTransM.Open();
  std::vector<std::string> keys;
  keys.reserve(kTransactions);
  dm.qryTransM.DisableControls();
  for (dm.qryTransM.First(); !dm.qryTransM.Eof(); dm.qryTransM.Next()) keys.push_back(dm.qryTransM.FieldByName("TrNo").AsString());
  dm.qryTransM.EnableControls();
  const std::string text = dm.qryTransD.Command().ClientText();
  dbclient::Connection& client = dm.ADOConnection.Client();
  // One more run for the step that hits the end, as the walk makes.
  keys.push_back(keys.back());
  for (auto _ : state) {
    std::unique_ptr<dbclient::Recordset> rs;
    for (const std::string& k : keys) {
      dbclient::Parameter p;
      p.type = dbclient::DataType::adVarChar;
      p.size = 9;
      p.value = k;
      rs = client.openRecordset(text, {p});
    }
    benchmark::DoNotOptimize(rs);
  }
  state.counters["statements"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_DetailStatementsAlone)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
