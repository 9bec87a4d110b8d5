#include "app/DeleteDocuments.h"

#include <stdexcept>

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

// Each statement is the only line of the statement query's text.
void runStatement(data::TADOQuery& query, const std::string& text) {
  query.Close();
  query.SQL().Clear();
  query.SQL().Add(text);
  query.ExecSQL();
}

void deleteDocument(data::TADOQuery& statementQuery, data::TADOConnection& connection,
                    const TDocumentStatements& statements, const std::string& key) {
  connection.BeginTrans();
  try {
    runStatement(statementQuery, statements.itemPrefix + key + "' ");
    runStatement(statementQuery, statements.headerPrefix + key + "' ");
    connection.CommitTrans();
  } catch (...) {
    // The statement's own error is the one to show; a rollback that fails
    // too (the connection is gone) has rolled back all the same.
    if (connection.InTransaction()) {
      try {
        connection.RollbackTrans();
      } catch (...) {
      }
    }
    throw;
  }
}

bool connectionWorks(data::TADOConnection& connection) {
  return connection.Client().state() == dbclient::ConnectionState::Open;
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

void deleteMarkedDocuments(TwwCustomDBGrid& grid, data::TADOQuery& master, data::TADOQuery& statementQuery,
                           data::TADOConnection& connection, const TDocumentStatements& statements) {
  // The statements are sent as written: a ":" in a key is no parameter marker.
  statementQuery.Command().ParamCheck = false;
  if (grid.SelectedList().Count() > 0) {
    // Nobody sees the grid or the detail while the statements run; they follow
    // the current record once the walk is over.
    master.DisableControls();
    const data::TBookmark before = master.GetBookmark();
    try {
      // On a closed list this is the error to show.
      master.First();
      const int keyColumn = grid.DataColumnOfField(QLatin1String(statements.keyField));
      if (keyColumn < 0) throw std::runtime_error("執行刪除資料錯誤 !");
      while (!master.Eof()) {
        if (grid.IsRecordSelected()) {
          const std::string key = quoteDocumentKey(grid.GetColumnDisplayText(keyColumn).toStdString());
          deleteDocument(statementQuery, connection, statements, key);
        }
        master.Next();
      }
    } catch (...) {
      try {
        // With the connection given up, back to the record the user had:
        // its items are those the detail holds, so nothing reaches for the
        // server before the error is shown.
        if (!connectionWorks(connection) && before) master.GotoBookmark(before);
      } catch (...) {
      }
      try {
        master.EnableControls();
      } catch (...) {
      }
      throw;
    }
    master.EnableControls();
  }
  master.Close();
  master.Open();
  grid.UnselectAllRecords();
}
