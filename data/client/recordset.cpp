#include "data/client/recordset.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "data/client/recordsetimpl.h"
#include "platform/system.h"

namespace dbclient {
namespace {

constexpr const char* kNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
    "record";
constexpr const char* kNoSuchColumn =
    "Item cannot be found in the collection corresponding to the requested name or ordinal";
constexpr const char* kRecordNotFound = "Record not found";
constexpr const char* kNoResultSet = "The statement does not return a result set";

std::atomic<std::uint64_t> gNextResultId{1};

// A result of this many values or more is large: once it is freed, the heap
// is handed back to the system, or the process keeps the peak of its largest
// list (and of the driver's copy of it) for good. Smaller ones are not worth
// the walk over the heap that this costs.
constexpr std::size_t kLargeResultValues = std::size_t{1} << 20;

bool isLarge(std::size_t rows, std::size_t columns) { return rows * std::max<std::size_t>(columns, 1) >= kLargeResultValues; }

// The heap is handed back once the user-interface thread is idle again, not
// at once: a list closed and opened again (a requery, the reopen after a
// deletion) would otherwise give its pages back between the two and fault
// every one of them in again for the new result. A list that stays closed or
// comes back smaller gives its memory back the moment the program waits for
// the user. One walk over the heap however many results were freed.
std::atomic<bool> gTrimPending{false};

void returnFreedMemory() {
#if defined(__GLIBC__)
  if (gTrimPending.exchange(true)) return;
  platform::postToUiThread([] {
    gTrimPending = false;
    malloc_trim(0);
  });
#endif
}

}  // namespace

void keepFreedHeap() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    // By itself the allocator hands the top of the heap back at every free
    // beyond a threshold that it adjusts as it goes, and serves large blocks
    // (a driver's array of a result's values) by mappings of their own that
    // go with the block. A list of some thousand rows opened again (a
    // requery, the reopen after a deletion) then has every page of its rows,
    // and of the driver's copy of them, faulted in afresh, which on a virtual
    // machine costs more than reading the rows. Fixed thresholds serve
    // blocks up to 32 MB (the most allowed) from the heap and keep up to
    // 64 MB of freed heap for the next result; large results hand the heap
    // back once the program is idle (returnFreedMemory).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  });
#endif
}

Recordset::Impl::~Impl() {
  statement.release();
  auto& k = connection->kept;
  k.erase(std::remove(k.begin(), k.end(), &statement), k.end());
  if (isLarge(rows, values.size())) {
    values = {};
    spare = {};
    live = {};
    returnFreedMemory();
  }
}

std::optional<FetchedResult> Recordset::Impl::runKept(const Parameters& values) {
  ConnectionImpl& c = *connection;
  KeptStatement& k = statement;
  try {
    c.runKept(k, sql, values);
    for (;;) {
      std::optional<FetchedResult> r;
      if (k.described) {
        // The same text gives the same columns, unless the table changed
        // under a prepared statement: then describe them again.
        SQLSMALLINT count = 0;
        k.stmt->check(SQLNumResultCols(k.stmt->get(), &count));
        if (static_cast<std::size_t>(count) != k.plan.plans.size()) k.described = false;
      }
      if (k.described) {
        r = fetchRows(*k.stmt, k.plan, &c.watchdog, &spare);
      } else {
        SQLSMALLINT count = 0;
        k.stmt->check(SQLNumResultCols(k.stmt->get(), &count));
        if (count > 0) {
          unbind(*k.stmt, k.plan);
          describe(*k.stmt, c.driver, k.plan);
          k.described = true;
          r = fetchRows(*k.stmt, k.plan, &c.watchdog);
          r->columns = k.plan.columns;
          r->origins = k.plan.origins;
        }
      }
      if (r) {
        // Done with this run: a driver may keep the connection busy while a
        // cursor is open.
        {
          Armed armed(c.watchdog);
          SQLFreeStmt(k.stmt->get(), SQL_CLOSE);
        }
        c.afterWait(false);
        return r;
      }
      SQLRETURN rc;
      {
        Armed armed(c.watchdog);
        rc = SQLMoreResults(k.stmt->get());
      }
      c.afterWait(!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA);
      if (k.stmt->check(rc) == SQL_NO_DATA) return std::nullopt;
    }
  } catch (const Error&) {
    // A fetch cut short leaves the handle in a state to start over from.
    if (c.watchdog.fired() && c.state == ConnectionState::Open) {
      c.giveUp(c.timeoutError());
      throw c.timeoutError();
    }
    if (k.stmt && c.state == ConnectionState::Open) SQLFreeStmt(k.stmt->get(), SQL_CLOSE);
    throw;
  }
}

