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

// Runs the statements of documents, each document's item statement and
// header statement in turn. With `counted`, gives the item rows they deleted,
// or -1 where the outcomes do not tell; otherwise -1.
long long runStatements(dbclient::StatementBatch& runner, const std::vector<std::string>& texts, bool counted) {
  std::vector<long long> counts;
  asDataLayer([&] { runner.run(texts, nullptr, counted ? &counts : nullptr); });
  if (!counted || counts.size() != texts.size()) return -1;
  long long items = 0;
  for (std::size_t i = 0; i < counts.size(); i += 2) {
    if (counts[i] < 0) return -1;
    items += counts[i];
  }
  return items;
}

// Adds item rows to a sum; -1 (not known) stays -1.
void addItems(long long& sum, long long items) { sum = sum < 0 || items < 0 ? -1 : sum + items; }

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
      : runner_(runner),
        connection_(connection),
        statements_(statements),
        limits_(limits),
        joined_(runner.joined()),
        // A statement's row count is its own where statements run one at a
        // time and on PostgreSQL. In a batch sent to SQL Server, a store's
        // trigger without SET NOCOUNT ON tells counts of its own, and the
        // driver gives one of those in place of the statement's.
        counted_(!joined_ || connection.Client().dialect() == dbclient::Dialect::PostgreSQL) {}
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
    long long items = 0;
    try {
      items = runStatements(runner_, texts, counted_);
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
    addItems(pendingItems_, items);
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
        uncertainItems_ = pendingItems_;
        pending_.clear();
        pendingItems_ = 0;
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
    addItems(deletedItems_, pendingItems_);
    pending_.clear();
    pendingItems_ = 0;
  }

  // Rolls back whatever of the batch is not committed; its documents are not
  // deleted. A rollback that fails has rolled back all the same: the client
  // gives the connection up then, and the server undoes the transaction.
  void abandon() noexcept {
    pending_.clear();
    pendingItems_ = 0;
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
  // The item rows of those documents, -1 when the server did not tell.
  long long items() const {
    long long sum = deletedItems_;
    if (uncertain_ > 0) addItems(sum, uncertainItems_);
    return sum;
  }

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
    long long items = 0;
    try {
      items = runStatements(runner_, texts, counted_);
      committing = true;
      connection_.CommitTrans();
    } catch (...) {
      if (committing && !connectionWorks(connection_)) {
        // The commit was on its way when the connection went.
        owned_ = false;
        uncertain_ = static_cast<long long>(to - from);
        uncertainItems_ = items;
        throw;
      }
      refused_ = std::current_exception();
      abandon();
      if (!connectionWorks(connection_)) throw;
      return false;
    }
    owned_ = false;
    deleted_ += static_cast<long long>(to - from);
    addItems(deletedItems_, items);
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
  const bool counted_;
  std::vector<std::string> pending_;
  bool owned_ = false;
  Clock::time_point started_;
  std::size_t lastCount_ = 0;
  Clock::duration lastTook_{};        // from sending its statements to its commit's answer
  Clock::duration lastCommitTook_{};  // its commit alone
  long long deleted_ = 0;
  long long uncertain_ = 0;
  // Item rows of the documents pending, deleted and uncertain; -1 when not known.
  long long pendingItems_ = 0, deletedItems_ = 0, uncertainItems_ = 0;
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

std::string errorText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "?";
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
// Where the store's own connection writes the copies, each copy's commit
// waits for its syncs while nothing else runs: larger copies, fewer of them.
constexpr std::size_t kMostCopiedAttached = 10000;

// The copies of the confirmed documents in the archive. A copy is read from
// the store in the connection's open transaction (the header rows with one
// statement, the item rows with another) and written to the archive; a
// document may be deleted once ready() has said its copy is on the disk.
//
// An SQLite store writes the copies itself (see attach()). Elsewhere the
// copy runs up to kMostCopiedAtOnce documents ahead of the deletion, and the
// next copy is read as soon as one is on the disk and written on a thread of
// its own while the documents before it are deleted: each write waits for a
// sync, and so do the deletion's commits (on a server, its round trips).
// Only the writing runs there; the rows it reads are held at the client and
// stay untouched until it has ended.
class ArchiveCopies {
 public:
  ArchiveCopies(storearchive::ArchiveWriter& writer, data::TADOConnection& connection,
                const TDocumentStatements& statements, const std::vector<std::string>& keys)
      : writer_(writer), connection_(connection), statements_(statements), keys_(keys), items_(keys.size(), 0) {}
  ~ArchiveCopies() {
    settle();
    detach();
  }
  ArchiveCopies(const ArchiveCopies&) = delete;
  ArchiveCopies& operator=(const ArchiveCopies&) = delete;

  // On an SQLite store, creates the archive file and attaches it to the
  // store's connection, outside any transaction: the copies are then written
  // by the store's own connection, row for row as the store holds them,
  // without passing through the client (whose results the driver makes
  // texts of, cell by cell, which costs about as much as the deletion). Each
  // copy is a transaction of its own, committed before the documents' delete
  // statements run, so a copy on the disk never waits for a store's commit
  // that may not be atomic with it (a write-ahead log commits each file by
  // itself). Elsewhere nothing.
  void attach() {
    if (alias_ || connection_.Client().dialect() != dbclient::Dialect::SQLite) return;
    writer_.open();
    const storearchive::PageTables& tables = *statements_.tables;
    std::string headerColumns, itemColumns;
    try {
      headerColumns = columnList(tables.header);
      itemColumns = columnList(tables.items);
      dbclient::Parameters file(1);
      file[0].value = writer_.path();
      asDataLayer([&] { connection_.Client().execute(std::string("attach database ? as ") + kAlias, file); });
      alias_ = true;
      // The file's own settings are the connection's: each copy is on the
      // disk at its commit, and its journal is emptied, not made anew.
      asDataLayer([&] {
        connection_.Client().execute(std::string("pragma ") + kAlias + ".synchronous = full");
        connection_.Client().execute(std::string("pragma ") + kAlias + ".journal_mode = truncate");
      });
    } catch (const storearchive::ArchiveError&) {
      detach();
      throw;
    } catch (const std::exception& e) {
      detach();
      throw writer_.failure(e.what());
    }
    insertHeaders_ = insertText(tables.header, headerColumns);
    insertItems_ = insertText(tables.items, itemColumns);
  }

  // Takes the archive file off the store's connection again, once the
  // deletion's transaction is over (a connection that is gone took it along).
  void detach() noexcept {
    if (!alias_) return;
    alias_ = false;
    if (!connectionWorks(connection_)) return;
    try {
      connection_.Client().execute(std::string("detach database ") + kAlias);
    } catch (...) {
    }
  }

  // Makes sure that keys[0, upTo) are copied, kMostCopiedAtOnce documents at
  // a time, and starts the copy of the next documents. Raises the archive's
  // or the store's error; the documents of a copy that failed are not on the
  // disk. Where the file is attached, a copy takes up to kMostCopiedAttached
  // documents, none is started beyond upTo's, and each commits the
  // connection's open transaction, which holds no deleted documents then.
  void ready(std::size_t upTo) {
    if (alias_) {
      while (durable_ < upTo) {
        const std::size_t to = std::min(keys_.size(), durable_ + kMostCopiedAttached);
        copyAttached(durable_, to);
        durable_ = to;
      }
      return;
    }
    if (durable_ < upTo && flight_) land();
    while (durable_ < upTo) {
      const std::size_t to = std::min(keys_.size(), durable_ + kMostCopiedAtOnce);
      Flight f = read(durable_, to);
      writer_.write(*statements_.tables, *f.headers, *f.items);
      count(f);
      durable_ = to;
    }
    if (!flight_ && requested_ < keys_.size()) {
      const std::size_t to = std::min(keys_.size(), requested_ + kMostCopiedAtOnce);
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
  // Item rows copied of keys[0, upTo) (-1 when they cannot be told).
  long long itemsOf(std::size_t upTo) const {
    long long n = 0;
    if (copied_.empty()) {
      for (std::size_t i = 0; i < upTo; ++i) n += items_[i];
      return n;
    }
    for (const Copied& c : copied_) {
      if (c.to <= upTo) {
        n += c.items;
      } else if (c.from < upTo) {
        // A copy whose documents were deleted in part: counted one by one.
        try {
          for (long long k : writer_.itemCounts(*statements_.tables,
                                                std::vector<std::string>(keys_.begin() + static_cast<std::ptrdiff_t>(c.from),
                                                                         keys_.begin() + static_cast<std::ptrdiff_t>(upTo))))
            n += k;
        } catch (const std::exception&) {
          return -1;
        }
      }
    }
    return n;
  }

 private:
  struct Flight {
    std::size_t from = 0, to = 0;
    std::unique_ptr<dbclient::Recordset> headers, items;
    std::future<void> written;
  };

  // The name the archive file goes by on the store's connection.
  static constexpr const char* kAlias = "deletion_archive";

  // The store's columns of `table`, in the archive's names, as a list.
  std::string columnList(const char* table) {
    const std::unique_ptr<dbclient::Recordset> shape =
        readRows(connection_, std::string("select * from ") + table + " where 1 = 0", {});
    std::vector<std::string> names;
    for (const dbclient::Column& c : shape->columns()) names.push_back(c.name);
    std::string list;
    for (const std::string& n : writer_.columnsFor(table, names))
      list += (list.empty() ? "" : ",") + storearchive::quotedName(n);
    return list;
  }

  // keys[from, to) as the parameters of "in (" + markers + ")".
  dbclient::Parameters keyParameters(std::size_t from, std::size_t to) const {
    dbclient::Parameters params(to - from);
    for (std::size_t i = from; i < to; ++i) params[i - from].value = keys_[i];
    return params;
  }

  std::string insertText(const char* table, const std::string& columns) const {
    return std::string("insert into ") + kAlias + "." + table + " (" + columns + ") select " + columns + " from main." +
           table + " where " + statements_.tables->key + " in (";
  }

  // Copies keys[from, to) into the attached file in a transaction of its own.
  void copyAttached(std::size_t from, std::size_t to) {
    requested_ = std::max(requested_, to);
    const dbclient::Parameters params = keyParameters(from, to);
    const std::string in = storearchive::markers(to - from) + ")";
    long long items = 0;
    try {
      asDataLayer([&] {
        connection_.Client().execute(insertHeaders_ + in, params);
        items = connection_.Client().execute(insertItems_ + in, params);
      });
      connection_.CommitRetaining();
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      // The store's locks and a lost connection tell of the store; the rest
      // of what fails here is the archive's (a full or vanished folder).
      if (ranOutWaiting(failure) || !connectionWorks(connection_)) throw;
      throw writer_.failure(errorText(failure));
    }
    writer_.checkInPlace();
    copied_.push_back(Copied{from, to, items});
  }

  Flight read(std::size_t from, std::size_t to) {
    // Counted before the copy: a copy that fails late (its file gone) is
    // taken out again like any copy of documents not deleted.
    requested_ = std::max(requested_, to);
    const storearchive::PageTables& tables = *statements_.tables;
    const dbclient::Parameters params = keyParameters(from, to);
    const std::string where = std::string(" where ") + tables.key + " in (" + storearchive::markers(to - from) + ")";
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
  bool alias_ = false;
  std::string insertHeaders_, insertItems_;
  // The copies the attached file took: keys[from, to), with `items` item rows.
  struct Copied {
    std::size_t from, to;
    long long items;
  };
  std::vector<Copied> copied_;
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
  long long deleted = 0, uncertain = 0, items = -1;
  {
    dbclient::StatementBatch runner(connection.Client());
    Batch batch(runner, connection, statements, batching);
    try {
      stopped = progress && progress(0, total);
      if (copies && !stopped) copies->attach();
      std::vector<std::string> quoted;
      for (std::size_t next = 0; next < keys.size() && !stopped;) {
        const std::size_t n = batch.nextSize(keys.size() - next);
        if (copies) {
          // The documents of the copy before are committed before a copy is
          // waited for, so that a copy that fails leaves no document of its
          // own deleted.
          if (batch.holdsDocuments() && !copies->covers(next + n)) batch.commit(true);
          batch.begin();
          copies->ready(next + n);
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
    items = batch.items();
  }
  // The batch's transaction is over: the archive file can go off the
  // connection.
  if (copies) copies->detach();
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
  record.items = items;
  record.ended = failure ? "failed" : stopped ? "stopped" : "done";
  if (failure) record.error = errorText(failure);
  if (archive) {
    record.items = copies->itemsOf(static_cast<std::size_t>(deleted));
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
