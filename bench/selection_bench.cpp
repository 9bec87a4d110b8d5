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
//   The same deletion on a database file on the disk, where every commit
//   waits for a sync, against the set-based floor (one DELETE of the items
//   and one of the headers, in one transaction) and against a transaction per
//   document; with and without the progress window's updates; and, when the
//   PostgreSQL test server runs (STOREMAINT_PG_PORT, scripts/pg-test-server.sh),
//   on PostgreSQL against its own floor.
//
//   build/bin/selection_bench [--benchmark_filter=...] [--sizes=10000,100000,1000000]
//                             [--delays=1,20] [--timeline]
//
//   With --delays, the deletion and its floor on PostgreSQL (and through the
//   TDS test server, when STOREMAINT_TDS_PORT, _LOGIN and _PASSWORD say where
//   it runs) also go through a link that holds every packet for half the
//   given round trip each way (bench/delay_proxy.py, started here), at the
//   smallest size, with the round trips per deleted document that the link
//   counted; and the reopen of the list after the deletion against a plain
//   ODBC open of the same list over the same link.
//
//   With --timeline, every statement the deletion command sends is shown as it
//   goes, with the time, round trips and page faults so far.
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
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/DeleteDocuments.h"
#include "app/LongWork.h"
#include "app/MainGrids.h"
#include "data/Dms.h"
#include "data/client/connection.h"
#include "data/client/connstring.h"
#include "grid/Wwdbgrid.h"
#include "platform/datetime.h"
#include "support/measure.h"
#include "support/plainodbc.h"
#include "support/salesrange.h"
#include "support/scratch.h"
#include "tools/demodb.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Wall and processor time of one timed section: the process's processor time,
// which on a machine shared with other work varies far less than the wall
// clock (the program's own threads count too).
struct Stopwatch : bench::Timer {
  Stopwatch() : bench::Timer(CLOCK_PROCESS_CPUTIME_ID) {}
};

