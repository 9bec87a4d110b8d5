/*
 * Copies store documents into a standalone SQLite archive file and reads such archives back,
 * either to summarize them or to restore their documents into a store database. There are two
 * pages: purchases, whose header and item tables are keyed by ChgNo, and sales, keyed by TrNo.
 * ArchiveWriter creates its file lazily on the first write, open or columnsFor. It gives the file
 * a unique timestamped name, the demodb table definitions of both pages and one ArchiveFacts row.
 * Each later write is a single transaction and is followed by a check that path_ still names the
 * same file. summarize and restore open the archive read-only through ReadOnly; restore refuses
 * everything if any chosen document number is already in the store.
 */
#include "tools/archive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "data/client/connection.h"
#include "data/client/recordset.h"
#include "platform/datetime.h"
#include "tools/demodb.h"

namespace storearchive {

// Each page names its header table, its items table and the key column both tables share;
// summarize, restore and create walk kPages in this order, purchases first.
const PageTables kPurchaseTables = {"Changes", "ChgItem", "ChgNo"};
const PageTables kSalesTables = {"Transation", "SaleItem", "TrNo"};
const PageTables* const kPages[2] = {&kPurchaseTables, &kSalesTables};

// Doubles every embedded double quote, so a"b becomes "a""b" and stays a single SQL identifier
// whatever characters the name holds.
std::string quotedName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Builds n comma-separated placeholders: markers(3) gives "?,?,?" and markers(0) gives an empty
// string.
std::string markers(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

namespace {

// Compares addresses, so only the kSalesTables object itself gets TrDate; any other PageTables,
// even a copy holding the sales names, gets ChgDate.
const char* dateColumnOf(const PageTables& page) { return &page == &kSalesTables ? "TrDate" : "ChgDate"; }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Writes a day number as the text timestamp the archive stores, milliseconds included; dayOf reads
// that same layout back.
std::string stampOf(double days) {
  const platform::DateParts p = platform::decodeDateTime(days);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.msec);
  return buf;
}

// 'YYYY-MM-DD HH:MM:SS[.SSS]' (or the date alone) as a day number.
std::optional<double> dayOf(const std::string& text) {
  platform::DateParts p;
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d", &p.year, &p.month, &p.day, &p.hour, &p.minute,
                      &p.second, &p.msec);
  // sscanf stops at the first field that does not match, so a date alone gives n = 3 and is
  // accepted, while anything short of a full year-month-day is rejected.
  if (n < 3) return std::nullopt;
  return platform::encodeDateTime(p);
}

// One SQLite statement; raises `fail` with SQLite's words.
class Statement {
 public:
  // A failed prepare throws from the constructor, so the destructor never runs for that object.
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK)
      throw ArchiveError(sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds each alternative of dbclient::Value as its SQLite counterpart; DateTime goes in as
  // stampOf text, and any other alternative, std::monostate included, binds NULL. SQLITE_TRANSIENT
  // makes SQLite copy the text, which matters because stampOf's result is a temporary that dies at
  // the end of the statement.
  void bind(int at, const dbclient::Value& v) {
    int rc = SQLITE_OK;
    if (const auto* s = std::get_if<std::string>(&v))
      rc = sqlite3_bind_text(st_, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else if (const auto* i = std::get_if<std::int64_t>(&v))
      rc = sqlite3_bind_int64(st_, at, *i);
    else if (const auto* d = std::get_if<double>(&v))
      rc = sqlite3_bind_double(st_, at, *d);
    else if (const auto* t = std::get_if<dbclient::DateTime>(&v))
      rc = sqlite3_bind_text(st_, at, stampOf(t->days).c_str(), -1, SQLITE_TRANSIENT);
    else if (const auto* b = std::get_if<bool>(&v))
      rc = sqlite3_bind_int(st_, at, *b ? 1 : 0);
    else
      rc = sqlite3_bind_null(st_, at);
    if (rc != SQLITE_OK) throw ArchiveError(sqlite3_errmsg(db_));
  }
  void bindText(int at, const std::string& s) { bind(at, dbclient::Value{s}); }
  // Steps once: true while a row is there.
  bool step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw ArchiveError(sqlite3_errmsg(db_));
  }
  // Steps the statement to completion, then resets it and clears its bindings so the same prepared
  // statement can be bound and run again; copyRows and forget rely on this for each row or key.
  void run() {
    while (step()) {
    }
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  // A NULL column reads as an empty string; taking the length from sqlite3_column_bytes keeps any
  // embedded zero bytes.
  std::string text(int column) const {
    const unsigned char* t = sqlite3_column_text(st_, column);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(st_, column)))
             : std::string();
  }
  long long integer(int column) const { return sqlite3_column_int64(st_, column); }
  int type(int column) const { return sqlite3_column_type(st_, column); }
  double real(int column) const { return sqlite3_column_double(st_, column); }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// Runs one or more SQL statements that return no rows, preferring sqlite3_exec's own error text
// and falling back to the connection's message.
void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string msg = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw ArchiveError(msg);
  }
}

