#include "app/DeleteDocuments.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "data/ADODB.h"
#include "data/client/connection.h"
#include "data/client/connstring.h"
#include "data/client/progress.h"
#include "data/client/recordset.h"
#include "data/errors.h"
#include "grid/Wwdbigrd.h"
#include "platform/datetime.h"
#include "tools/archive.h"
#include "tools/deletionlog.h"

const TDocumentStatements kPurchaseStatements = {
    "ChgNo",
    "delete from ChgItem where ChgNo ='",
    "delete from Changes where ChgNo ='",
    &storearchive::kPurchaseTables,
};

const TDocumentStatements kSalesStatements = {
    "TrNo",
    "delete from SaleItem where TrNo ='",
    "delete from Transation where TrNo ='",
    &storearchive::kSalesTables,
};

namespace {

using Clock = std::chrono::steady_clock;

bool connectionWorks(data::TADOConnection& connection) {
  return connection.Client().state() == dbclient::ConnectionState::Open;
}

// The client's diagnostics carried by a failure, if any; they live as long
// as `failure` does.
const data::TClientDiagnostics* diagnosticsOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return data::clientDiagnosticsOf(e);
  } catch (...) {
  }
  return nullptr;
}

// A deadlock victim or a serialization failure: the server undid the
// statement because of another session's work at that moment, and the same
// statement may well go through when tried again.
bool isPassingConflict(std::exception_ptr failure) {
  const data::TClientDiagnostics* d = diagnosticsOf(failure);
  return d && dbclient::isDeadlock(d->records);
}

// Calls the client, its errors raised as the data layer's.
template <class Call>
auto asDataLayer(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const dbclient::Cancelled&) {
    throw data::EAbort();
  } catch (const dbclient::Error& e) {
    throw data::EOleException(e);
  }
}

void runStatements(dbclient::StatementBatch& runner, const std::vector<std::string>& texts) {
  asDataLayer([&] { runner.run(texts, nullptr); });
}

// A lock wait or a statement that ran out of time, other than a passing
// conflict: what it waited for is still held.
bool ranOutWaiting(std::exception_ptr failure) {
  const data::TClientDiagnostics* d = diagnosticsOf(failure);
  return d && !dbclient::isDeadlock(d->records) &&
         (d->cause == dbclient::Cause::Timeout || d->cause == dbclient::Cause::RowsLocked);
}

