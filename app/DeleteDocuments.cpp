#include "app/DeleteDocuments.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "data/ADODB.h"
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

void rollBackQuietly(data::TADOConnection& connection) {
  // The statement's own error is the one to show; a rollback that fails too
  // (the connection is gone) has rolled back all the same.
  if (!connection.InTransaction()) return;
  try {
    connection.RollbackTrans();
  } catch (...) {
  }
}

// The documents whose statements have run in the open transaction. Each
// document's two statements run together; the transaction is committed when
// the batch is full, has lasted long enough, or is ended by the caller.
class Batch {
 public:
  Batch(data::TADOQuery& query, data::TADOConnection& connection, const TDocumentStatements& statements,
        const TDeleteBatching& limits)
      : query_(query), connection_(connection), statements_(statements), limits_(limits) {}

  // Runs the statements of the document with the given (quoted) key. On a
  // failure the batch is undone and done again up to this document, and the
  // error passes on.
  void add(const std::string& key) {
    if (!connection_.InTransaction()) {
      connection_.BeginTrans();
      started_ = Clock::now();
    }
    try {
      runDocument(key);
    } catch (...) {
      redoOneByOne(std::current_exception());
    }
    keys_.push_back(key);
    if (static_cast<int>(keys_.size()) >= limits_.maxDocuments || Clock::now() - started_ >= limits_.maxTime) commit();
  }

  // Commits the documents of the batch.
  void commit() {
    if (keys_.empty()) return;
    try {
      connection_.CommitTrans();
    } catch (...) {
      redoOneByOne(std::current_exception());
    }
    deleted_ += static_cast<long long>(keys_.size());
    keys_.clear();
  }

  // Documents committed so far.
  long long deleted() const { return deleted_; }

 private:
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

  // The batch failed: rolls it back and, where the connection still works,
  // deletes its documents again, each in a transaction of its own, so that
  // the outcome is that of one transaction per document. Raises the first
  // error of those, else `failure`.
  [[noreturn]] void redoOneByOne(std::exception_ptr failure) {
    rollBackQuietly(connection_);
    std::vector<std::string> keys;
    keys.swap(keys_);
    if (connectionWorks(connection_)) {
      for (const std::string& key : keys) {
        connection_.BeginTrans();
        try {
          runDocument(key);
          connection_.CommitTrans();
        } catch (...) {
          rollBackQuietly(connection_);
          throw;
        }
        ++deleted_;
      }
    }
    std::rethrow_exception(failure);
  }

  data::TADOQuery& query_;
  data::TADOConnection& connection_;
  const TDocumentStatements& statements_;
  const TDeleteBatching& limits_;
  std::vector<std::string> keys_;
  Clock::time_point started_;
  long long deleted_ = 0;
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

void deleteMarkedDocuments(TwwCustomDBGrid& grid, data::TADOQuery& master, data::TADOQuery& statementQuery,
                           data::TADOConnection& connection, const TDocumentStatements& statements,
                           const TDeleteProgress& progress, const TDeleteBatching& batching) {
  // The statements are sent as written: a ":" in a key is no parameter marker.
  statementQuery.Command().ParamCheck = false;
  if (grid.SelectedList().Count() == 0) {
    master.Close();
    master.Open();
    grid.UnselectAllRecords();
    return;
  }
  // Nobody sees the grid or the detail while the statements run; they follow
  // the current record once the walk is over.
  master.DisableControls();
  const data::TBookmark before = master.GetBookmark();
  int keyColumn = -1;
  try {
    // On a closed list this is the error to show.
    master.First();
    keyColumn = grid.DataColumnOfField(QLatin1String(statements.keyField));
    if (keyColumn < 0) throw std::runtime_error("執行刪除資料錯誤 !");
  } catch (...) {
    master.EnableControls();
    throw;
  }

  const long long total = countMarkedDocuments(grid, master);
  Batch batch(statementQuery, connection, statements, batching);
  std::exception_ptr failure;
  bool stopped = progress && progress(0, total);
  // The document numbers of the marked documents in the order of the list.
  // Documents are deleted in that order, so those deleted are always the
  // first batch.deleted() of them; once the work has stopped or failed, the
  // walk goes on to the end only to find the rest.
  std::vector<std::string> marked;
  try {
    for (; !master.Eof(); master.Next()) {
      if (!grid.IsRecordSelected()) continue;
      marked.push_back(grid.GetColumnDisplayText(keyColumn).toStdString());
      if (stopped || failure) continue;
      try {
        batch.add(quoteDocumentKey(marked.back()));
        if (progress && progress(static_cast<long long>(marked.size()), total)) {
          batch.commit();
          stopped = true;
        }
      } catch (...) {
        failure = std::current_exception();
        // Nothing to mark again on a list that cannot be opened again.
        if (!connectionWorks(connection)) break;
      }
    }
    if (!failure) batch.commit();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }

  if (failure && !connectionWorks(connection)) {
    try {
      // Back to the record the user had: its items are those the detail
      // holds, so nothing reaches for the server before the error is shown.
      if (before) master.GotoBookmark(before);
    } catch (...) {
    }
    try {
      master.EnableControls();
    } catch (...) {
    }
    std::rethrow_exception(failure);
  }
  if (failure || stopped) {
    try {
      master.EnableControls();
      reopenMarking(grid, master, keyColumn,
                    std::unordered_set<std::string>(marked.begin() + std::min<std::size_t>(batch.deleted(), marked.size()),
                                                    marked.end()));
    } catch (...) {
      // The statement's error is the one to tell.
      if (!failure) throw;
    }
    if (failure) std::rethrow_exception(failure);
    return;
  }
  master.EnableControls();
  master.Close();
  master.Open();
  grid.UnselectAllRecords();
}