// The columns of an archive table, in order.
std::vector<std::string> columnsOf(sqlite3* db, const std::string& table) {
  std::vector<std::string> out;
  // Column 1 of table_info holds the column name; a table that does not exist yields no rows and
  // so an empty list.
  Statement st(db, "pragma table_info(" + quotedName(table) + ")");
  while (st.step()) out.push_back(st.text(1));
  return out;
}

// The archive's names of the store's columns `wanted` of `table`; columns of
// the store's own, beyond the program's, are added: kept all the same.
std::vector<std::string> archiveColumns(sqlite3* db, const std::string& table, const std::vector<std::string>& wanted) {
  // Matching ignores case, so a wanted chgno maps to the archive's existing ChgNo and that
  // spelling is returned. A missing column is added without a type, under the wanted spelling. If
  // two archive names differ only in case, emplace keeps the first.
  std::map<std::string, std::string> known;  // lower-case name -> the archive's name
  for (const std::string& c : columnsOf(db, table)) known.emplace(lower(c), c);
  std::vector<std::string> names;
  for (const std::string& c : wanted) {
    auto at = known.find(lower(c));
    if (at == known.end()) {
      exec(db, "alter table " + quotedName(table) + " add column " + quotedName(c));
      at = known.emplace(lower(c), c).first;
    }
    names.push_back(at->second);
  }
  return names;
}

// Makes sure the archive table has every column of `rows` and inserts them.
void copyRows(sqlite3* db, const std::string& table, const dbclient::Recordset& rows) {
  std::vector<std::string> wanted;
  for (const dbclient::Column& c : rows.columns()) wanted.push_back(c.name);
  const std::vector<std::string> names = archiveColumns(db, table, wanted);
  // When the recordset has no rows, the columns are still added to the table but nothing is
  // inserted.
  if (names.empty() || rows.recordCount() == 0) return;
  std::string sql = "insert into " + quotedName(table) + " (";
  for (std::size_t i = 0; i < names.size(); ++i) sql += (i ? "," : "") + quotedName(names[i]);
  sql += ") values (" + markers(names.size()) + ")";
  Statement insert(db, sql);
  const long long n = rows.recordCount();
  for (long long r = 0; r < n; ++r) {
    // Recordset column c binds to placeholder c + 1, which relies on names following the order of
    // rows.columns(); archiveColumns keeps that order.
    for (std::size_t c = 0; c < names.size(); ++c) insert.bind(static_cast<int>(c) + 1, rows.value(r, static_cast<int>(c)));
    insert.run();
  }
}

class ReadOnly {
 public:
  // If opening fails or the file has no ArchiveFacts row, the handle is closed and nulled before
  // the throw, because a constructor that throws never reaches its destructor.
  explicit ReadOnly(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw ArchiveError("無法開啟備份檔 " + path + ": " + why);
    }
    try {
      Statement st(db_, "select Server, DatabaseName, Login, Page, Started from ArchiveFacts");
      if (!st.step()) throw ArchiveError("缺少 ArchiveFacts 資料");
      facts.server = st.text(0);
      facts.database = st.text(1);
      facts.login = st.text(2);
      facts.page = st.text(3);
      started = st.text(4);
      // A Started value that dayOf cannot parse leaves facts.started at 0, while the raw text
      // stays in started.
      facts.started = dayOf(started).value_or(0);
    } catch (const ArchiveError& e) {
      sqlite3_close(db_);
      db_ = nullptr;
      throw ArchiveError(path + " 不是 storemaint 的備份檔 (" + e.what() + ")");
    }
  }
  ~ReadOnly() { sqlite3_close(db_); }
  sqlite3* get() const { return db_; }
  ArchiveFacts facts;
  std::string started;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

