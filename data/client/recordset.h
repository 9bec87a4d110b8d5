#pragma once
// A static result held at the client: every row is fetched when the result is
// opened, in the statement's order.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/client/connection.h"
#include "data/client/types.h"

namespace dbclient {

struct Column {
  std::string name;      // as the driver reports it
  DataType type;         // mapped from the ODBC SQL type
  long long size = 0;    // defined size (characters for texts)
  bool nullable = true;
};

// Designates one row of one result. Every open and every requery gives a new
// result id, so a bookmark of an earlier result never designates a row of a
// later one.
struct Bookmark {
  std::uint64_t result = 0;
  std::int64_t row = -1;  // the row's index in the result as fetched: stays the
                          // same row when other rows are deleted
  friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

enum class BookmarkOrder { Less, Equal, Greater, NotComparable };

class Recordset {
 public:
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  const std::vector<Column>& columns() const;
  int findColumn(std::string_view name) const;  // without regard to ASCII case; -1 if none

  long long recordCount() const;  // exact

  // Cursor. Positions are 0-based here; bof() / eof() when before the first
  // or after the last row (both on an empty result). position() reads -1 at
  // bof and recordCount() at eof; moving past an end stays there.
  long long position() const;
  bool bof() const;
  bool eof() const;
  void moveFirst();
  void moveLast();
  void moveNext();
  void movePrevious();
  void moveTo(long long position);  // clamps to bof / eof

  // Values of the current row, or of the row at a 0-based position directly
  // (no cursor move). Positions count the rows not deleted.
  Value value(int column) const;
  Value value(long long row, int column) const;
  bool isNull(long long row, int column) const;

  // Bookmarks. bookmark() of the current row (raises when at bof / eof);
  // moveToBookmark() raises Error "Record not found" (or similar) when the
  // bookmark does not designate a row of this result. compareBookmarks()
  // answers NotComparable when either bookmark is of another result or of a
  // deleted row, so comparing a bookmark with itself tells whether it is valid.
  Bookmark bookmark() const;
  Bookmark bookmarkAt(long long row) const;
  void moveToBookmark(const Bookmark& b);
  BookmarkOrder compareBookmarks(const Bookmark& a, const Bookmark& b) const;
  std::uint64_t resultId() const;

  // Runs the statement again with new parameter values (same markers) and
  // replaces the rows; the cursor goes to the first row. On failure raises Error
  // and keeps the old rows; isOpen() then tells whether they are still usable:
  // false when the connection is not open (the rows stay readable even so).
  void requery(const Parameters& params);
  bool isOpen() const;

  // Whether the current row can be deleted: the result comes from one base
  // table of a connection that is still open.
  bool supportsUpdates() const;
  // Deletes the current row from its base table at once (one row exactly; a
  // statement that would touch another number of rows is rolled back and
  // raises), then removes it from the result; the cursor stays at the same
  // position, which is now the next row (eof when it was the last). The row is
  // found by the table's primary key when the result holds all of it, else by
  // every column that compares exactly (not floating-point or long columns).
  // Inside a transaction of the caller's the statement joins it, and undoing a
  // wrong count is left to the caller's rollback.
  void deleteCurrent();

 private:
  friend class Connection;
  struct Impl;
  explicit Recordset(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dbclient