// The documents whose statements have run in the open transaction, which
// this object owns: whatever way the deletion ends, a transaction it began
// and did not commit is rolled back.
//
// Where the client sends statements together (a server), a batch is sent as
// one text, in one round trip, and committed at once; its size is chosen
// from how long the batch before took, so that a transaction lasts about
// `maxTime`, and never exceeds `maxDocuments`. The transaction then stays
// open from one batch to the next (a commit that goes on), so the mode is
// not switched for every batch. Where statements run one at a time (SQLite),
// the documents are added one by one and committed when the batch is full or
// has lasted long enough.
class Batch {
 public:
  Batch(dbclient::StatementBatch& runner, data::TADOConnection& connection, const TDocumentStatements& statements,
        const TDeleteBatching& limits)
      : runner_(runner), connection_(connection), statements_(statements), limits_(limits), joined_(runner.joined()) {}
  ~Batch() { abandon(); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // How many of the `left` documents the next add() takes.
  std::size_t nextSize(std::size_t left) const {
    if (!joined_ || limits_.maxTime.count() <= 0) return 1;
    const std::size_t most = static_cast<std::size_t>(std::max(1, limits_.maxDocuments));
    std::size_t n = std::min<std::size_t>(most, kFirstBatch);
    if (lastCount_ > 0) {
      // A batch takes its round trips (the statements', the commit's)
      // whatever its size, and a time per document beyond them. The commit
      // is a round trip with little work for the server: twice its time
      // stands for the batch's waits for the link, and the rest of the last
      // batch's time, at least a microsecond a document, for its documents.
      // The documents get what maxTime leaves, and never less time than the
      // waits (a link slower than maxTime). A batch grows at most kGrowth-fold
      // at a time, since the last batch may have been cheaper per document
      // than the next.
      const Clock::duration waits = 2 * lastCommitTook_;
      const Clock::duration documents = std::max(lastTook_ - waits, Clock::duration::zero());
      const auto perDocument =
          std::max<Clock::duration>(documents / static_cast<long long>(lastCount_), std::chrono::microseconds(1));
      const Clock::duration room =
          std::max(std::chrono::duration_cast<Clock::duration>(limits_.maxTime) - waits, waits);
      const auto fit = static_cast<std::size_t>(room / perDocument);
      n = std::clamp<std::size_t>(fit, 1, std::min(most, kGrowth * lastCount_));
    }
    return std::min(n, left);
  }

  // Runs the statements of the documents with the given (quoted) keys (one
  // where statements run one at a time) and, where they went together or the
  // limits say so, commits. Returns how many of `keys` were dealt with. On a
  // failure the batch is undone and its documents before the failing one are
  // deleted again; the failing one is tried again alone after a passing
  // conflict, up to `conflictRetries` more times, and any other failure
  // passes on. Where the statements went together, the failing one is found
  // by halves (see redoInHalves).
  std::size_t add(const std::vector<std::string>& keys, bool more) {
    begin();
    const Clock::time_point sent = Clock::now();
    std::vector<std::string> texts;
    texts.reserve(2 * keys.size());
    for (const std::string& key : keys) {
      texts.push_back(itemStatement(key));
      texts.push_back(headerStatement(key));
    }
    try {
      runStatements(runner_, texts);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      if (joined_) {
        abandon();
        if (!connectionWorks(connection_)) std::rethrow_exception(failure);
        return redoInHalves(keys);
      }
      redo();
      if (!isPassingConflict(failure) || !connectionWorks(connection_)) std::rethrow_exception(failure);
      runAlone(keys, 0, limits_.conflictRetries);
      return keys.size();
    }
    pending_.insert(pending_.end(), keys.begin(), keys.end());
    if (joined_ || static_cast<int>(pending_.size()) >= limits_.maxDocuments ||
        Clock::now() - started_ >= limits_.maxTime) {
      const Clock::time_point committing = Clock::now();
      commit(more);
      const Clock::time_point committed = Clock::now();
      lastCount_ = keys.size();
      lastTook_ = committed - sent;
      lastCommitTook_ = committed - committing;
    }
    return keys.size();
  }

  // Commits the documents of the batch; with `more`, the next transaction
  // opens at once.
  void commit(bool more = false) {
    if (!owned_) return;
    try {
      if (more) {
        connection_.CommitRetaining();
        started_ = Clock::now();
      } else {
        connection_.CommitTrans();
        owned_ = false;
      }
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      if (!connectionWorks(connection_)) {
        // The commit was on its way when the connection went: the server
        // may or may not have carried it out.
        owned_ = false;
        uncertain_ = static_cast<long long>(pending_.size());
        pending_.clear();
        std::rethrow_exception(failure);
      }
      // A commit that ran out of time waiting (SQLite: another program still
      // reads the file) would wait again for every document of a redo: the
      // batch is rolled back and its documents are not deleted.
      if (ranOutWaiting(failure)) {
        abandon();
        std::rethrow_exception(failure);
      }
      redo();
      std::rethrow_exception(failure);
    }
    deleted_ += static_cast<long long>(pending_.size());
    pending_.clear();
  }

  // Rolls back whatever of the batch is not committed; its documents are not
  // deleted. A rollback that fails has rolled back all the same: the client
  // gives the connection up then, and the server undoes the transaction.
  void abandon() noexcept {
    pending_.clear();
    if (!owned_) return;
    owned_ = false;
    try {
      if (connection_.InTransaction()) connection_.RollbackTrans();
    } catch (...) {
    }
  }

  // Opens the transaction the next documents join, if none is open.
  void begin() {
    if (owned_) return;
    connection_.BeginTrans();
    owned_ = true;
    started_ = Clock::now();
  }
  // Whether documents whose statements have run wait for the commit.
  bool holdsDocuments() const { return !pending_.empty(); }
  bool joined() const { return joined_; }

  // Documents committed for sure, and after them those whose commit the
  // server never confirmed.
  long long deleted() const { return deleted_; }
  long long uncertain() const { return uncertain_; }

 private:
  // The first batch sent together, before any time is known.
  static constexpr std::size_t kFirstBatch = 16;
  // How much larger than the last a batch may be.
  static constexpr std::size_t kGrowth = 16;

  // Each statement as it always stood as the only line of a query's text.
  std::string itemStatement(const std::string& key) const { return statements_.itemPrefix + key + "' \r\n"; }
  std::string headerStatement(const std::string& key) const { return statements_.headerPrefix + key + "' \r\n"; }

  // Deletes keys[at] in a transaction of its own, trying it again up to
  // `retries` times after a passing conflict; any other failure passes on.
  void runAlone(const std::vector<std::string>& keys, std::size_t at, int retries) {
    for (int attempt = 0; !runTogether(keys, at, at + 1); ++attempt) {
      if (attempt >= retries || !isPassingConflict(refused_)) std::rethrow_exception(refused_);
      std::this_thread::sleep_for(limits_.conflictPause * (attempt + 1));
    }
  }

  // A batch sent together failed and was rolled back. Which statement
  // failed is not told alike by every driver (PostgreSQL stops at it, SQL
  // Server goes on after it), so the batch's documents are sent again in
  // halves, each half in a transaction of its own that is committed when all
  // its statements went through, narrowing down to the first document that
  // fails; that one is tried alone, again after a passing conflict, and its
  // failure passes on. The outcome is that of one transaction per document,
  // in a number of round trips that grows with the logarithm of the batch,
  // not with its size. Works on keys[from, end); returns how many of them
  // were dealt with: up to and with the failing one, when it went through
  // this time.
  std::size_t redoInHalves(const std::vector<std::string>& keys, std::size_t from = 0) {
    std::size_t done = from, failing = keys.size();
    std::exception_ptr alone;  // how keys[done] failed when sent by itself
    while (failing - done > 1) {
      const std::size_t half = done + (failing - done) / 2;
      if (runTogether(keys, done, half)) {
        done = half;
      } else {
        failing = half;
        if (failing - done == 1) alone = refused_;
      }
    }
    if (alone && !isPassingConflict(alone)) std::rethrow_exception(alone);
    runAlone(keys, done, limits_.conflictRetries);
    return done + 1 - from;
  }

  // Deletes the documents `keys[from, to)` in a transaction of their own,
  // their statements in one text. False when a statement or the commit is
  // refused and the connection still works (the refusal kept in refused_):
  // nothing of them is deleted then.
  bool runTogether(const std::vector<std::string>& keys, std::size_t from, std::size_t to) {
    std::vector<std::string> texts;
    texts.reserve(2 * (to - from));
    for (std::size_t i = from; i < to; ++i) {
      texts.push_back(itemStatement(keys[i]));
      texts.push_back(headerStatement(keys[i]));
    }
    begin();
    bool committing = false;
    try {
      runStatements(runner_, texts);
      committing = true;
      connection_.CommitTrans();
    } catch (...) {
      if (committing && !connectionWorks(connection_)) {
        // The commit was on its way when the connection went.
        owned_ = false;
        uncertain_ = static_cast<long long>(to - from);
        throw;
      }
      refused_ = std::current_exception();
      abandon();
      if (!connectionWorks(connection_)) throw;
      return false;
    }
    owned_ = false;
    deleted_ += static_cast<long long>(to - from);
    return true;
  }

  // The batch failed: rolls it back and, where the connection still works,
  // deletes its documents again so that the outcome is that of one
  // transaction per document: all together first (they went through before
  // the failure), by halves if they fail again. Raises the first error of
  // those.
  void redo() {
    std::vector<std::string> keys;
    keys.swap(pending_);
    abandon();
    if (!connectionWorks(connection_)) return;
    for (std::size_t done = 0; done < keys.size();) {
      if (runTogether(keys, done, keys.size())) return;
      done += redoInHalves(keys, done);
    }
  }

  dbclient::StatementBatch& runner_;
  data::TADOConnection& connection_;
  const TDocumentStatements& statements_;
  const TDeleteBatching& limits_;
  const bool joined_;
  std::vector<std::string> pending_;
  bool owned_ = false;
  Clock::time_point started_;
  std::size_t lastCount_ = 0;
  Clock::duration lastTook_{};        // from sending its statements to its commit's answer
  Clock::duration lastCommitTook_{};  // its commit alone
  long long deleted_ = 0;
  long long uncertain_ = 0;
  std::exception_ptr refused_;
};

// Opens the list again over the same range and marks the records whose
// document number is in `marked`.
void reopenMarking(TwwCustomDBGrid& grid, data::TADOQuery& master, int keyColumn,
                   const std::unordered_set<std::string>& marked) {
  grid.UnselectAllRecords();
  master.Close();
  master.Open();
  if (marked.empty()) return;
  master.DisableControls();
  try {
    for (master.First(); !master.Eof(); master.Next()) {
      if (marked.count(grid.GetColumnDisplayText(keyColumn).toStdString())) grid.SelectRecord();
    }
    master.First();
  } catch (...) {
    master.EnableControls();
    throw;
  }
  master.EnableControls();
}

int keyColumnOf(const TwwCustomDBGrid& grid, const TDocumentStatements& statements) {
  const int column = grid.DataColumnOfField(QLatin1String(statements.keyField));
  if (column < 0) throw std::runtime_error("執行刪除資料錯誤 !");
  return column;
}

// Reads rows of the store for the archive, its errors raised as the data
// layer's.
std::unique_ptr<dbclient::Recordset> readRows(data::TADOConnection& connection, const std::string& sql,
                                              const dbclient::Parameters& params) {
  std::unique_ptr<dbclient::Recordset> rows =
      asDataLayer([&] { return connection.Client().openRecordset(sql, params); });
  if (!rows) throw std::runtime_error("執行刪除資料錯誤 !");
  return rows;
}

// Documents more than this are not read for the archive at once (SQL Server
// takes 2100 parameters at most). Each copy waits for its syncs: the fewer
// copies, the less the archive costs.
constexpr std::size_t kMostCopiedAtOnce = 2000;

// The copies of the confirmed documents in the archive. A copy is read from
// the store in the connection's open transaction (the header rows with one
// statement, the item rows with another) and written to the archive; a
// document may be deleted once ready() has said its copy is on the disk.
//
// Where documents go one at a time (SQLite), the copy runs up to
// kMostCopiedAtOnce documents ahead of them, and the next copy is read as
// soon as one is on the disk and written on a thread of its own while the
// documents before it are deleted: each write waits for a sync, and so do
// the deletion's commits. Only the writing runs there; the rows it reads
// are held at the client and stay untouched until it has ended.
class ArchiveCopies {
 public:
  ArchiveCopies(storearchive::ArchiveWriter& writer, data::TADOConnection& connection,
                const TDocumentStatements& statements, const std::vector<std::string>& keys)
      : writer_(writer), connection_(connection), statements_(statements), keys_(keys), items_(keys.size(), 0) {}
  ~ArchiveCopies() { settle(); }
  ArchiveCopies(const ArchiveCopies&) = delete;
  ArchiveCopies& operator=(const ArchiveCopies&) = delete;

