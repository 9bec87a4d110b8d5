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
    const int keyColumn = grid.DataColumnOfField(QLatin1String(statements.keyField));
    if (keyColumn < 0) throw std::runtime_error("執行刪除資料錯誤 !");
    // Nobody sees the grid or the detail while the statements run; they follow
    // the current record once the walk is over.
    master.DisableControls();
    try {
      master.First();
      while (!master.Eof()) {
        if (grid.IsRecordSelected()) {
          const std::string key = quoteDocumentKey(grid.GetColumnDisplayText(keyColumn).toStdString());
          deleteDocument(statementQuery, connection, statements, key);
        }
        master.Next();
      }
    } catch (...) {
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