// Every character that is not an ASCII letter, digit, '-' or '_' becomes '_', one per byte, so "My
// Shop" gives storemaint-YYYYMMDD-HHMMSS-My_Shop.db. A character that takes three bytes in UTF-8
// becomes three underscores, and an empty database name becomes "_".
std::string archiveFileName(double when, const std::string& database) {
  const platform::DateParts p = platform::decodeDateTime(when);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  std::string name;
  for (char c : database)
    name += (static_cast<unsigned char>(c) < 0x80 && std::isalnum(static_cast<unsigned char>(c))) || c == '-' || c == '_'
                ? c
                : '_';
  if (name.empty()) name = "_";
  return std::string("storemaint-") + stamp + "-" + name + ".db";
}

ArchiveWriter::ArchiveWriter(std::string folder, ArchiveFacts facts)
    : folder_(std::move(folder)), facts_(std::move(facts)) {}

ArchiveWriter::~ArchiveWriter() {
  if (!db_) return;
  // The journal kept empty between writes goes: the archive is one file
  // that any copy takes whole.
  sqlite3_exec(db_, "pragma journal_mode = delete", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
}

ArchiveError ArchiveWriter::failure(const std::string& why) const {
  return ArchiveError("無法將要刪除的資料備份到資料夾 " + folder_ + " (" + why + ")，這一批資料未刪除 !");
}

void ArchiveWriter::fail(const std::string& why) const { throw failure(why); }

// create has to run before any use of db_; it sets db_ and path_ only when every step succeeds.
void ArchiveWriter::create() {
  struct stat st {};
  if (::stat(folder_.c_str(), &st) != 0) fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) fail(std::strerror(ENOTDIR));
  const std::string base = archiveFileName(facts_.started, facts_.database);
  const std::string dir = folder_.back() == '/' ? folder_ : folder_ + "/";
  std::string path;
  // O_EXCL makes claiming a name atomic: if the base name is taken it tries base-2.db, base-3.db
  // and so on, cutting ".db" off with substr first. It fails at once on any error other than
  // EEXIST, and after attempt 1001.
  for (int n = 1;; ++n) {
    path = dir + (n == 1 ? base : base.substr(0, base.size() - 3) + "-" + std::to_string(n) + ".db");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST || n > 1000) fail(std::strerror(errno));
  }
  try {
    // Opening without SQLITE_OPEN_CREATE means only the file just claimed can be used.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw ArchiveError(db_ ? sqlite3_errmsg(db_) : "out of memory");
    // Each write is one commit that reaches the disk before write() returns.
    // A rollback journal, not a write-ahead log: the rows are written once,
    // with no checkpoint to copy them again at the end, and the journal is
    // emptied rather than created anew for every commit.
    // Pages larger than the usual: the copies are appended, thousands of
    // rows at a time, and take less work in fewer pages.
    exec(db_, "pragma page_size = 16384");
    exec(db_, "pragma journal_mode = truncate");
    // The tables go in without waiting for the disk: a file that holds no
    // copy yet keeps nothing, and the sync of the first copy's commit takes
    // them along (the name is synced below).
    exec(db_, "pragma synchronous = off");

    exec(db_, "begin");
    // Only statements that start with "create table ", a header or items table name and a space
    // are run; the trailing space stops a longer name such as ChgItemX from matching ChgItem.
    for (const std::string& sql : demodb::tableStatements()) {
      for (const PageTables* page : kPages) {
        if (sql.rfind(std::string("create table ") + page->header + " ", 0) == 0 ||
            sql.rfind(std::string("create table ") + page->items + " ", 0) == 0)
          exec(db_, sql);
      }
    }
    // Indexes each items table on its key, for example ChgItem_ChgNo, because itemCounts and
    // forget look rows up by that key.
    for (const PageTables* page : kPages)
      exec(db_, std::string("create index ") + page->items + "_" + page->key + " on " + page->items + " (" + page->key +
                    ")");
    exec(db_,
         "create table ArchiveFacts (Server varchar(255), DatabaseName varchar(255), Login varchar(255), "
         "Page varchar(20), Started timestamp)");
    Statement facts(db_, "insert into ArchiveFacts values (?,?,?,?,?)");
    facts.bindText(1, facts_.server);
    facts.bindText(2, facts_.database);
    facts.bindText(3, facts_.login);
    facts.bindText(4, facts_.page);
    facts.bindText(5, stampOf(facts_.started));
    facts.run();
    exec(db_, "commit");
    // Full synchronous mode from here on makes every later commit by write, columnsFor or forget
    // reach the disk before it returns.
    exec(db_, "pragma synchronous = full");
    // The new file's name is on the disk too.
    const int dfd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || ::fsync(dfd) != 0) {
      const int e = errno;
      if (dfd >= 0) ::close(dfd);
      throw ArchiveError(std::strerror(e));
    }
    ::close(dfd);
    // The inode and device identify this very file, so checkInPlace can tell when path_ has been
    // deleted, renamed or replaced by another file.
    struct stat made {};
    if (::stat(path.c_str(), &made) != 0) throw ArchiveError(std::strerror(errno));
    inode_ = made.st_ino;
    device_ = made.st_dev;
  } catch (const ArchiveError& e) {
    sqlite3_close(db_);
    db_ = nullptr;
    ::unlink(path.c_str());
    ::unlink((path + "-journal").c_str());
    fail(e.what());
  }
  path_ = path;
}

