#pragma once
// Deleting the marked documents of a page. The document numbers of the marked
// documents are taken, in the order of the list, when the user confirms; the
// deletion then works from that list alone, never from the list's cursor or
// its marks, so nothing that arrives while it runs (keys, timers, a screen
// reader) can change what is deleted. For every document, its item rows and
// then its header row; several documents share a transaction, and every
// document is deleted whole or not at all. Then the list is opened again and
// the marks are removed.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace data {
class TADOConnection;
class TADOQuery;
}  // namespace data
namespace storearchive {
struct PageTables;
}
class TwwCustomDBGrid;

// What differs between the two pages.
struct TDocumentStatements {
  const char* keyField;      // the document-number field, "ChgNo" or "TrNo"
  const char* itemPrefix;    // "delete from ChgItem where ChgNo ='"
  const char* headerPrefix;  // "delete from Changes where ChgNo ='"
  const storearchive::PageTables* tables;  // the page's tables, for the archive
};

extern const TDocumentStatements kPurchaseStatements;
extern const TDocumentStatements kSalesStatements;

// How many documents share a transaction: a commit is a disk sync (and on a
// server a log flush and a round trip), so one per document costs most of the
// work; a batch ends after `maxDocuments` documents or once it has lasted
// `maxTime`, so that locks are not held for long. Where a batch's statements
// go to the server together, its size is chosen from the time the batch
// before took, to last about `maxTime`. maxDocuments 1 deletes each
// document in a transaction of its own. A document whose statement loses a
// deadlock (a passing conflict with another session) is tried again, alone,
// up to `conflictRetries` more times, `conflictPause` apart.
struct TDeleteBatching {
  int maxDocuments = 1000;
  std::chrono::milliseconds maxTime{250};
  int conflictRetries = 3;
  std::chrono::milliseconds conflictPause{200};
};

// Told before the first statement (done 0) and whenever documents have been
// committed how many of the `total` confirmed documents are deleted for good;
// answers true to stop after the document at hand.
using TDeleteProgress = std::function<bool(long long done, long long total)>;

// The key as it stands between the statement's quotation marks: every single
// quotation mark doubled, so a key ends no string literal early; a key without
// one is unchanged.
std::string quoteDocumentKey(std::string_view key);

// How many entries of `grid`'s selected list designate a record of `master`'s
// current result (none when it is closed).
long long countMarkedDocuments(const TwwCustomDBGrid& grid, const data::TADOQuery& master);

// The document numbers of the marked records of `master`, in the order of the
// list, as the grid's document-number column shows them (wherever that column
// stands). Reads the rows without moving the cursor and lets no event loop
// run. Raises the closed-list error on a closed list that has marks, and
// "執行刪除資料錯誤 !" when the grid shows no document-number column; an empty
// selected list gives an empty result without looking at the list.
std::vector<std::string> markedDocumentKeys(const TwwCustomDBGrid& grid, data::TADOQuery& master,
                                            const TDocumentStatements& statements);

// What became of the confirmed documents when a deletion fails after its first
// statement: the first `deleted` are deleted; of those, the last `uncertain`
// were in a commit whose outcome the server never confirmed (the connection
// went while it was on its way); the remaining `notDeleted` are whole.
struct TDeletionOutcome {
  bool begun = false;
  long long deleted = 0;
  long long uncertain = 0;
  long long notDeleted = 0;
};

// The line the error box adds for a failed deletion: how many documents were
// deleted and that the others were not, or which are uncertain.
QString deletionOutcomeLine(const TDeletionOutcome& outcome);

// What the deletion keeps of what it destroys. With an archive folder, every
// document is copied (header and item rows, every column as the store holds
// it) into an archive file there before it is deleted: the copies run some
// thousands of documents ahead of the deletion, and a document's copy is on
// the disk before its delete statements run, so that after any fault a
// document is in the store database or in the archive. On an SQLite store
// the file is attached to the store's connection for the command, and the
// store copies the rows into it itself; elsewhere the rows are read and
// written to the file. The file is created before the first copy; documents
// copied but not deleted after all (a stop, a failure) are taken out of it
// again. When the copy cannot be written, nothing of that batch is deleted
// and the archive's error (naming the folder) passes on as any failure does. Whatever the archive, the command
// ends with one entry in the system log, or, when `logSocket` is given, sent
// to that unix datagram socket instead.
struct TDeletionKeeping {
  std::string archiveFolder;
  std::string logSocket;
};

// The deletion behind 刪除資料, after the user's confirmation, of the documents
// numbered `keys` (in that order; see markedDocumentKeys). Runs the item
// statement and the header statement of each key inside a transaction of
// `connection`, which it shares with the documents before it as `batching`
// allows, all on one statement handle. On a server (SQL Server, PostgreSQL)
// the statements of a batch go together, one text and one round trip, each
// still one document's, in the same order; on SQLite one at a time. Then
// closes and opens `master` again and empties `grid`'s selected list. With no
// keys, only that.
//
// When `progress` asks to stop, the batch at hand is committed, the list is
// opened again over the same range, and the documents not deleted are marked
// again, found by their document number.
//
// When anything fails, the open batch is rolled back (by the server, when the
// connection is gone): its documents are not deleted. Where the connection
// still works, its documents before the failing one are deleted again (those
// that went through together, the failing one found by halves, in a few
// transactions), so that the outcome is that of one transaction per
// document: the failing document is whole (its items stay), the documents
// before it are deleted and the rest are not touched. Only a commit that ran
// out of time waiting for a lock is not redone, since every document of the
// redo would wait for the same lock again: none of its batch is deleted.
// `outcome` (when given)
// then tells what became of each, and the error passes on. If the connection
// still works, the list is opened again and the marks are renewed as after a
// stop; if it is gone, nothing reaches for the server again: the list stays
// as it was, on the record that was current, with its marks.
void deleteMarkedDocuments(TwwCustomDBGrid& grid, data::TADOQuery& master, data::TADOConnection& connection,
                           const TDocumentStatements& statements, const std::vector<std::string>& keys,
                           const TDeleteProgress& progress = {}, const TDeleteBatching& batching = {},
                           TDeletionOutcome* outcome = nullptr, const TDeletionKeeping& keeping = {});
