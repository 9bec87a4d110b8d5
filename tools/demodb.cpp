/*
 * Builds a demo SQLite database of the store tables, filled with pseudo-random contents drawn from
 * one seeded generator and dated back from today. build checks the sizes, then writes everything
 * into a temporary file inside one transaction: tables first, then the code tables, purchases,
 * sales and finally the indexes. Only after that does it put the file at its path, by link() when
 * it must not replace anything and by rename() otherwise. Db and Insert wrap the SQLite handles,
 * TempFile removes an unfinished file, and every fill draws from the same Random in a fixed order.
 * With equal seed, sizes and day, the same rows therefore come out.
 */
#include "tools/demodb.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>

#include "platform/datetime.h"

namespace demodb {
namespace {

namespace fs = std::filesystem;

// ---- SQLite handles ---------------------------------------------------------

class Db {
 public:
  // SQLite can hand back a handle even when opening fails. It is closed here so no memory is kept,
  // and a null handle means the allocation itself failed.
  explicit Db(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw std::runtime_error("cannot create " + path + ": " + msg);
    }
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // sqlite3_exec may run several statements. On failure, the message SQLite gives is preferred,
  // and the SQL text is added so the failing statement can be told apart.
  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw std::runtime_error(msg + " in: " + sql);
    }
  }
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared INSERT whose parameters are bound in column order, then run.
class Insert {
 public:
  // The text must hold a single statement. If preparing fails the constructor throws, so the
  // destructor never runs for this object.
  Insert(Db& db, const std::string& sql) : db_(db.handle()) {
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
  }
  ~Insert() { sqlite3_finalize(st_); }
  Insert(const Insert&) = delete;
  Insert& operator=(const Insert&) = delete;

