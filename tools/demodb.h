#pragma once
// The demo database: an SQLite file with the store tables (Changes, ChgItem,
// Transation, SaleItem and the code tables ChgType, ChgFlag, ChgState) filled
// with believable documents, for trying the program and for tests and
// benchmarks through the SQLite ODBC driver.
//
// Column types are declared so that the SQLite ODBC driver reports the types
// the record-set layer binds: varchar(n) -> SQL_VARCHAR (n = the Big5 byte
// size), smallint -> SQL_SMALLINT, integer -> SQL_INTEGER, float -> SQL_DOUBLE,
// timestamp -> SQL_TYPE_TIMESTAMP. Date-times are stored as the texts
// 'YYYY-MM-DD HH:MM:SS.SSS', the form in which the driver sends a bound
// timestamp, so comparisons with a bound hit documents dated exactly on it.
#include <string>
#include <vector>

namespace demodb {

struct DemoSizes {
  int purchaseDocs = 3000;     // rows of Changes
  int maxPurchaseItems = 20;   // ChgItem rows per document: 1 to this (a rare document has none)
  int salesDocs = 30000;       // rows of Transation
  int maxSalesItems = 10;      // SaleItem rows per transaction: 1 to this
  int daysBack = 730;          // documents are dated from today - daysBack to today
};

// CREATE TABLE statements of the seven tables, then CREATE INDEX statements for
// the item tables' keys. Plain SQL, usable through ODBC on SQLite.
std::vector<std::string> schemaStatements();
std::vector<std::string> tableStatements();
std::vector<std::string> indexStatements();

// Builds the demo database at `path`. Document numbers run from 100000001
// (Changes.ChgNo) and 10000001 (Transation.TrNo) upwards in date order; the
// newest documents are dated today, local time. The same sizes, seed and day
// give the same database.
//
// Every code of Transation.Type ("1", "2" and the unknown "4", "9", NULL) and
// of SaleItem.SIType ("1", "2", "3", "5" and the unknown "4", "9", NULL) is
// present once there are at least 5 sales documents and 7 sales item rows.
//
// The database is written to a temporary file beside `path` and moved into
// place only when complete. An existing file at `path` is replaced only when
// `overwrite` is true; otherwise, and for sizes out of range (negative counts,
// more documents than the key width holds), it throws std::runtime_error and
// leaves the file alone. SQLite failures also throw std::runtime_error.
void build(const std::string& path, const DemoSizes& sizes, unsigned seed, bool overwrite = false);

}  // namespace demodb
