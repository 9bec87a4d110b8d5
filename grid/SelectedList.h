#pragma once
// The grid's list of selected records: bookmarks in the order they were
// added, with an index beside them so that asking whether a record is selected
// costs the same however long the list is.
//
// A bookmark designates a row of one result (its result id and row); a
// bookmark of an earlier result, or of a row deleted since, designates no row
// of the record set's current result. The index answers exactly as the record
// set's bookmark comparison does: an entry designates the current record when
// it holds the same result id and row as a bookmark just taken of it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "data/DataSet.h"

class TwwSelectedList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // The entry at `index` (0 = the first added).
  data::TBookmark Items(int index) const { return items_.at(static_cast<std::size_t>(index)); }

  // Whether an entry designates the row of `current`, a bookmark just taken of
  // the record set's current record (so it designates a row of the current result).
  bool Designates(const dbclient::Bookmark& current) const { return index_.count(current) > 0; }

  // Appends at the end. An entry equal to one already held is not added twice.
  void Append(const dbclient::Bookmark& b);
  // Removes the entry equal to `b`, keeping the order of the others; false when none.
  bool Remove(const dbclient::Bookmark& b);
  // Releases every entry.
  void Clear();
  void Reserve(std::size_t n);

 private:
  struct Hash {
    std::size_t operator()(const dbclient::Bookmark& b) const noexcept {
      return std::hash<std::uint64_t>()(b.result * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(b.row));
    }
  };
  std::vector<dbclient::Bookmark> items_;
  std::unordered_set<dbclient::Bookmark, Hash> index_;
};