void ArchiveWriter::write(const PageTables& page, const dbclient::Recordset& headers,
                          const dbclient::Recordset& items) {
  // No archive file exists until the first write, so a run that copies nothing leaves nothing in
  // the folder.
  if (!db_) create();
  try {
    exec(db_, "begin");
    copyRows(db_, page.header, headers);
    copyRows(db_, page.items, items);
    exec(db_, "commit");
  } catch (const ArchiveError& e) {
    // Rolling back undoes the rows of both tables and any columns added in the same transaction,
    // so a failed write leaves no half-copied document behind.
    sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    fail(e.what());
  }
  // The check runs after the commit, so the caller gets an error if the file has been replaced,
  // even though its rows went into the file that is still open.
  checkInPlace();
}

void ArchiveWriter::open() {
  if (!db_) create();
}

void ArchiveWriter::checkInPlace() const {
  struct stat now {};
  if (::stat(path_.c_str(), &now) != 0) fail(path_ + ": " + std::strerror(errno));
  if (now.st_ino != inode_ || now.st_dev != device_) fail(path_ + ": 檔案已被取代");
}

// Makes sure the table has every column in names, adding missing ones in one transaction, and
// returns the archive's spellings in the order of names.
std::vector<std::string> ArchiveWriter::columnsFor(const std::string& table, const std::vector<std::string>& names) {
  open();
  try {
    exec(db_, "begin");
    std::vector<std::string> out = archiveColumns(db_, table, names);
    exec(db_, "commit");
    return out;
  } catch (const ArchiveError& e) {
    sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    fail(e.what());
  }
}

// Returns one count per key, in the order of keys, with 0 for keys the archive lacks; before the
// file exists every count is 0. For a key listed twice, only its first position receives the
// count.
std::vector<long long> ArchiveWriter::itemCounts(const PageTables& page, const std::vector<std::string>& keys) {
  std::vector<long long> out(keys.size(), 0);
  if (!db_ || keys.empty()) return out;
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < keys.size(); ++i) at.emplace(keys[i], i);
  try {
    Statement st(db_, std::string("select ") + page.key + ", count(*) from " + page.items + " where " + page.key +
                          " in (" + markers(keys.size()) + ") group by " + page.key);
    for (std::size_t i = 0; i < keys.size(); ++i) st.bindText(static_cast<int>(i) + 1, keys[i]);
    while (st.step())
      if (auto found = at.find(st.text(0)); found != at.end()) out[found->second] = st.integer(1);
  } catch (const ArchiveError& e) {
    fail(e.what());
  }
  return out;
}

// Deletes the items rows before the header rows for every key, all in one transaction; with no
// archive file or no keys it does nothing.
void ArchiveWriter::forget(const PageTables& page, const std::vector<std::string>& keys) {
  if (!db_ || keys.empty()) return;
  try {
    exec(db_, "begin");
    for (const char* table : {page.items, page.header}) {
      Statement del(db_, std::string("delete from ") + table + " where " + page.key + " = ?");
      for (const std::string& k : keys) {
        del.bindText(1, k);
        del.run();
      }
    }
    exec(db_, "commit");
  } catch (const ArchiveError& e) {
    sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    // Throws directly instead of through fail, so the message names the archive file rather than
    // saying that the batch was not deleted.
    throw ArchiveError("備份檔 " + path_ + " 中有未刪除的單據無法移除 (" + e.what() + ")");
  }
}