void Recordset::Impl::load(FetchedResult&& r) {
  // The driver has let go of its copy of a large new result by now, and a
  // large old one goes below.
  const bool large = isLarge(rows, values.size()) || isLarge(r.rows, r.values.size());
  if (!r.columns.empty() || columns.empty()) {
    base = findBaseTable(r, sql, connection->target);
    keyColumns.reset();
    columns = std::move(r.columns);
  }
  spare = std::move(values);
  // Only small results are kept for reuse: a large one is not held twice.
  if (rows > 4096) spare.clear();
  for (ColumnValues& v : spare) v.clear();
  values = std::move(r.values);
  rows = r.rows;
  live.clear();
  live.shrink_to_fit();
  compacted = false;
  resultId = gNextResultId.fetch_add(1);
  cursor = rows > 0 ? 0 : -1;
  if (large) returnFreedMemory();
}

void Recordset::Impl::checkRow(long long position) const {
  if (position < 0 || position >= count()) throw Error(kNoCurrentRecord);
}

void Recordset::Impl::checkColumn(int column) const {
  if (column < 0 || static_cast<std::size_t>(column) >= columns.size()) throw Error(kNoSuchColumn);
}

Recordset::Recordset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Recordset::~Recordset() = default;

const std::vector<Column>& Recordset::columns() const { return impl_->columns; }

int Recordset::findColumn(std::string_view name) const {
  const auto& cols = impl_->columns;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const std::string& n = cols[i].name;
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

long long Recordset::recordCount() const { return impl_->count(); }

long long Recordset::position() const { return impl_->cursor; }
bool Recordset::bof() const { return impl_->count() == 0 || impl_->cursor < 0; }
bool Recordset::eof() const { return impl_->count() == 0 || impl_->cursor >= impl_->count(); }

void Recordset::moveFirst() { impl_->cursor = impl_->count() > 0 ? 0 : -1; }
void Recordset::moveLast() { impl_->cursor = impl_->count() - 1; }
void Recordset::moveNext() {
  if (impl_->cursor < impl_->count()) ++impl_->cursor;
}
void Recordset::movePrevious() {
  if (impl_->cursor >= 0) --impl_->cursor;
}
void Recordset::moveTo(long long position) { impl_->cursor = std::clamp(position, -1LL, impl_->count()); }

Value Recordset::value(int column) const { return value(impl_->cursor, column); }

Value Recordset::value(long long row, int column) const {
  impl_->checkRow(row);
  impl_->checkColumn(column);
  return impl_->values[static_cast<std::size_t>(column)].value(impl_->physical(row));
}

bool Recordset::isNull(long long row, int column) const {
  impl_->checkRow(row);
  impl_->checkColumn(column);
  return impl_->values[static_cast<std::size_t>(column)].isNull(impl_->physical(row));
}

Bookmark Recordset::bookmark() const { return bookmarkAt(impl_->cursor); }

Bookmark Recordset::bookmarkAt(long long row) const {
  impl_->checkRow(row);
  return Bookmark{impl_->resultId, static_cast<std::int64_t>(impl_->physical(row))};
}

long long Recordset::Impl::positionOf(const Bookmark& b) const {
  if (b.result != resultId || b.row < 0 || static_cast<std::size_t>(b.row) >= rows) return -1;
  if (!compacted) return b.row;
  const auto it = std::lower_bound(live.begin(), live.end(), static_cast<std::uint32_t>(b.row));
  if (it == live.end() || *it != static_cast<std::uint32_t>(b.row)) return -1;
  return it - live.begin();
}

void Recordset::moveToBookmark(const Bookmark& b) {
  const long long position = impl_->positionOf(b);
  if (position < 0) throw Error(kRecordNotFound);
  impl_->cursor = position;
}

BookmarkOrder Recordset::compareBookmarks(const Bookmark& a, const Bookmark& b) const {
  if (!impl_->designates(a) || !impl_->designates(b)) return BookmarkOrder::NotComparable;
  if (a.row < b.row) return BookmarkOrder::Less;
  if (a.row > b.row) return BookmarkOrder::Greater;
  return BookmarkOrder::Equal;
}

std::uint64_t Recordset::resultId() const { return impl_->resultId; }

void Recordset::requery(const Parameters& params) {
  Impl& r = *impl_;
  std::optional<FetchedResult> fetched;
  try {
    fetched = r.runKept(params);
    if (!fetched) throw Error(kNoResultSet);
  } catch (const Error& e) {
    // The old rows are untouched; they stay usable while their connection is.
    r.connection->settle();
    const std::optional<Error> lost = r.connection->afterFailure(e);
    r.open = r.connection->state == ConnectionState::Open;
    if (lost) throw *lost;
    throw;
  }
  r.params = params;
  r.load(std::move(*fetched));
  r.open = true;
}

bool Recordset::isOpen() const { return impl_->open; }

}  // namespace dbclient