  Insert& text(std::string_view v) {
    // col_ is incremented before use because SQLite numbers parameters from 1. SQLITE_TRANSIENT
    // makes SQLite copy the bytes, so a temporary string bound here may die before run().
    check(sqlite3_bind_text(st_, ++col_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // value_or is reached only when v holds a value, so its fallback is never bound.
  Insert& textOrNull(const std::optional<std::string>& v) { return v ? text(v.value_or("")) : null(); }
  Insert& integer(long long v) {
    check(sqlite3_bind_int64(st_, ++col_, v));
    return *this;
  }
  Insert& integerOrNull(const std::optional<long long>& v) { return v ? integer(v.value_or(0)) : null(); }
  Insert& real(double v) {
    check(sqlite3_bind_double(st_, ++col_, v));
    return *this;
  }
  Insert& realOrNull(const std::optional<double>& v) { return v ? real(v.value_or(0)) : null(); }
  Insert& null() {
    check(sqlite3_bind_null(st_, ++col_));
    return *this;
  }
  // Each row must bind every column in order. reset and col_ = 0 let the next row bind from
  // parameter 1 again, and the old bindings are overwritten, not cleared.
  void run() {
    if (sqlite3_step(st_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(st_);
    col_ = 0;
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  int col_ = 0;
};

// Removes the half-built file unless the build got to the end.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  // On the link() path build returns without keep(), so the temporary name is unlinked while the
  // hard link keeps the data at the real path.
  ~TempFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

// ---- content ----------------------------------------------------------------

class Random {
 public:
  explicit Random(unsigned seed) : rng_(seed) {}
  // Both ends are included: between(1, 6) can give 1 or 6.
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    // N must be at least 1, or the range passed to between is empty.
    return items[static_cast<std::size_t>(between(0, static_cast<int>(N) - 1))];
  }
  // The result may begin with zeros, e.g. "0042".
  std::string digits(int n) {
    std::string s(static_cast<std::size_t>(n), '0');
    for (auto& c : s) c = static_cast<char>('0' + between(0, 9));
    return s;
  }

 private:
  std::mt19937 rng_;
};

// Zeros are added until the digits reach width: ("A", 7, 3) gives "A007". A longer number is not
// cut: ("", 1234, 3) gives "1234".
std::string numbered(std::string_view prefix, long long n, int width) {
  std::string digits = std::to_string(n);
  std::string out(prefix);
  for (int k = static_cast<int>(digits.size()); k < width; ++k) out += '0';
  return out + digits;
}

// 'YYYY-MM-DD HH:MM:SS.SSS' of a day count plus a time of day.
std::string stamp(double day, int hour = 0, int minute = 0, int second = 0) {
  // Any fraction of day is dropped by the fixed fields. The time comes only from the arguments,
  // and the milliseconds are always ".000".
  const platform::DateParts p = platform::decodeDateTime(day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.000", p.year, p.month, p.day, hour,
                minute, second);
  return buf;
}

// value is computed before the call, and exactly one random number is drawn either way, so the
// sequence of draws does not depend on the outcome.
template <class T>
std::optional<T> nullOr(Random& r, double nullChance, T value) {
  return r.chance(nullChance) ? std::nullopt : std::optional<T>(value);
}

// Rounds to cents, e.g. 3.14159 becomes 3.14.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

// Texts of the text columns; each fits its column in Big5 bytes (Notes holds 60).
const std::array<std::string, 12> kPurchaseNotes = {
    "月初例行進貨",         "廠商補貨，已點收",   "部分品項短缺待補",  "促銷檔期備貨",
    "退回過期商品",         "包裝破損退貨",       "急件，請盡速上架",  "年節禮盒進貨",
    "冷藏品，驗收溫度正常", "發票隨貨附上",       "價格調整後重新進貨", "盤點差異補單"};
const std::array<std::string, 6> kStores = {"0001", "0002", "0003", "0005", "0008", "0010"};
const std::array<std::string, 5> kShelves = {"A01", "A02", "B11", "C03", "D20"};

// Codes of Transation.Type and SaleItem.SIType: the known ones often, the
// unknown ones and NULL now and then. The first rows take every code once in
// turn, so even a small database holds them all.
const std::array<std::optional<std::string>, 5> kTypeCycle = {"1", "2", "4", "9", std::nullopt};
const std::array<std::optional<std::string>, 7> kSITypeCycle = {"1", "2", "3", "5",
                                                                "4", "9", std::nullopt};

// Documents 0 to 4 take types "1", "2", "4", "9" and NULL. After that there are 1000 slots: 900
// give "1", 85 give "2", 5 each give "4" and "9", and 5 give NULL.
std::optional<std::string> saleType(Random& r, long long index) {
  if (index < static_cast<long long>(kTypeCycle.size()))
    return kTypeCycle[static_cast<std::size_t>(index)];
  const int p = r.between(0, 999);
  if (p < 900) return "1";
  if (p < 985) return "2";
  if (p < 990) return "4";
  if (p < 995) return "9";
  return std::nullopt;
}

// index counts item rows across all sales documents, so the first seven rows in the whole table
// cover every code. Later rows follow the per-mille split below.
std::optional<std::string> itemType(Random& r, long long index) {
  if (index < static_cast<long long>(kSITypeCycle.size()))
    return kSITypeCycle[static_cast<std::size_t>(index)];
  const int p = r.between(0, 999);
  if (p < 850) return "1";
  if (p < 920) return "2";
  if (p < 950) return "3";
  if (p < 985) return "5";
  if (p < 990) return "4";
  if (p < 995) return "9";
  return std::nullopt;
}

// Day offset (days before today) of document i of n: spread evenly over the
// period in number order, the newest documents dated today.
int dayOffset(long long i, long long n, int daysBack) {
  // Take n = 5 and daysBack = 10. The offsets come out as 10, 8, 5, 3 and 0, because 1*10/4
  // truncates to 2 and 3*10/4 truncates to 7. The product i*daysBack is computed in long long, and
  // an offset never leaves the range 0..daysBack.
  if (n <= 1) return 0;
  return daysBack - static_cast<int>(i * daysBack / (n - 1));
}

void checkSizes(const DemoSizes& s) {
  if (s.purchaseDocs < 0 || s.salesDocs < 0 || s.maxPurchaseItems < 0 || s.maxSalesItems < 0 ||
      s.daysBack < 0)
    throw std::runtime_error("demo database sizes must not be negative");
  // Numbers start at 100000001 and ChgNo is varchar(9), so 899999999 documents end exactly at
  // 999999999. Sales start at 10000001 in varchar(8), so they stop at 89999999 documents.
  if (s.purchaseDocs > 899'999'999) throw std::runtime_error("more purchase documents than ChgNo holds");
  if (s.salesDocs > 89'999'999) throw std::runtime_error("more sales documents than TrNo holds");
  if (s.daysBack > 100'000) throw std::runtime_error("daysBack reaches before the year 1753");
}

// The code tables get the same fixed rows on every build and use no random draws.
void fillCodeTables(Db& db) {
  Insert type(db, "insert into ChgType values (?, ?)");
  for (const auto& [code, label] : {std::pair{1, "進貨"}, {2, "退貨"}, {3, "調撥"}, {4, "報廢"}})
    type.integer(code).text(label).run();
  Insert flag(db, "insert into ChgFlag values (?, ?)");
  for (const auto& [code, label] : {std::pair{0, "未過帳"}, {1, "已過帳"}, {2, "作廢"}})
    flag.integer(code).text(label).run();
  Insert state(db, "insert into ChgState values (?, ?)");
  for (const auto& [code, label] :
       {std::pair{0, "輸入中"}, {1, "已確認"}, {2, "已驗收"}, {3, "已結案"}})
    state.integer(code).text(label).run();
}

void fillPurchases(Db& db, const DemoSizes& s, Random& r, double today) {
  Insert doc(db, "insert into Changes values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  Insert item(db, "insert into ChgItem values (?,?,?,?,?,?,?)");
  std::vector<std::string> days;
  // The midnight stamps are built once per day. An offset always lies in 0..daysBack, so it
  // indexes this vector directly.
  for (int d = 0; d <= s.daysBack; ++d) days.push_back(stamp(today - d));

  for (long long i = 0; i < s.purchaseDocs; ++i) {
    const int offset = dayOffset(i, s.purchaseDocs, s.daysBack);
    const double docDay = today - offset;
    const std::string chgNo = std::to_string(100'000'001 + i);
    const int supplier = r.between(1, 60);

    // A rare document has no items; the rest 1 to maxPurchaseItems.
    const int items = s.maxPurchaseItems == 0 || r.chance(0.01) ? 0 : r.between(1, s.maxPurchaseItems);
    double total = 0;
    for (int k = 0; k < items; ++k) {
      const double qty = r.between(1, 48);
      // A price is either a whole number from 5 to 400 or a half from 10.5 to 800.5.
      const double price = r.chance(0.2) ? r.between(10, 800) + 0.5 : r.between(5, 400);
      const double line = round2(qty * price);
      total += line;
      std::optional<std::string> valid;
      // When ValidDays is set, it falls 30 to 720 days after the document's day.
      if (r.chance(0.4)) valid = stamp(docDay + r.between(30, 720));
      item.text(chgNo)
          .text(numbered("", r.between(10'000'000, 10'002'500), 8))
          .real(qty)
          .real(r.chance(0.1) ? r.between(1, 6) : 0.0)
          .real(price)
          .real(line)
          .textOrNull(valid)
          .run();
    }

    // Some money columns are NULL, as old rows of the store system have them.
    const std::optional<double> chgPrice = nullOr(r, 0.03, total);
    // Not null is the usual case. Within that, the discount is 0 seven times in ten, otherwise 1
    // to 3 percent of the total in cents. A total of 1000 with 2 percent gives 20.
    const std::optional<double> discount =
        nullOr(r, 0.02, r.chance(0.7) ? 0.0 : round2(total * r.between(1, 3) / 100.0));
    // Duty is 5 percent of the total rounded to a whole number: a total of 1234.5 gives 62.
    const std::optional<long long> duty = nullOr(r, 0.05, std::llround(total * 0.05));
    std::optional<std::string> mtDate, orderDate, checkNum, notes;
    // MTDate lies 0 to 3 days after the document but never after today, with a time in working
    // hours.
    if (r.chance(0.8)) mtDate = stamp(std::min(today, docDay + r.between(0, 3)), r.between(9, 18),
                                      r.between(0, 59), r.between(0, 59));
    if (r.chance(0.7)) orderDate = stamp(docDay - r.between(1, 14));
    if (r.chance(0.3)) checkNum = r.digits(10);
    if (r.chance(0.6)) notes = r.pick(kPurchaseNotes);
    const int types = r.chance(0.85) ? 1 : r.between(2, 4);

    // Values are bound in the column order of Changes in tableStatements, 17 in all: the
    // document's day at midnight is ChgDate, the two letters and 8 digits are InvoiceNo, and the
    // three integers are States, Types and Flags. PaidMoney is bound for half the documents as the
    // total minus the discount, rounded; the others get 0.
    doc.text(chgNo)
        .text(r.pick(kStores))
        .text(numbered("A", supplier, 3))
        .text(days[static_cast<std::size_t>(offset)])
        .realOrNull(chgPrice)
        .realOrNull(discount)
        .text(numbered("E", r.between(1, 40), 4))
        .text(std::string(1, static_cast<char>('A' + r.between(0, 25))) +
              static_cast<char>('A' + r.between(0, 25)) + r.digits(8))
        .integer(r.between(0, 3))
        .integer(types)
        .integer(r.between(0, 2))
        .textOrNull(checkNum)
        .textOrNull(mtDate)
        .textOrNull(orderDate)
        .integer(r.chance(0.5) ? std::llround(total - discount.value_or(0)) : 0)
        .textOrNull(notes)
        .integerOrNull(duty)
        .run();
  }
}

void fillSales(Db& db, const DemoSizes& s, Random& r, double today) {
  Insert doc(db, "insert into Transation values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  Insert item(db, "insert into SaleItem values (?,?,?,?,?,?,?,?,?,?,?,?,?)");
  std::vector<std::string> days;
  for (int d = 0; d <= s.daysBack; ++d) days.push_back(stamp(today - d));

  // itemIndex only grows, across documents, so itemType sees one running count of sales item rows.
  long long itemIndex = 0;
  for (long long i = 0; i < s.salesDocs; ++i) {
    const int offset = dayOffset(i, s.salesDocs, s.daysBack);
    const double docDay = today - offset;
    const std::string trNo = std::to_string(10'000'001 + i);

    // Unlike purchases, every sales document gets at least one item unless the maximum is 0.
    const int items = s.maxSalesItems == 0 ? 0 : r.between(1, s.maxSalesItems);
    double amount = 0;
    for (int k = 0; k < items; ++k, ++itemIndex) {
      const double price = r.chance(0.3) ? r.between(10, 999) + 0.5 : r.between(10, 999);
      // One row in twenty has a half-unit quantity: between(1, 9) / 2 gives 0.5 to 4.5.
      const double qty = r.chance(0.05) ? r.between(1, 9) / 2.0 : r.between(1, 5);
      std::optional<double> disc;
      double rate = 0;
      // Fifteen percent of rows get a rate of 5, 10, 15 or 20 percent: price 100, qty 2 and rate
      // 10 give a discount of 20 and a line of 180. Of the remaining rows, about half bind 0 and
      // the others NULL.
      if (r.chance(0.15)) {
        rate = 5.0 * r.between(1, 4);
        disc = round2(price * qty * rate / 100.0);
      } else if (r.chance(0.5)) {
        disc = 0.0;
      }
      const double line = round2(price * qty - disc.value_or(0));
      amount += line;
      item.text(trNo)
          .text("471" + r.digits(10))
          .text(numbered("", r.between(1, 120), 3))
          .textOrNull(itemType(r, itemIndex))
          .real(price)
          .real(qty)
          .realOrNull(disc)
          .real(rate)
          .real(line)
          .text(r.chance(0.9) ? "1" : "0")
          .text(numbered("A", r.between(1, 60), 3))
          .real(round2(price * r.between(55, 85) / 100.0))
          .text(r.pick(kShelves))
          .run();
    }

    // One document in ten gets a 5, 10 or 15 percent discount rounded to a whole amount. About 60
    // percent of the rest get 0, and the others get NULL.
    std::optional<double> discount;
    int disRate = 0;
    if (r.chance(0.1)) {
      disRate = 5 * r.between(1, 3);
      discount = std::round(amount * disRate / 100.0);
    } else if (r.chance(0.6)) {
      discount = 0.0;
    }
    const double taxed = round2(amount - discount.value_or(0));
    // The untaxed amount is taxed / 1.05 rounded to whole, and the tax is the difference. For a
    // taxed amount of 210.50, untaxed is 200, tax is 10.50 and due is ceil(210.50) = 211.
    const double untaxed = std::round(taxed / 1.05);
    const long long due = std::llround(std::ceil(taxed));
    long long cash = 0, card = 0, gift = 0, debit = 0, repay = 0;
    std::optional<std::string> cardNo;
    const int pay = r.between(0, 99);
    if (pay < 70) {
      // Cash is due rounded up to a note of 100, 500 or 1000, and the change goes to repay. Due 80
      // gives cash 100 and repay 20; due 211 gives 500 and 289; due 1000 gives 1000 and 0.
      const long long unit = due <= 100 ? 100 : due <= 1000 ? 500 : 1000;
      cash = (due + unit - 1) / unit * unit;
      repay = cash - due;
    } else if (pay < 90) {
      card = due;
      // A prefix of 4, eight asterisks and 4 digits make 16 characters, the width of
      // TrCreditCardNo.
      cardNo = r.pick(std::array<std::string, 3>{"4311", "5520", "3568"}) + "********" + r.digits(4);
    } else if (pay < 95) {
      // The gift covers up to 500 and cash pays the rest exactly, so nothing is repaid.
      gift = std::min<long long>(due, 500);
      cash = due - gift;
    } else {
      debit = due;
    }
    const int hour = r.between(8, 22), minute = r.between(0, 59), second = r.between(0, 59);

    // Values are bound in the 23-column order of Transation. TrDate is the day at midnight and
    // TrTime the same day with a drawn time between 8:00 and 22:59. The amounts come from the
    // computations above, and Type follows the document index i.
    doc.text(trNo)
        .text(r.pick(kStores))
        .text(days[static_cast<std::size_t>(offset)])
        .text(stamp(docDay, hour, minute, second))
        .text(numbered("", r.between(1, 4), 2))
        .text(numbered("C", r.between(1, 30), 4))
        .text(numbered("C", r.between(1, 30), 4))
        .text(r.digits(8))
        .textOrNull(r.chance(0.4) ? std::optional<std::string>(r.digits(8)) : std::nullopt)
        .textOrNull(saleType(r, i))
        .textOrNull(r.chance(0.1) ? std::optional<std::string>(r.digits(8)) : std::nullopt)
        .realOrNull(discount)
        .integer(disRate)
        .real(round2(amount))
        .real(taxed)
        .real(untaxed)
        .real(round2(taxed - untaxed))
        .integer(cash)
        .integer(card)
        .textOrNull(cardNo)
        .integer(gift)
        .integer(debit)
        .integer(repay)
        .run();
  }
}

}  // namespace

// The fill functions insert by position, so the column order here must match the order of their
// bindings.
std::vector<std::string> tableStatements() {
  return {
      "create table Changes (ChgNo varchar(9) not null primary key, StNo varchar(4), "
      "SupplierNo varchar(4), ChgDate timestamp, ChgPrice float, ChgDiscamt float, "
      "PersonNo varchar(5), InvoiceNo varchar(10), States smallint, Types smallint, "
      "Flags smallint, CheckNum varchar(10), MTDate timestamp, OrderDate timestamp, "
      "PaidMoney integer, Notes varchar(60), Duty smallint)",
      "create table ChgItem (ChgNo varchar(9) not null, ItemNo varchar(8), ChgQty float, "
      "FreeQty float, UniPrice float, TtlPrice float, ValidDays timestamp)",
      "create table Transation (TrNo varchar(8) not null primary key, StNo varchar(4), "
      "TrDate timestamp, TrTime timestamp, TrPosNo varchar(2), PosClerk varchar(5), "
      "ClerkNo varchar(5), Invoice varchar(8), VipNo varchar(8), Type varchar(1), "
      "BusNo varchar(8), Discount float, DisRate smallint, TrAmount float, TrAmtT float, "
      "TrAmtN float, TrTax float, TrCash integer, TrCreditCard integer, "
      "TrCreditCardNo varchar(16), TrGift integer, TrDebit integer, TrRepay integer)",
      "create table SaleItem (TrNo varchar(8) not null, ItemNo varchar(13), ClsNo varchar(3), "
      "SIType varchar(1), SIPrice float, SIQty float, SIDiscount float, SIDisRate float, "
      "SIAmount float, ImTax varchar(1), SupplierNo varchar(4), AvgCost float, "
      "ShelfNo varchar(3))",
      "create table ChgType (ChgType smallint, TypeStr varchar(10))",
      "create table ChgFlag (ChgFlag smallint, FlagStr varchar(10))",
      "create table ChgState (ChgState smallint, StateStr nvarchar(10))",
  };
}

// These are run after the rows are in, so the bulk inserts do not update the indexes row by row.
std::vector<std::string> indexStatements() {
  return {
      "create index ChgItem_ChgNo on ChgItem (ChgNo)",
      "create index SaleItem_TrNo on SaleItem (TrNo)",
      "create index Changes_ChgDate on Changes (ChgDate)",
      "create index Transation_TrDate on Transation (TrDate)",
  };
}

// All tables come first and then the indexes, so each index finds its table already there.
std::vector<std::string> schemaStatements() {
  std::vector<std::string> all = tableStatements();
  for (auto& s : indexStatements()) all.push_back(std::move(s));
  return all;
}

void build(const std::string& path, const DemoSizes& sizes, unsigned seed, bool overwrite) {
  checkSizes(sizes);
  if (path.empty()) throw std::runtime_error("no path for the demo database");
  std::error_code ec;
  // The error_code overloads never throw. An error while checking counts as the path not existing,
  // or not being a folder.
  if (!overwrite && fs::exists(path, ec))
    throw std::runtime_error(path + " exists already");
  if (fs::is_directory(path, ec)) throw std::runtime_error(path + " is a folder");

  // The temporary file sits beside the target, so link() and rename() stay on one filesystem. A
  // leftover file from an earlier run with the same process id is removed first.
  TempFile temp(path + ".building-" + std::to_string(::getpid()));
  ::unlink(temp.path().c_str());
  {
    // This scope closes the database before the file is linked or renamed, so only a complete and
    // closed file reaches the path.
    Db db(temp.path());
    // A fresh file nobody else sees yet: no journal and no syncs until it is whole.
    db.exec("pragma journal_mode = off");
    db.exec("pragma synchronous = off");
    // The whole build is one transaction. Any exception leaves the file unfinished, and TempFile
    // then removes it.
    db.exec("begin");
    for (const auto& sql : tableStatements()) db.exec(sql);

    Random r(seed);
    const double today = platform::today();
    fillCodeTables(db);
    fillPurchases(db, sizes, r, today);
    fillSales(db, sizes, r, today);

    for (const auto& sql : indexStatements()) db.exec(sql);
    db.exec("commit");
  }

  if (!overwrite) {
    // link() never replaces: a file that appeared at path meanwhile survives.
    if (::link(temp.path().c_str(), path.c_str()) == 0) return;  // temp unlinked on return
    // Another process created the path after the exists() check above. That file is kept and the
    // build is refused.
    if (errno == EEXIST)
      throw std::runtime_error(path + " exists already");
    // Filesystems without hard links: fall back to checking, then renaming.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
      throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    // Without hard links, the check and the rename below are two separate steps, so a file that
    // appears in between is replaced.
    if (fs::exists(path, ec))
      throw std::runtime_error(path + " exists already");
  }
  // rename() replaces an existing file at path, which is what overwrite asks for. If it fails,
  // TempFile removes the temporary file.
  if (::rename(temp.path().c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot move the demo database to " + path + ": " +
                             std::strerror(errno));
  // The file now lives under path, so the temporary name must not be unlinked.
  temp.keep();
}

}  // namespace demodb
