#pragma once
// Deleting the marked documents of a page: for every marked document, in the
// order of the list, its item rows and then its header row; several documents
// share a transaction, and every document is deleted whole or not at all.
// Then the list is opened again and the marks are removed.
#include <chrono>
#include <functional>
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

// How many documents share a transaction: a commit is a disk sync (and on a
// server a log flush and a round trip), so one per document costs most of the
// work; a batch ends after `maxDocuments` documents or once it has lasted
// `maxTime`, so that locks are not held for long. maxDocuments 1 deletes each
// document in a transaction of its own.
struct TDeleteBatching {
  int maxDocuments = 100;
  std::chrono::milliseconds maxTime{250};
};

// Told before the first statement (done 0) and after each document's
// statements how many of the `total` marked documents are deleted; answers
// true to stop after the document at hand.
using TDeleteProgress = std::function<bool(long long done, long long total)>;

// The key as it stands between the statement's quotation marks: every single
// quotation mark doubled, so a key ends no string literal early; a key without
// one is unchanged.
std::string quoteDocumentKey(std::string_view key);

// How many entries of `grid`'s selected list designate a record of `master`'s
// current result (none when it is closed).
long long countMarkedDocuments(const TwwCustomDBGrid& grid, const data::TADOQuery& master);

// The deletion behind 刪除資料, after the user's confirmation. With marks in
// `grid`'s selected list, walks `master` from its first record (raising the
// closed-list error when it is closed) and, for each marked record, runs
// through `statementQuery` the item statement and the header statement of
// its key (read from the grid's document-number column, wherever that column
// stands) inside a transaction of `connection`, which it shares with the
// documents before it as `batching` allows. Then closes and opens `master`
// again and empties the selected list.
//
// When `progress` asks to stop, the batch at hand is committed, the list is
// opened again over the same range, and the marked documents not deleted are
// marked again, found by their document number.
//
// When a statement fails, the batch is rolled back, its documents before the
// failing one are deleted again, each in a transaction of its own, and the
// error passes on: that document is whole (its items stay), the documents
// before it are deleted and the rest are not touched. If the connection still
// works, the list is then opened again and the marks are renewed as after a
// stop; if it is gone, nothing reaches for the server again: the list stays as
// it was, on the record that was current, with its marks.
void deleteMarkedDocuments(TwwCustomDBGrid& grid, data::TADOQuery& master, data::TADOQuery& statementQuery,
                           data::TADOConnection& connection, const TDocumentStatements& statements,
                           const TDeleteProgress& progress = {}, const TDeleteBatching& batching = {});