  // Makes sure that keys[0, upTo) are copied, copying `ahead` documents at a
  // time; with `prefetch`, starts the copy of the next documents too. Raises
  // the archive's or the store's error; the documents of a copy that failed
  // are not on the disk.
  void ready(std::size_t upTo, std::size_t ahead, bool prefetch) {
    if (durable_ < upTo && flight_) land();
    while (durable_ < upTo) {
      const std::size_t to = std::min({keys_.size(), durable_ + kMostCopiedAtOnce, std::max(upTo, durable_ + ahead)});
      Flight f = read(durable_, to);
      writer_.write(*statements_.tables, *f.headers, *f.items);
      count(f);
      durable_ = to;
    }
    if (prefetch && !flight_ && requested_ < keys_.size()) {
      const std::size_t to = std::min(keys_.size(), requested_ + std::min(ahead, kMostCopiedAtOnce));
      flight_ = std::make_unique<Flight>(read(requested_, to));
      Flight& f = *flight_;
      f.written = std::async(std::launch::async,
                             [this, &f] { writer_.write(*statements_.tables, *f.headers, *f.items); });
    }
  }

  // Waits for a copy on its way, whatever its outcome.
  void settle() noexcept {
    if (!flight_) return;
    try {
      land();
    } catch (...) {
    }
  }

