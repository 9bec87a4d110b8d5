#pragma once
// Deleting the marked documents of a page: for every marked document, in the
// order of the list, its item rows and then its header row, each document in
// a transaction of its own; then the list is opened again and the marks are
// removed.
#include <string>
#include <string_view>

namespace data {
class TADOConnection;
class TADOQuery;
}  // namespace data
class TwwCustomDBGrid;

// What differs between the two pages.
struct TDocumentStatements {
  const char* keyField;      // the document-number field, "ChgNo" or "TrNo"
  const char* itemPrefix;    // "delete from ChgItem where ChgNo ='"
  const char* headerPrefix;  // "delete from Changes where ChgNo ='"
};

extern const TDocumentStatements kPurchaseStatements;
extern const TDocumentStatements kSalesStatements;

// The key as it stands between the statement's quotation marks: every single
// quotation mark doubled, so a key ends no string literal early; a key without
// one is unchanged.
std::string quoteDocumentKey(std::string_view key);

// The deletion behind 刪除資料, after the user's confirmation. With marks in
// `grid`'s selected list, walks `master` from its first record and, for each
// marked record, runs through `statementQuery` the item statement and the
// header statement of its key (read from the grid's document-number column,
// wherever that column stands) inside one transaction of `connection`. Then
// closes and opens `master` again and empties the selected list.
//
// When a statement fails, that document's transaction is rolled back (its items
// stay), the documents deleted before stay deleted, the rest are not touched,
// and the client's error passes on; `master` is not reopened and the marks stay.
void deleteMarkedDocuments(TwwCustomDBGrid& grid, data::TADOQuery& master, data::TADOQuery& statementQuery,
                           data::TADOConnection& connection, const TDocumentStatements& statements);