// Sums of the timed sections of one benchmark, for the summary.
struct Sums {
  double wall = 0, cpu = 0;
  int runs = 0;
  void add(benchmark::State& state, const Stopwatch& w) {
    const double s = w.elapsed();
    wall += s;
    cpu += w.cpuUsed();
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

// Where a work copy lives: in memory, or on the disk, where a commit waits
// for the data to reach the disk.
enum Storage { kMemory = 0, kDisk = 1 };

std::string workCopy(int n, int storage = kMemory) {
  const fs::path root = storage == kDisk ? fs::temp_directory_path() : bench::memoryRoot();
  const std::string work = (bench::scratchFolder("selbench", root) / "work.db").string();
  fs::copy_file(templateOf(n), work, fs::copy_options::overwrite_existing);
  return work;
}

// --- the PostgreSQL test server

int gPgPort = 0;

std::string pgSchema() { return "selbench_" + std::to_string(::getpid()); }

// The links with a set delay (--delays=1,20: milliseconds per round trip),
// each a proxy in front of the PostgreSQL test server or of the TDS test
// server, by name ("pg-20ms", "tds-20ms").
struct DelayedLink {
  std::string server;  // "pg" or "tds"
  int roundTripMs = 0;
  int port = 0;
  pid_t proxy = 0;
  std::string countFile;
  // Round trips the proxy has seen since it started.
  long long roundTrips() const {
    std::FILE* in = std::fopen(countFile.c_str(), "r");
    if (!in) return 0;
    long long n = 0;
    if (std::fscanf(in, "%lld", &n) != 1) n = 0;
    std::fclose(in);
    return n;
  }
};
std::vector<int> gDelays;
std::map<std::string, DelayedLink> gLinks;
int gTdsPort = 0;

std::string linkName(const std::string& server, int roundTripMs) {
  return server + "-" + std::to_string(roundTripMs) + "ms";
}

// Straight to the server, or through the named link.
std::string pgConnectionString(const std::string& link = {}) {
  return "Provider=MSDASQL.1;Password=;User ID=postgres;Initial Catalog=storemaint;Data Source=dsn:storemaint_selbench" +
         (link.empty() ? std::string() : "_" + link.substr(link.find('-') + 1));
}

// The TDS test server serves the benchmark's PostgreSQL schema as a database.
std::string tdsConnectionString(const std::string& link = {}) {
  const int port = link.empty() ? gTdsPort : gLinks.at(link).port;
  return "Provider=SQLOLEDB.1;Password=" + std::string(std::getenv("STOREMAINT_TDS_PASSWORD")) +
         ";Persist Security Info=True;User ID=" + std::getenv("STOREMAINT_TDS_LOGIN") + ";Initial Catalog=" +
         pgSchema() + ";Data Source=127.0.0.1," + std::to_string(port);
}

// Starts bench/delay_proxy.py in front of a server, holding every packet
// half the round trip each way; gives its port.
DelayedLink startLink(const std::string& server, int targetPort, int roundTripMs) {
  DelayedLink link;
  link.server = server;
  link.roundTripMs = roundTripMs;
  link.countFile = (bench::scratchFolder("selbench", bench::memoryRoot()) /
                    ("roundtrips-" + linkName(server, roundTripMs))).string();
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  link.proxy = ::fork();
  if (link.proxy == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    const std::string target = std::to_string(targetPort), delay = std::to_string(roundTripMs / 2.0);
    ::execlp("python3", "python3", STOREMAINT_BENCH_SOURCE_DIR "/delay_proxy.py", "--target", target.c_str(),
             "--delay", delay.c_str(), "--count-file", link.countFile.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  if (line.rfind("PORT=", 0) != 0) throw std::runtime_error("the delay proxy did not start: " + line);
  link.port = std::atoi(line.c_str() + 5);
  return link;
}

void stopLinks() {
  for (auto& [name, link] : gLinks) {
    if (link.proxy > 0) {
      ::kill(link.proxy, SIGTERM);
      ::waitpid(link.proxy, nullptr, 0);
    }
  }
  gLinks.clear();
}

// A data source of this process whose sessions work in a schema of their own.
void usePostgresWhenThere() {
  const char* port = std::getenv("STOREMAINT_PG_PORT");
  if (!port || !*port) return;
  gPgPort = std::atoi(port);
  const fs::path ini = bench::scratchFolder("selbench", bench::memoryRoot()) / "odbc.ini";
  const char* tds = std::getenv("STOREMAINT_TDS_PORT");
  if (tds && *tds && std::getenv("STOREMAINT_TDS_LOGIN") && std::getenv("STOREMAINT_TDS_PASSWORD"))
    gTdsPort = std::atoi(tds);
  for (int ms : gDelays) {
    gLinks.emplace(linkName("pg", ms), startLink("pg", gPgPort, ms));
    if (gTdsPort != 0) gLinks.emplace(linkName("tds", ms), startLink("tds", gTdsPort, ms));
  }
  std::FILE* out = std::fopen(ini.c_str(), "w");
  auto section = [&](const std::string& name, int port) {
    std::fprintf(out,
                 "[%s]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=%d\nBoolsAsChar=0\n"
                 "ConnSettings=SET search_path TO %s\n",
                 name.c_str(), port, pgSchema().c_str());
  };
  section("storemaint_selbench", gPgPort);
  for (const auto& [name, link] : gLinks) {
    if (link.server == "pg") section("storemaint_selbench_" + std::to_string(link.roundTripMs) + "ms", link.port);
  }
  std::fclose(out);
  setenv("ODBCINI", ini.c_str(), 1);
}

void pgRun(const std::vector<std::string>& sql, const std::string& schemaFirst = {}) {
  dbclient::Connection c;
  c.open(pgConnectionString(), false);
  if (!schemaFirst.empty()) {
    c.execute("drop schema if exists " + pgSchema() + " cascade");
    c.execute("create schema " + pgSchema());
    c.execute("set search_path to " + pgSchema());
  }
  for (const std::string& s : sql) c.execute(s);
}

// The sales tables with `n` transactions of one to three items each, afresh.
void pgFill(int n) {
  std::vector<std::string> sql;
  for (std::string s : demodb::tableStatements()) {
    if (auto at = s.find("nvarchar("); at != std::string::npos) s.erase(at, 1);
    sql.push_back(s);
  }
  for (const std::string& s : demodb::indexStatements()) sql.push_back(s);
  const std::string count = std::to_string(n);
  sql.push_back(
      "insert into Transation (TrNo, StNo, TrDate, TrTime, TrPosNo, Type, TrAmount) "
      "select (10000000 + i)::text, 'S001', timestamp '2005-01-01' + i * interval '1 minute', "
      "timestamp '1899-12-30' + (i % 1440) * interval '1 minute', '01', '1', 100 from generate_series(1, " +
      count + ") i");
  sql.push_back(
      "insert into SaleItem (TrNo, ItemNo, SIType, SIPrice, SIQty, SIAmount) "
      "select (10000000 + i)::text, lpad(j::text, 13, '0'), '1', 10, 1, 10 "
      "from generate_series(1, " + count + ") i, generate_series(1, 1 + i % 3) j");
  sql.push_back("analyze");
  pgRun(sql, pgSchema());
}

void pgDropSchema() {
  if (gPgPort == 0) return;
  try {
    pgRun({"drop schema if exists " + pgSchema() + " cascade"});
  } catch (...) {
  }
}

std::string connectionString(const std::string& path) { return "Provider=SQLOLEDB.1;Data Source=sqlite:" + path; }

size_t heapInUse() { return mallinfo2().uordblks; }

// Pages this process has had the system fault in so far.
long long pageFaults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// The sales page as the program has it after a query: the data module, the
// master grid bound to the sales list, the statement query.
struct SalesPage {
  data::TDm dm;
  TwwDBGrid grid;
  data::TADOQuery tempQuery{"TempQuery"};

  explicit SalesPage(const std::string& path) : SalesPage(connectionString(path), 0) {}
  SalesPage(const std::string& cs, int) {
    dm.ADOConnection.SetConnectionString(cs);
    configureMasterGrid(grid, transferGridDefinitions());
    grid.setDataSource(&dm.dsTransM);
    grid.DataLink()->SetBufferCount(15);
    tempQuery.SetConnection(&dm.ADOConnection);
    bench::setWholeRange(dm.qryTransM);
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

// With --timeline: every statement the command sends, as it goes, with the
// time, processor time, round trips and page faults so far in the command.
bool gTimeline = false;

void timelineLine(const Stopwatch& w, long long roundTrips, long long faults, const std::string& sql) {
  const std::size_t end = std::min(sql.find_first_of("\r\n"), std::size_t{60});
  std::fprintf(stderr, "  %8.2f ms [%7.2f] %3lld round trips %6lld faults %7zu bytes  %s\n", w.elapsed() * 1e3,
               w.cpuUsed() * 1e3, roundTrips, faults, sql.size(), sql.substr(0, end).c_str());
}

// The command as 刪除資料 runs it, after the confirmation: the walk, the
// statements in batches of documents, the reopen of the list. `page` makes the
// sales page of a fresh database for each run.
void runDeleteCommand(benchmark::State& state, const std::string& name,
                      const std::function<std::unique_ptr<SalesPage>()>& page, const TDeleteBatching& batching,
                      bool withProgress, const std::string& linkName = {}) {
  const int n = static_cast<int>(state.range(0));
  Sums sums, reopen;
  long long left = 0, roundTrips = 0, marked = 0;
  const DelayedLink* link = linkName.empty() ? nullptr : &gLinks.at(linkName);
  for (auto _ : state) {
    std::unique_ptr<SalesPage> p = page();
    marked += static_cast<long long>(p->markEveryTenth().size());
    const long long tripsBefore = link ? link->roundTrips() : 0;
    Stopwatch w;
    int listener = -1;
    const long long faultsBefore = pageFaults();
    if (gTimeline) {
      listener = p->dm.ADOConnection.Client().addStatementListener([&](const std::string& sql) {
        timelineLine(w, link ? link->roundTrips() - tripsBefore : 0, pageFaults() - faultsBefore, sql);
      });
    }
    const std::vector<std::string> keys = markedDocumentKeys(p->grid, p->dm.qryTransM, kSalesStatements);
    if (withProgress) {
      // As the command runs it: the busy pointer, the progress window after
      // half a second, its count renewed a few times a second.
      const long long total = static_cast<long long>(keys.size());
      TLongWork work(
          nullptr, QStringLiteral("刪除資料"),
          [total](long long done) { return QStringLiteral("已刪除 %1 / %2 筆").arg(done).arg(total); },
          TLongWork::Fetches::PaintOnly);
      deleteMarkedDocuments(p->grid, p->dm.qryTransM, p->dm.ADOConnection, kSalesStatements, keys,
                            [&](long long done, long long) { return work.step(done); }, batching);
    } else {
      deleteMarkedDocuments(p->grid, p->dm.qryTransM, p->dm.ADOConnection, kSalesStatements, keys, {},
                            batching);
    }
    sums.add(state, w);
    if (listener >= 0) {
      timelineLine(w, link ? link->roundTrips() - tripsBefore : 0, pageFaults() - faultsBefore, "(the command ends)");
      p->dm.ADOConnection.Client().removeStatementListener(listener);
    }
    if (link) roundTrips += link->roundTrips() - tripsBefore;
    left = p->dm.qryTransM.RecordCount();
    // For the reader: what the reopen of the list alone takes now.
    Stopwatch r;
    p->dm.qryTransM.Close();
    p->dm.qryTransM.Open();
    reopen.wall += r.elapsed();
    reopen.cpu += r.cpuUsed();
    ++reopen.runs;
  }
  keep(name + "/" + std::to_string(n), sums);
  keep("reopen-" + name + "/" + std::to_string(n), reopen);
  if (link) results()["trips-" + name + "/" + std::to_string(n)] = static_cast<double>(roundTrips) / marked;
  state.counters["documents_left"] = static_cast<double>(left);
  state.counters["reopen_ms"] = reopen.wall / reopen.runs * 1e3;
}

std::function<std::unique_ptr<SalesPage>()> sqlitePage(int n, int storage) {
  return [n, storage] { return std::make_unique<SalesPage>(workCopy(n, storage)); };
}

// Through the named link (none: straight to PostgreSQL); a link to the TDS
// test server goes to the same tables.
std::function<std::unique_ptr<SalesPage>()> serverPage(int n, const std::string& link = {}) {
  return [n, link] {
    pgFill(n);
    const bool tds = !link.empty() && gLinks.at(link).server == "tds";
    return std::make_unique<SalesPage>(tds ? tdsConnectionString(link) : pgConnectionString(link), 0);
  };
}

const char* storageName(int storage) { return storage == kDisk ? "disk" : "memory"; }

// In batches (the command's own), range(1) the storage.
void BM_DeleteCommand(benchmark::State& state) {
  const int storage = static_cast<int>(state.range(1));
  runDeleteCommand(state, storage == kDisk ? "delete-disk" : "delete", sqlitePage(static_cast<int>(state.range(0)), storage),
                   TDeleteBatching{}, false);
}

// The same with the progress window's updates.
void BM_DeleteCommandWithProgress(benchmark::State& state) {
  runDeleteCommand(state, "progress", sqlitePage(static_cast<int>(state.range(0)), kMemory), TDeleteBatching{}, true);
}

// The command with a transaction per document, as it was before batches.
void BM_DeleteCommandPerDocument(benchmark::State& state) {
  const int storage = static_cast<int>(state.range(1));
  TDeleteBatching one;
  one.maxDocuments = 1;
  runDeleteCommand(state, storage == kDisk ? "perdoc-disk" : "perdoc",
                   sqlitePage(static_cast<int>(state.range(0)), storage), one, false);
}

// Batches of range(2) documents with no bound on their time, on the disk: how
// the cost of the commits falls with the size of a batch.
void BM_DeleteCommandBatchSize(benchmark::State& state) {
  TDeleteBatching b;
  b.maxDocuments = static_cast<int>(state.range(2));
  b.maxTime = std::chrono::hours(1);
  runDeleteCommand(state, "batch" + std::to_string(b.maxDocuments) + "-disk",
                   sqlitePage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))), b, false);
}

void BM_PostgresDeleteCommand(benchmark::State& state) {
  runDeleteCommand(state, "pg-delete", serverPage(static_cast<int>(state.range(0))), TDeleteBatching{}, false);
}

// Over the named link, the size range(0).
void BM_DeleteCommandOverLink(benchmark::State& state, const std::string& link) {
  runDeleteCommand(state, "delete-" + link, serverPage(static_cast<int>(state.range(0)), link), TDeleteBatching{},
                   false, link);
}

void BM_PostgresDeleteCommandPerDocument(benchmark::State& state) {
  TDeleteBatching one;
  one.maxDocuments = 1;
  runDeleteCommand(state, "pg-perdoc", serverPage(static_cast<int>(state.range(0))), one, false);
}

// The floor: the same documents deleted by one DELETE of their items and one
// of their headers, in one transaction, through the database client.
void runSetBasedFloor(benchmark::State& state, const std::string& name,
                      const std::function<std::unique_ptr<SalesPage>()>& page, const std::string& linkName = {}) {
  const int n = static_cast<int>(state.range(0));
  Sums sums;
  long long roundTrips = 0, marked = 0;
  const DelayedLink* link = linkName.empty() ? nullptr : &gLinks.at(linkName);
  for (auto _ : state) {
    std::string cs;
    std::vector<std::string> keys;
    {
      std::unique_ptr<SalesPage> p = page();
      keys = p->markEveryTenth();
      cs = p->dm.ADOConnection.ConnectionString();
    }
    std::string list;
    for (const std::string& k : keys) list += (list.empty() ? "('" : ",'") + k + "'";
    list += ")";
    dbclient::Connection c;
    c.open(cs, false);
    marked += static_cast<long long>(keys.size());
    const long long tripsBefore = link ? link->roundTrips() : 0;
    Stopwatch w;
    c.beginTransaction();
    c.execute("delete from SaleItem where TrNo in " + list);
    c.execute("delete from Transation where TrNo in " + list);
    c.commit();
    sums.add(state, w);
    if (link) roundTrips += link->roundTrips() - tripsBefore;
  }
  keep(name + "/" + std::to_string(n), sums);
  if (link) results()["trips-" + name + "/" + std::to_string(n)] = static_cast<double>(roundTrips) / marked;
}

void BM_SetBasedFloor(benchmark::State& state) {
  const int storage = static_cast<int>(state.range(1));
  runSetBasedFloor(state, storage == kDisk ? "floor-disk" : "floor", sqlitePage(static_cast<int>(state.range(0)), storage));
}

void BM_PostgresSetBasedFloor(benchmark::State& state) {
  runSetBasedFloor(state, "pg-floor", serverPage(static_cast<int>(state.range(0))));
}

void BM_SetBasedFloorOverLink(benchmark::State& state, const std::string& link) {
  runSetBasedFloor(state, "floor-" + link, serverPage(static_cast<int>(state.range(0)), link), link);
}

constexpr auto check = bench::checkOdbc;

// --- the reopen of the list after the deletion, over a link

// The list as the command leaves it (every tenth transaction deleted), opened
// again through the record-set layer as the command does (the detail follows
// the master's first row), against plain ODBC opening the same statement with
// the same parameters over the same link and block-fetching every row into
// column arrays: where the reopen stands against its own floor. Both sides in
// every run, their order alternating; round trips per open as the link counts
// them.
void BM_ListReopenOverLink(benchmark::State& state, const std::string& linkName) {
  const int n = static_cast<int>(state.range(0));
  const DelayedLink& link = gLinks.at(linkName);
  const std::unique_ptr<SalesPage> page = serverPage(n, linkName)();
  {
    // As the command leaves it: every tenth transaction gone.
    std::string list;
    for (const std::string& k : page->markEveryTenth()) list += (list.empty() ? "('" : ",'") + k + "'";
    list += ")";
    page->grid.UnselectAllRecords();
    dbclient::Connection c;
    c.open(pgConnectionString(), false);
    c.execute("delete from SaleItem where TrNo in " + list);
    c.execute("delete from Transation where TrNo in " + list);
  }
  data::TADOQuery& m = page->dm.qryTransM;
  const dbclient::connstr::OdbcTarget target =
      dbclient::connstr::toOdbc(page->dm.ADOConnection.ConnectionString(), ".");
  bench::PlainConnection pc(target.connectionString);
  const std::string text = m.Command().ClientText();
  Sums layer, plain;
  long long layerTrips = 0, plainTrips = 0, layerFaults = 0, plainFaults = 0, rows = 0, plainRows = 0, runs = 0;
  auto layerOpen = [&] {
    const long long before = link.roundTrips();
    const long long faults = pageFaults();
    Stopwatch w;
    m.Close();
    m.Open();
    layerFaults += pageFaults() - faults;
    layer.wall += w.elapsed();
    layer.cpu += w.cpuUsed();
    ++layer.runs;
    layerTrips += link.roundTrips() - before;
    rows = m.RecordCount();
  };
  auto plainOpen = [&] {
    const long long before = link.roundTrips();
    const long long faults = pageFaults();
    Stopwatch w;
    SQLHSTMT st = SQL_NULL_HSTMT;
    check(SQLAllocHandle(SQL_HANDLE_STMT, pc.dbc, &st), SQL_HANDLE_DBC, pc.dbc, "statement");
    char lowNo[9] = "00000000", highNo[9] = "99999999";
    SQLLEN noLength = 8, dateLength = sizeof(SQL_TIMESTAMP_STRUCT);
    SQL_TIMESTAMP_STRUCT lowDate{1900, 1, 1, 0, 0, 0, 0}, highDate{2999, 12, 31, 0, 0, 0, 0};
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, lowNo, sizeof lowNo, &noLength);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, highNo, sizeof highNo, &noLength);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &lowDate, 0, &dateLength);
    SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &highDate, 0, &dateLength);
    check(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS), SQL_HANDLE_STMT, st,
          "list");
    bench::PlainResult r;
    bench::fetchPlain(st, r);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    plainFaults += pageFaults() - faults;
    plain.wall += w.elapsed();
    plain.cpu += w.cpuUsed();
    ++plain.runs;
    plainTrips += link.roundTrips() - before;
    plainRows = r.rows;
  };
  for (auto _ : state) {
    Stopwatch w;
    if (runs++ % 2 == 0) {
      layerOpen();
      plainOpen();
    } else {
      plainOpen();
      layerOpen();
    }
    state.SetIterationTime(w.elapsed());
  }
  const std::string sz = std::to_string(n);
  keep("reopen-layer-" + linkName + "/" + sz, layer);
  keep("reopen-plain-" + linkName + "/" + sz, plain);
  results()["trips-reopen-layer-" + linkName + "/" + sz] = static_cast<double>(layerTrips) / layer.runs;
  results()["trips-reopen-plain-" + linkName + "/" + sz] = static_cast<double>(plainTrips) / plain.runs;
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["plain_rows"] = static_cast<double>(plainRows);
  state.counters["faults"] = static_cast<double>(layerFaults) / layer.runs;
  state.counters["plain_faults"] = static_cast<double>(plainFaults) / plain.runs;
}