// For each page, reads the document count, the lowest and highest numbers and dates, and the item
// count; pages with no header rows are left out of pages.
ArchiveSummary summarize(const std::string& path) {
  ReadOnly db(path);
  ArchiveSummary out;
  out.facts = db.facts;
  out.started = db.started;
  for (const PageTables* page : kPages) {
    PageSummary s;
    s.header = page->header;
    const std::string date = dateColumnOf(*page);
    Statement head(db.get(), std::string("select count(*), min(") + page->key + "), max(" + page->key + "), min(" +
                                 date + "), max(" + date + ") from " + page->header);
    head.step();
    s.documents = head.integer(0);
    if (s.documents == 0) continue;
    s.firstNumber = head.text(1);
    s.lastNumber = head.text(2);
    // Keeps the first ten characters, the YYYY-MM-DD part of stamps written by stampOf; min and
    // max compare the stored text, which sorts in date order in that layout.
    s.firstDate = head.text(3).substr(0, 10);
    s.lastDate = head.text(4).substr(0, 10);
    Statement items(db.get(), std::string("select count(*) from ") + page->items);
    items.step();
    s.items = items.integer(0);
    out.pages.push_back(s);
  }
  return out;
}

namespace {

// The value of column `c` of the archive row at hand, as the store column of
// type `type` takes it.
dbclient::Value valueFor(const Statement& row, int c, dbclient::DataType type) {
  // The storage class decides first: integers and reals pass through whatever the store column's
  // type is. Only text is converted, into DateTime when the store column is a date type and dayOf
  // parses it; any other text, or text that fails to parse, stays a string.
  switch (row.type(c)) {
    case SQLITE_NULL: return std::monostate{};
    case SQLITE_INTEGER: return static_cast<std::int64_t>(row.integer(c));
    case SQLITE_FLOAT: return row.real(c);
    default: break;
  }
  const std::string text = row.text(c);
  if (dbclient::DataType t = type;
      t == dbclient::DataType::adDBTimeStamp || t == dbclient::DataType::adDate || t == dbclient::DataType::adDBDate) {
    if (const std::optional<double> d = dayOf(text)) return dbclient::DateTime{*d};
  }
  return text;
}

// How one archive table goes into its store table.
struct TableCopy {
  std::vector<std::string> columns;          // the archive's columns that go
  std::vector<dbclient::DataType> types;     // the store column's type of each
  std::string insert;                        // the insert statement of the store
  std::string select;                        // reads them from the archive for one key
};

// Reads the store table's columns through a query that can return no rows. An archive column the
// store lacks is dropped only if it holds no value; otherwise restore stops before anything is
// written for that page. Store columns the archive lacks are not part of the insert.
TableCopy planCopy(sqlite3* archive, dbclient::Connection& target, const std::string& table, const char* key) {
  TableCopy plan;
  const auto shape = target.openRecordset("select * from " + table + " where 1 = 0");
  for (const std::string& c : columnsOf(archive, table)) {
    const int at = shape->findColumn(c);
    if (at < 0) {
      // A column the store has not got: nothing may be lost by leaving it out.
      Statement held(archive, "select count(*) from " + quotedName(table) + " where " + quotedName(c) + " is not null");
      held.step();
      if (held.integer(0) > 0)
        throw ArchiveError("資料庫的資料表 " + table + " 沒有備份檔中有資料的欄位 " + c);
      continue;
    }
    plan.columns.push_back(c);
    // types[i] belongs to columns[i]; copyDocument depends on the two lists staying parallel.
    plan.types.push_back(shape->columns()[static_cast<std::size_t>(at)].type);
  }
  std::string names, quotedNames;
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    names += (i ? ", " : "") + plan.columns[i];
    quotedNames += (i ? ", " : "") + quotedName(plan.columns[i]);
  }
  // The store insert uses the column names unquoted, while the archive select quotes them for
  // SQLite; columns A and B give "insert into T (A, B) values (?,?)".
  plan.insert = "insert into " + table + " (" + names + ") values (" + markers(plan.columns.size()) + ")";
  plan.select = "select " + quotedNames + " from " + quotedName(table) + " where " + key + " = ?";
  return plan;
}

// Copies the archive's rows of one document into the store; returns how many.
long long copyDocument(sqlite3* archive, dbclient::Connection& target, const TableCopy& plan, const std::string& key) {
  // Each call prepares its own select and runs one store execute for each archive row of the key.
  Statement rows(archive, plan.select);
  rows.bindText(1, key);
  long long n = 0;
  while (rows.step()) {
    dbclient::Parameters params(plan.columns.size());
    for (std::size_t c = 0; c < plan.columns.size(); ++c) {
      params[c].type = plan.types[c];
      params[c].value = valueFor(rows, static_cast<int>(c), plan.types[c]);
    }
    target.execute(plan.insert, params);
    ++n;
  }
  return n;
}

