#pragma once
// The archive of deleted documents: an SQLite file with the four store tables
// (Changes, ChgItem, Transation, SaleItem) in the demo database's schema, so
// that the program opens it as a data source ("sqlite:PATH") and lists what
// was deleted, plus a table ArchiveFacts of one row: which store server,
// database and login, which page, and when.
//
// The deletion writes it (ArchiveWriter); storemaint-archive lists it
// (summarize) and puts documents back into a store database (restore).
// Texts are stored as the client reads them (UTF-8), date-times as
// 'YYYY-MM-DD HH:MM:SS.SSS' texts (the demo database's form), nulls as nulls;
// from an SQLite store, which copies its rows in itself, every value as the
// store holds it.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace dbclient {
class Connection;
class Recordset;
}  // namespace dbclient

namespace storearchive {

// The two tables of one page and their document-number column.
struct PageTables {
  const char* header;  // "Changes" or "Transation"
  const char* items;   // "ChgItem" or "SaleItem"
  const char* key;     // "ChgNo" or "TrNo"
};
extern const PageTables kPurchaseTables;
extern const PageTables kSalesTables;
extern const PageTables* const kPages[2];

// What the archive tells of where its documents came from.
struct ArchiveFacts {
  std::string server;
  std::string database;
  std::string login;
  std::string page;  // the header table of the page
  double started = 0;  // local date-time of the deletion command
};

// A table or column name as SQL writes it: in double quotes, a double quote
// in it doubled.
std::string quotedName(const std::string& name);
// "?,?,...": n parameter markers.
std::string markers(std::size_t n);

// "storemaint-YYYYMMDD-HHMMSS-DATABASE.db" for the local date-time `when`;
// every character of `database` but ASCII letters, digits, "-" and "_" is
// written as "_", so the name stays one file name in the folder.
std::string archiveFileName(double when, const std::string& database);

// An error of the archive, with the text the user reads.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the copies of one deletion command. The file is created in `folder`
// at the first write or open() (a name taken already gets "-2", "-3", ...
// appended), its name synced; every write is one SQLite transaction committed
// with synchronous=FULL, so that its rows (and the tables made with the file)
// are on the disk when write() returns. Failures raise
// ArchiveError naming the folder. Used on one thread.
class ArchiveWriter {
 public:
  ArchiveWriter(std::string folder, ArchiveFacts facts);
  // Closes the file; a file whose writing ended normally is left as one
  // plain SQLite file (no journal beside it).
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Copies every row and column of `headers` (rows of page.header) and
  // `items` (rows of page.items), as read from the store; columns the
  // archive's table has not got are added to it. Returns once the copy is
  // on the disk, and raises unless the file is still where it was created
  // (a folder removed or renamed meanwhile leaves a copy no one finds).
  void write(const PageTables& page, const dbclient::Recordset& headers, const dbclient::Recordset& items);

  // Removes the documents numbered `keys` from the archive again: they were
  // copied but not deleted after all. Raises ArchiveError.
  void forget(const PageTables& page, const std::vector<std::string>& keys);

  // The archive file; empty before the first write.
  const std::string& path() const { return path_; }

  // For a store that writes the copies itself (an SQLite store with the file
  // attached to its connection): creates the file as the first write does,
  // if it is not there yet. Its tables reach the disk with the first commit
  // that syncs the file, which that store makes with synchronous=FULL too.
  void open();
  // Raises unless the file is still where it was created.
  void checkInPlace() const;
  // The archive's names of the columns `names` of the archive table `table`
  // (found without regard to case); those it has not got are added first.
  std::vector<std::string> columnsFor(const std::string& table, const std::vector<std::string>& names);
  // How many item rows of page.items the file holds of each of `keys`.
  std::vector<long long> itemCounts(const PageTables& page, const std::vector<std::string>& keys);
  // The error that tells why a copy could not be taken.
  ArchiveError failure(const std::string& why) const;

 private:
  void create();
  [[noreturn]] void fail(const std::string& why) const;

  std::string folder_;
  ArchiveFacts facts_;
  std::string path_;
  sqlite3* db_ = nullptr;
  unsigned long long inode_ = 0, device_ = 0;
};

// Per page: how many documents and item rows the archive holds, the span of
// their numbers and of their dates (the header's date column).
struct PageSummary {
  std::string header;
  long long documents = 0;
  long long items = 0;
  std::string firstNumber, lastNumber;
  std::string firstDate, lastDate;
};
struct ArchiveSummary {
  ArchiveFacts facts;
  std::string started;  // as stored
  std::vector<PageSummary> pages;  // pages with documents only
};

// Reads an archive. Raises ArchiveError for a file that is not one.
ArchiveSummary summarize(const std::string& path);

// A range of document numbers, both ends included (compared as texts, as the
// program's query does).
struct NumberRange {
  std::string first, last;
};

// The documents of the archive that exist in the store database again: the
// restore refuses them all.
class RestoreRefused : public std::runtime_error {
 public:
  RestoreRefused(const std::string& message, std::vector<std::string> numbers)
      : std::runtime_error(message), numbers_(std::move(numbers)) {}
  const std::vector<std::string>& numbers() const { return numbers_; }

 private:
  std::vector<std::string> numbers_;
};

struct RestoreResult {
  long long documents = 0;
  long long items = 0;
};

// Told after every transaction how many of `total` documents are back.
using RestoreProgress = std::function<void(long long done, long long total)>;

// Puts the archive's documents (those of `range` when given) back into the
// store database of `target`, an open connection: each document's header and
// item rows are inserted in one transaction with the documents around it
// (`perTransaction` documents), so that each is back whole or not at all.
// First looks whether any of the chosen numbers stands in the store's
// header or item table: then raises RestoreRefused naming them, having
// written nothing. Errors of the store pass on as the client raises them;
// the documents of transactions committed before stay back (the result's
// counts are then those in `*done` when given).
RestoreResult restore(const std::string& archivePath, dbclient::Connection& target,
                      const std::optional<NumberRange>& range, const RestoreProgress& progress = {},
                      int perTransaction = 100, RestoreResult* done = nullptr);

}  // namespace storearchive
