#pragma once
// The data behind a Recordset. Internal to the client.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/client/columnvalues.h"
#include "data/client/connectionimpl.h"
#include "data/client/fetch.h"
#include "data/client/recordset.h"

namespace dbclient {

// Sets the process's allocator to keep the heap that results free for the
// results after them, once; every connection calls it.
void keepFreedHeap();

// The table a result's rows come from, when it is one table.
struct BaseTable {
  std::string sqlName;                // as it goes into a statement; empty when unknown
  std::string schema, table;          // unquoted, for the catalog functions
  std::vector<std::string> columns;   // per result column: its name in the table, empty when none
};

// Finds the base table from the driver's column descriptions, or failing
// that from a plain "select ... from <table> [where ...] [order by ...]" text.
BaseTable findBaseTable(const FetchedResult& r, const std::string& sql, connstr::Target target);

struct Recordset::Impl {
  Impl(std::shared_ptr<ConnectionImpl> c, std::string text, Parameters p)
      : connection(std::move(c)), sql(std::move(text)), params(std::move(p)) {
    connection->kept.push_back(&statement);
  }
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Runs the statement (kept for the next run) and fetches its first result
  // that has columns; nothing when it gives none.
  std::optional<FetchedResult> runKept(const Parameters& values);

  // Takes a fetched result as the current one, with a new result id. A result
  // without columns of its own has the columns of the last one.
  void load(FetchedResult&& r);

  long long count() const { return compacted ? static_cast<long long>(live.size()) : static_cast<long long>(rows); }
  std::size_t physical(long long position) const {
    return compacted ? live[static_cast<std::size_t>(position)] : static_cast<std::size_t>(position);
  }
  // The position of the row a bookmark designates; -1 for a bookmark of
  // another result or of a deleted row.
  long long positionOf(const Bookmark& b) const;
  bool designates(const Bookmark& b) const { return positionOf(b) >= 0; }
  void checkRow(long long position) const;
  void checkColumn(int column) const;
  std::vector<int> criteriaColumns();

  std::shared_ptr<ConnectionImpl> connection;
  const std::string sql;
  Parameters params;
  KeptStatement statement;

  std::vector<Column> columns;
  std::vector<ColumnValues> values;
  // The columns of the result before, emptied, for the next requery to fill.
  std::vector<ColumnValues> spare;
  std::size_t rows = 0;
  // Positions to physical rows, built at the first deletion (until then a
  // position is its physical row). Ascending.
  std::vector<std::uint32_t> live;
  bool compacted = false;

  std::uint64_t resultId = 0;
  long long cursor = -1;
  bool open = true;

  BaseTable base;
  std::optional<std::vector<int>> keyColumns;  // primary key columns in the result, looked up once
};

}  // namespace dbclient