  // Whether keys[0, upTo) are on the disk.
  bool covers(std::size_t upTo) const { return durable_ >= upTo; }
  // Documents that may be in the archive: keys[0, requested()).
  std::size_t requested() const { return requested_; }
  // Item rows copied of keys[i].
  long long items(std::size_t i) const { return items_[i]; }

 private:
  struct Flight {
    std::size_t from = 0, to = 0;
    std::unique_ptr<dbclient::Recordset> headers, items;
    std::future<void> written;
  };

  Flight read(std::size_t from, std::size_t to) {
    // Counted before the copy: a copy that fails late (its file gone) is
    // taken out again like any copy of documents not deleted.
    requested_ = std::max(requested_, to);
    const storearchive::PageTables& tables = *statements_.tables;
    dbclient::Parameters params(to - from);
    std::string in;
    for (std::size_t i = from; i < to; ++i) {
      params[i - from].value = keys_[i];
      in += i == from ? "?" : ",?";
    }
    const std::string where = std::string(" where ") + tables.key + " in (" + in + ")";
    Flight f;
    f.from = from;
    f.to = to;
    f.headers = readRows(connection_, std::string("select * from ") + tables.header + where, params);
    f.items = readRows(connection_, std::string("select * from ") + tables.items + where, params);
    return f;
  }

