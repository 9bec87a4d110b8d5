#include "app/DeleteDocuments.h"

#include <exception>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "data/ADODB.h"
#include "data/errors.h"
#include "grid/Wwdbigrd.h"

const TDocumentStatements kPurchaseStatements = {
    "ChgNo",
    "delete from ChgItem where ChgNo ='",
    "delete from Changes where ChgNo ='",
};

const TDocumentStatements kSalesStatements = {
    "TrNo",
    "delete from SaleItem where TrNo ='",
    "delete from Transation where TrNo ='",
};

namespace {

using Clock = std::chrono::steady_clock;

bool connectionWorks(data::TADOConnection& connection) {
  return connection.Client().state() == dbclient::ConnectionState::Open;
}

// A deadlock victim or a serialization failure: the server undid the
// statement because of another session's work at that moment, and the same
// statement may well go through when tried again.
bool isPassingConflict(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    const data::TClientDiagnostics* d = data::clientDiagnosticsOf(e);
    if (!d) return false;
    for (const dbclient::Diagnostic& r : d->records)
      if (r.sqlState == "40P01" || r.sqlState == "40001") return true;
  } catch (...) {
  }
  return false;
}

// A lock wait or a statement that ran out of time, other than a passing
// conflict: what it waited for is still held.
bool ranOutWaiting(std::exception_ptr failure) {
  if (isPassingConflict(failure)) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    const data::TClientDiagnostics* d = data::clientDiagnosticsOf(e);
    return d && (d->cause == dbclient::Cause::Timeout || d->cause == dbclient::Cause::RowsLocked);
  } catch (...) {
  }
  return false;
}

// The documents whose statements have run in the open transaction, which
// this object owns: whatever way the deletion ends, a transaction it began
// and did not commit is rolled back. Each document's two statements run
// together; the transaction is committed when the batch is full, has lasted
// long enough, or is ended by the caller.
class Batch {
 public:
  Batch(data::TADOQuery& query, data::TADOConnection& connection, const TDocumentStatements& statements,
        const TDeleteBatching& limits)
      : query_(query), connection_(connection), statements_(statements), limits_(limits) {}
  ~Batch() { abandon(); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Runs the statements of the document with the given (quoted) key. On a
  // failure the batch is undone and done again up to this document; a
  // passing conflict on this document is then tried again alone; any other
  // failure passes on.
  void add(const std::string& key) {
    begin();
    try {
      runDocument(key);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      redoOneByOne();
      if (!isPassingConflict(failure) || !connectionWorks(connection_)) std::rethrow_exception(failure);
      runAlone(key, limits_.conflictRetries);
      return;
    }
    pending_.push_back(key);
    if (static_cast<int>(pending_.size()) >= limits_.maxDocuments || Clock::now() - started_ >= limits_.maxTime)
      commit();
  }

  // Commits the documents of the batch.
  void commit() {
    if (!owned_) return;
    try {
      connection_.CommitTrans();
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
      redoOneByOne();
      std::rethrow_exception(failure);
    }
    owned_ = false;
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

  // Documents committed for sure, and after them those whose commit the
  // server never confirmed.
  long long deleted() const { return deleted_; }
  long long uncertain() const { return uncertain_; }

 private:
  void begin() {
    if (owned_) return;
    connection_.BeginTrans();
    owned_ = true;
    started_ = Clock::now();
  }

  // Each statement is the only line of the statement query's text.
  void runStatement(const std::string& text) {
    query_.Close();
    query_.SQL().Clear();
    query_.SQL().Add(text);
    query_.ExecSQL();
  }

  void runDocument(const std::string& key) {
    runStatement(statements_.itemPrefix + key + "' ");
    runStatement(statements_.headerPrefix + key + "' ");
  }

  // Deletes one document in a transaction of its own, trying it again up to
  // `retries` times after a passing conflict.
  void runAlone(const std::string& key, int retries) {
    for (int attempt = 0;; ++attempt) {
      begin();
      bool committing = false;
      try {
        runDocument(key);
        committing = true;
        connection_.CommitTrans();
      } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (committing && !connectionWorks(connection_)) {
          // The commit was on its way when the connection went.
          owned_ = false;
          uncertain_ = 1;
        } else {
          abandon();
        }
        if (attempt >= retries || !isPassingConflict(failure) || !connectionWorks(connection_))
          std::rethrow_exception(failure);
        std::this_thread::sleep_for(limits_.conflictPause * (attempt + 1));
        continue;
      }
      owned_ = false;
      ++deleted_;
      return;
    }
  }

  // The batch failed: rolls it back and, where the connection still works,
  // deletes its documents again, each in a transaction of its own, so that
  // the outcome is that of one transaction per document. Raises the first
  // error of those.
  void redoOneByOne() {
    std::vector<std::string> keys;
    keys.swap(pending_);
    abandon();
    if (!connectionWorks(connection_)) return;
    for (const std::string& key : keys) runAlone(key, limits_.conflictRetries);
  }

  data::TADOQuery& query_;
  data::TADOConnection& connection_;
  const TDocumentStatements& statements_;
  const TDeleteBatching& limits_;
  std::vector<std::string> pending_;
  bool owned_ = false;
  Clock::time_point started_;
  long long deleted_ = 0;
  long long uncertain_ = 0;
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

void deleteMarkedDocuments(TwwCustomDBGrid& grid, data::TADOQuery& master, data::TADOQuery& statementQuery,
                           data::TADOConnection& connection, const TDocumentStatements& statements,
                           const std::vector<std::string>& keys, const TDeleteProgress& progress,
                           const TDeleteBatching& batching, TDeletionOutcome* outcome) {
  // The statements are sent as written: a ":" in a key is no parameter marker.
  statementQuery.Command().ParamCheck = false;
  if (keys.empty()) {
    master.Close();
    master.Open();
    grid.UnselectAllRecords();
    return;
  }
  const int keyColumn = keyColumnOf(grid, statements);
  const long long total = static_cast<long long>(keys.size());
  std::exception_ptr failure;
  bool stopped = false;
  long long deleted = 0, uncertain = 0;
  {
    Batch batch(statementQuery, connection, statements, batching);
    try {
      stopped = progress && progress(0, total);
      for (std::size_t next = 0; next < keys.size() && !stopped; ++next) {
        batch.add(quoteDocumentKey(keys[next]));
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
    deleted = batch.deleted() + batch.uncertain();
    uncertain = batch.uncertain();
  }
  if (failure && outcome) *outcome = TDeletionOutcome{true, deleted, uncertain, total - deleted};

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