// Turns a store key value into text so it can be compared and listed; any type other than string
// or integer gives an empty string.
std::string numberOf(const dbclient::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return {};
}

}  // namespace

RestoreResult restore(const std::string& archivePath, dbclient::Connection& target,
                      const std::optional<NumberRange>& range, const RestoreProgress& progress, int perTransaction,
                      RestoreResult* done) {
  ReadOnly db(archivePath);
  struct Chosen {
    const PageTables* page;
    std::vector<std::string> keys;
  };
  std::vector<Chosen> chosen;
  long long total = 0;
  for (const PageTables* page : kPages) {
    // The range is bound as text, so first and last compare as strings and both ends are included;
    // ordering by key makes documents go back in ascending number order.
    Statement st(db.get(), std::string("select ") + page->key + " from " + page->header +
                               (range ? std::string(" where ") + page->key + " >= ? and " + page->key + " <= ?" : "") +
                               " order by " + page->key);
    if (range) {
      st.bindText(1, range->first);
      st.bindText(2, range->last);
    }
    Chosen c{page, {}};
    while (st.step()) c.keys.push_back(st.text(0));
    total += static_cast<long long>(c.keys.size());
    // A page with no chosen documents is left out, so it plans no copy and checks nothing in the
    // store.
    if (!c.keys.empty()) chosen.push_back(std::move(c));
  }

  // Nothing is written while any chosen number stands in the store.
  std::set<std::string> present;
  // Keys are looked up at most 200 at a time, so 450 keys make queries of 200, 200 and 50 for each
  // table. Items tables are checked as well, so item rows left under a number also count as
  // present.
  constexpr std::size_t kAsked = 200;
  for (const Chosen& c : chosen) {
    for (const char* table : {c.page->header, c.page->items}) {
      for (std::size_t from = 0; from < c.keys.size(); from += kAsked) {
        const std::size_t n = std::min(kAsked, c.keys.size() - from);
        dbclient::Parameters params(n);
        for (std::size_t i = 0; i < n; ++i) params[i].value = c.keys[from + i];
        const auto found = target.openRecordset(std::string("select distinct ") + c.page->key + " from " + table +
                                                    " where " + c.page->key + " in (" + markers(n) + ")",
                                                params);
        for (long long r = 0; r < found->recordCount(); ++r) present.insert(numberOf(found->value(r, 0)));
      }
    }
  }
  if (!present.empty()) {
    std::string listed;
    int shown = 0;
    for (const std::string& k : present) {
      // The check is true on the eleventh number, so at most ten sorted numbers are shown before
      // ", ..."; the exception carries the full list.
      if (shown++ == 10) {
        listed += ", ...";
        break;
      }
      listed += (listed.empty() ? "" : ", ") + k;
    }
    throw RestoreRefused("所選單據中有 " + std::to_string(present.size()) + " 筆已在資料庫中 (" + listed +
                             ")，未放回任何單據",
                         std::vector<std::string>(present.begin(), present.end()));
  }

  RestoreResult result;
  // Progress is reported once as 0 of total before any copy, then after each committed batch.
  if (progress) progress(0, total);
  for (const Chosen& c : chosen) {
    const TableCopy header = planCopy(db.get(), target, c.page->header, c.page->key);
    const TableCopy items = planCopy(db.get(), target, c.page->items, c.page->key);
    // A perTransaction below 1 counts as 1; for example 25 keys with perTransaction 10 go in
    // batches of 10, 10 and 5.
    const std::size_t step = static_cast<std::size_t>(std::max(1, perTransaction));
    for (std::size_t from = 0; from < c.keys.size(); from += step) {
      const std::size_t n = std::min(step, c.keys.size() - from);
      long long rows = 0;
      {
        dbclient::Transaction transaction(target);
        for (std::size_t i = from; i < from + n; ++i) {
          copyDocument(db.get(), target, header, c.keys[i]);
          // Only items rows are added up; header rows are counted as documents through n.
          rows += copyDocument(db.get(), target, items, c.keys[i]);
        }
        // A batch is committed only after every copy in it has succeeded; batches committed
        // earlier stay in the store if a later one throws.
        transaction.commit();
      }
      result.documents += static_cast<long long>(n);
      result.items += rows;
      // done receives the running totals after each committed batch, so when a later batch throws
      // the caller still knows how much went in.
      if (done) *done = result;
      if (progress) progress(result.documents, total);
    }
  }
  return result;
}

}  // namespace storearchive