  // Waits for the copy on its way and takes it as on the disk, or raises why not.
  void land() {
    std::unique_ptr<Flight> f = std::move(flight_);
    f->written.get();
    count(*f);
    durable_ = f->to;
  }

  void count(const Flight& f) {
    const int keyColumn = f.items->findColumn(statements_.tables->key);
    if (keyColumn < 0) return;
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = f.from; i < f.to; ++i) at.emplace(keys_[i], i);
    for (long long r = 0; r < f.items->recordCount(); ++r) {
      const dbclient::Value v = f.items->value(r, keyColumn);
      if (const auto* s = std::get_if<std::string>(&v))
        if (auto found = at.find(*s); found != at.end()) ++items_[found->second];
    }
  }

  storearchive::ArchiveWriter& writer_;
  data::TADOConnection& connection_;
  const TDocumentStatements& statements_;
  const std::vector<std::string>& keys_;
  std::vector<long long> items_;
  std::size_t durable_ = 0, requested_ = 0;
  std::unique_ptr<Flight> flight_;
};

// Who deleted from where, as the connection string tells (never the password).
struct StoreIdentity {
  std::string login, server, database;
};

StoreIdentity identityOf(const data::TADOConnection& connection) {
  StoreIdentity who;
  try {
    const auto attributes = dbclient::connstr::parse(connection.ConnectionString());
    who.login = dbclient::connstr::find(attributes, "User ID").value_or("");
    who.server = dbclient::connstr::find(attributes, "Data Source").value_or("");
    who.database = dbclient::connstr::find(attributes, "Initial Catalog").value_or("");
  } catch (const std::exception&) {
  }
  // An SQLite store is its file.
  if (who.database.empty() && who.server.rfind("sqlite:", 0) == 0)
    who.database = std::filesystem::path(who.server.substr(7)).stem().string();
  return who;
}

std::string errorText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "?";
}

}  // namespace

std::string quoteDocumentKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

long long countMarkedDocuments(const TwwCustomDBGrid& grid, const data::TADOQuery& master) {
  if (!master.Active()) return 0;
  const TwwSelectedList& list = grid.SelectedList();
  long long n = 0;
  for (int i = 0; i < list.Count(); ++i) {
    if (master.BookmarkValid(list.Items(i))) ++n;
  }
  return n;
}

std::vector<std::string> markedDocumentKeys(const TwwCustomDBGrid& grid, data::TADOQuery& master,
                                            const TDocumentStatements& statements) {
  std::vector<std::string> keys;
  const TwwSelectedList& list = grid.SelectedList();
  if (list.IsEmpty()) return keys;
  // On a closed list this is the error to show.
  const long long rows = master.RecordCount();
  const int keyColumn = keyColumnOf(grid, statements);
  keys.reserve(static_cast<std::size_t>(std::min<long long>(rows, list.Count())));
  for (long long pos = 0; pos < rows; ++pos) {
    const data::TBookmark b = master.BookmarkAt(pos);
    if (!b || !list.Designates(*b)) continue;
    master.PeekRow(pos, [&] { keys.push_back(grid.GetColumnDisplayText(keyColumn).toStdString()); });
  }
  return keys;
}

QString deletionOutcomeLine(const TDeletionOutcome& o) {
  const long long sure = o.deleted - o.uncertain;
  if (o.uncertain > 0)
    return QStringLiteral("已刪除 %1 筆；其後 %2 筆在連線中斷時無法確定是否已刪除，請重新查詢；其餘 %3 筆未刪除")
        .arg(sure)
        .arg(o.uncertain)
        .arg(o.notDeleted);
  return QStringLiteral("已刪除 %1 筆，其餘 %2 筆未刪除").arg(sure).arg(o.notDeleted);
}