// The same statements through the raw ODBC API: per document, autocommit off,
// the item and the header statement, commit, autocommit on.
// A work copy of `n` transactions and the keys of every tenth, as the
// command would delete them.
std::string plainWorkCopy(int n, std::vector<std::string>& keys) {
  const std::string path = workCopy(n);
  SalesPage page(path);
  keys = page.markEveryTenth();
  return path;
}

void BM_PlainOdbcDeletes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Sums sums;
  for (auto _ : state) {
    std::vector<std::string> keys;
    bench::PlainConnection pc("Driver=SQLite3;Database=" + plainWorkCopy(n, keys) + ";");
    const SQLHDBC dbc = pc.dbc;
    Stopwatch w;
    for (const std::string& key : keys) {
      SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
      pc.exec(std::string(kSalesStatements.itemPrefix) + key + "' \r\n");
      pc.exec(std::string(kSalesStatements.headerPrefix) + key + "' \r\n");
      check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "commit");
      SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }
    sums.add(state, w);
    state.counters["statements"] = static_cast<double>(2 * keys.size());
  }
  keep("plain/" + std::to_string(n), sums);
}

// The same statements through the raw ODBC API as the command runs them on
// SQLite: one statement handle for all of them, autocommit off, a commit
// after every batch of the command's own size.
void BM_PlainOdbcBatches(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::size_t batch = static_cast<std::size_t>(TDeleteBatching{}.maxDocuments);
  Sums sums;
  for (auto _ : state) {
    std::vector<std::string> keys;
    bench::PlainConnection pc("Driver=SQLite3;Database=" + plainWorkCopy(n, keys) + ";");
    const SQLHDBC dbc = pc.dbc;
    SQLHSTMT st = SQL_NULL_HSTMT;
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, "statement");
    auto exec = [&](std::string text) {
      check(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_HANDLE_STMT, st, "delete");
      SQLFreeStmt(st, SQL_CLOSE);
    };
    Stopwatch w;
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      exec(std::string(kSalesStatements.itemPrefix) + keys[i] + "' \r\n");
      exec(std::string(kSalesStatements.headerPrefix) + keys[i] + "' \r\n");
      if ((i + 1) % batch == 0 || i + 1 == keys.size())
        check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "commit");
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    sums.add(state, w);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  keep("plainbatches/" + std::to_string(n), sums);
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
    for (int storage : {kMemory, kDisk}) {
      benchmark::RegisterBenchmark("BM_DeleteCommand", BM_DeleteCommand)
          ->Args({n, storage})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
      benchmark::RegisterBenchmark("BM_SetBasedFloor", BM_SetBasedFloor)
          ->Args({n, storage})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
      // On the disk every document waits for its sync: once is enough.
      benchmark::RegisterBenchmark("BM_DeleteCommandPerDocument", BM_DeleteCommandPerDocument)
          ->Args({n, storage})->UseManualTime()->Unit(benchmark::kMillisecond)
          ->Iterations(storage == kDisk ? 1 : iterations);
    }
    if (n == gSizes.front()) {
      for (int size : {10, 30, 100, 300, 1000}) {
        benchmark::RegisterBenchmark("BM_DeleteCommandBatchSize", BM_DeleteCommandBatchSize)
            ->Args({n, kDisk, size})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
      }
    }
    benchmark::RegisterBenchmark("BM_DeleteCommandWithProgress", BM_DeleteCommandWithProgress)
        ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
    if (gPgPort != 0) {
      const int pgIterations = n >= 100000 ? 1 : 3;
      benchmark::RegisterBenchmark("BM_PostgresDeleteCommand", BM_PostgresDeleteCommand)
          ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(pgIterations);
      benchmark::RegisterBenchmark("BM_PostgresDeleteCommandPerDocument", BM_PostgresDeleteCommandPerDocument)
          ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(pgIterations);
      benchmark::RegisterBenchmark("BM_PostgresSetBasedFloor", BM_PostgresSetBasedFloor)
          ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(pgIterations);
      // Over the slow links, side by side: the smallest size is enough.
      for (const auto& [name, link] : gLinks) {
        if (n != gSizes.front()) break;
        benchmark::RegisterBenchmark(("BM_DeleteCommandOverLink/" + name).c_str(), BM_DeleteCommandOverLink, name)
            ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(pgIterations);
        benchmark::RegisterBenchmark(("BM_SetBasedFloorOverLink/" + name).c_str(), BM_SetBasedFloorOverLink, name)
            ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(pgIterations);
        benchmark::RegisterBenchmark(("BM_ListReopenOverLink/" + name).c_str(), BM_ListReopenOverLink, name)
            ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
      }
    }
    benchmark::RegisterBenchmark("BM_PlainOdbcDeletes", BM_PlainOdbcDeletes)
        ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
    benchmark::RegisterBenchmark("BM_PlainOdbcBatches", BM_PlainOdbcBatches)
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
    const std::string d = "delete/" + sz, p = "plain/" + sz, l = "layer/" + sz, o = "reopen-delete/" + sz;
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
  // Each line: the command beside its references, wall clock [processor time].
  auto line = [&](const char* what, const std::string& sz, const std::string& cmd, const std::string& ref,
                  const char* refName, double goal) {
    if (!has(cmd + "/" + sz) || !has(ref + "/" + sz)) return;
    const double a = r[cmd + "/" + sz], b = r[ref + "/" + sz];
    const double ac = r[cmd + "/" + sz + "/cpu"], bc = r[ref + "/" + sz + "/cpu"];
    std::printf("%s, %s transactions: %s %.0f ms [%.0f], %s %.0f ms [%.0f]: ratio %.2f [%.2f]", what, sz.c_str(),
                cmd.c_str(), a * 1e3, ac * 1e3, refName, b * 1e3, bc * 1e3, a / b, ac / bc);
    if (goal > 0) std::printf(" (goal <= %.2f: %s)", goal, a / b <= goal ? "met" : "MISSED");
    std::printf("\n");
  };
  for (int n : gSizes) {
    const std::string sz = std::to_string(n);
    line("delete on the disk", sz, "delete-disk", "floor-disk", "set-based floor", 4.0);
    // The command less the reopen of the list (measured on its own after it)
    // against plain ODBC running the same statements in the same batches.
    if (has("delete/" + sz) && has("reopen-delete/" + sz) && has("plainbatches/" + sz)) {
      const double a = r["delete/" + sz] - r["reopen-delete/" + sz], b = r["plainbatches/" + sz];
      const double ac = r["delete/" + sz + "/cpu"] - r["reopen-delete/" + sz + "/cpu"], bc = r["plainbatches/" + sz + "/cpu"];
      std::printf(
          "delete in memory less the reopen, %s transactions: %.0f ms [%.0f], plain ODBC in the same batches %.0f ms "
          "[%.0f]: ratio %.2f [%.2f] (goal <= 1.10: %s)\n",
          sz.c_str(), a * 1e3, ac * 1e3, b * 1e3, bc * 1e3, a / b, ac / bc, ac / bc <= 1.1 ? "met" : "MISSED");
    }
    line("delete on the disk", sz, "perdoc-disk", "floor-disk", "set-based floor", 0);
    line("delete in memory", sz, "delete", "floor", "set-based floor", 0);
    line("delete in memory", sz, "delete", "perdoc", "a transaction per document", 0);
    line("progress window", sz, "progress", "delete", "without it", 1.03);
    line("PostgreSQL", sz, "pg-delete", "pg-floor", "set-based floor", 0);
    line("PostgreSQL", sz, "pg-perdoc", "pg-floor", "set-based floor", 0);
    for (const auto& [name, link] : gLinks) {
      const std::string what = std::string(link.server == "pg" ? "PostgreSQL" : "SQL Server protocol") + " over " +
                               std::to_string(link.roundTripMs) + " ms round trips";
      line(what.c_str(), sz, "delete-" + name, "floor-" + name, "set-based floor", 3.0);
      // The command's share without the reopen of the list (measured on its
      // own after each run), against the same floor.
      const std::string d = "delete-" + name + "/" + sz, o = "reopen-delete-" + name + "/" + sz,
                        f = "floor-" + name + "/" + sz;
      if (has(d) && has(o) && has(f)) {
        std::printf("  the command less the reopen %.0f ms [%.0f]: ratio %.2f to the floor; the reopen %.0f ms [%.0f]\n",
                    (r[d] - r[o]) * 1e3, (r[d + "/cpu"] - r[o + "/cpu"]) * 1e3, (r[d] - r[o]) / r[f], r[o] * 1e3,
                    r[o + "/cpu"] * 1e3);
      }
      line(("  the reopen of the list over " + std::to_string(link.roundTripMs) + " ms").c_str(), sz,
           "reopen-layer-" + name, "reopen-plain-" + name, "plain ODBC", 0);
      if (has("trips-reopen-layer-" + name + "/" + sz)) {
        std::printf("  round trips per open of the list: layer (with the detail) %.1f, plain ODBC %.1f\n",
                    r["trips-reopen-layer-" + name + "/" + sz], r["trips-reopen-plain-" + name + "/" + sz]);
      }
      if (has("trips-delete-" + name + "/" + sz) && has("trips-floor-" + name + "/" + sz)) {
        std::printf("  round trips per deleted document: command %.3f, set-based floor %.3f\n",
                    r["trips-delete-" + name + "/" + sz], r["trips-floor-" + name + "/" + sz]);
      }
    }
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
    if (a == "--timeline") {
      gTimeline = true;
    } else if (a.rfind("--delays=", 0) == 0) {
      for (std::size_t start = 9; start < a.size();) {
        std::size_t end = a.find(',', start);
        if (end == std::string::npos) end = a.size();
        gDelays.push_back(std::stoi(a.substr(start, end - start)));
        start = end + 1;
      }
    } else if (a.rfind("--sizes=", 0) == 0) {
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
  usePostgresWhenThere();
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  pgDropSchema();
  stopLinks();
  return 0;
}