void deleteMarkedDocuments(TwwCustomDBGrid& grid, data::TADOQuery& master, data::TADOConnection& connection,
                           const TDocumentStatements& statements, const std::vector<std::string>& keys,
                           const TDeleteProgress& progress, const TDeleteBatching& batching, TDeletionOutcome* outcome,
                           const TDeletionKeeping& keeping) {
  if (keys.empty()) {
    master.Close();
    master.Open();
    grid.UnselectAllRecords();
    return;
  }
  const int keyColumn = keyColumnOf(grid, statements);
  const long long total = static_cast<long long>(keys.size());
  const StoreIdentity who = identityOf(connection);
  const double started = platform::now();
  std::optional<storearchive::ArchiveWriter> archive;
  if (!keeping.archiveFolder.empty())
    archive.emplace(keeping.archiveFolder,
                    storearchive::ArchiveFacts{who.server, who.database, who.login, statements.tables->header, started});
  std::optional<ArchiveCopies> copies;
  if (archive) copies.emplace(*archive, connection, statements, keys);
  std::exception_ptr failure;
  bool stopped = false;
  long long deleted = 0, uncertain = 0;
  {
    dbclient::StatementBatch runner(connection.Client());
    Batch batch(runner, connection, statements, batching);
    try {
      stopped = progress && progress(0, total);
      std::vector<std::string> quoted;
      for (std::size_t next = 0; next < keys.size() && !stopped;) {
        const std::size_t n = batch.nextSize(keys.size() - next);
        if (copies) {
          // The documents of the copy before are committed before a copy is
          // waited for, so that a copy that fails leaves no document of its
          // own deleted.
          const bool joined = batch.joined();
          if (!joined && batch.holdsDocuments() && !copies->covers(next + n)) batch.commit(true);
          batch.begin();
          copies->ready(next + n, joined ? n : kMostCopiedAtOnce, !joined);
        }
        quoted.clear();
        for (std::size_t i = next; i < next + n; ++i) quoted.push_back(quoteDocumentKey(keys[i]));
        next += batch.add(quoted, next + n < keys.size());
        if (progress && progress(batch.deleted(), total)) {
          batch.commit();
          stopped = true;
        }
      }
      if (!stopped) batch.commit();
      if (progress) progress(batch.deleted(), total);
    } catch (...) {
      failure = std::current_exception();
      batch.abandon();
    }
    if (copies) copies->settle();
    deleted = batch.deleted() + batch.uncertain();
    uncertain = batch.uncertain();
  }
  if (failure && outcome) *outcome = TDeletionOutcome{true, deleted, uncertain, total - deleted};

  storearchive::DeletionRecord record;
  record.started = started;
  record.login = who.login;
  record.server = who.server;
  record.database = who.database;
  record.page = statements.tables->header;
  record.confirmed = total;
  record.documents = deleted;
  if (deleted > 0) {
    record.first = keys.front();
    record.last = keys[static_cast<std::size_t>(deleted) - 1];
  }
  record.ended = failure ? "failed" : stopped ? "stopped" : "done";
  if (failure) record.error = errorText(failure);
  if (archive) {
    record.items = 0;
    for (long long i = 0; i < deleted; ++i) record.items += copies->items(static_cast<std::size_t>(i));
    const std::size_t copied = copies->requested();
    copies.reset();
    // Copied but still in the store: out of the archive again, so that a
    // restore does not meet them there. Documents whose commit is uncertain
    // stay in both places until someone looks.
    if (copied > static_cast<std::size_t>(deleted)) {
      try {
        archive->forget(*statements.tables, std::vector<std::string>(keys.begin() + deleted, keys.begin() + copied));
      } catch (const std::exception&) {
        // They are in both places then, which loses nothing.
      }
    }
    record.archive = archive->path();
    archive.reset();
  }
  if (keeping.logSocket.empty())
    storearchive::logDeletion(record);
  else
    storearchive::sendDeletionRecord(keeping.logSocket, record);

  // Nothing to mark again on a list that cannot be opened again: the list
  // stays as it was, and nothing reaches for the server before the error is
  // shown.
  if (failure && !connectionWorks(connection)) std::rethrow_exception(failure);
  if (failure || stopped) {
    try {
      reopenMarking(grid, master, keyColumn, std::unordered_set<std::string>(keys.begin() + deleted, keys.end()));
    } catch (...) {
      // The statement's error is the one to tell.
      if (!failure) throw;
    }
    if (failure) std::rethrow_exception(failure);
    return;
  }
  master.Close();
  master.Open();
  grid.UnselectAllRecords();
}
