/*
 * Implements the field classes over a record set's values. Each TField reads and writes its value
 * through its data set as a dbclient::Value variant. The subclasses convert that variant to and
 * from text, numbers and Booleans, with their own rules for range, size, rounding and parsing.
 * Helpers in the anonymous namespace trim, parse and format, and makeDefaultField picks a field
 * class for a column type.
 */
#include "data/Fields.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "data/DataSet.h"
#include "data/FieldFormat.h"
#include "data/errors.h"
#include "platform/cp950.h"
#include "platform/datetime.h"

namespace data {

namespace {

// Only blanks and tabs are trimmed, not other white space.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

[[noreturn]] void conversionError(std::string_view text, std::string_view what) {
  throw EDatabaseError(format("'%s' is not a valid %s", {text, what}));
}

long long parseInteger(std::string_view text) {
  std::string t = trimmed(text);
  long long v = 0;
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars rejects a leading '+', so it is skipped here. The whole trimmed text must be
  // consumed, so "12a" or an out-of-range value raises the conversion error, which quotes the
  // untrimmed text.
  if (!t.empty() && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (t.empty() || ec != std::errc() || p != e) conversionError(text, "integer value");
  return v;
}

double parseFloat(std::string_view text) {
  std::string t = trimmed(text);
  const std::string& sep = platform::regionalFormats().decimalSeparator;
  if (!sep.empty() && sep != ".") {
    // The separator may be longer than the point that stands for it.
    std::string c;
    c.reserve(t.size());
    // With separator ",", "1,5" becomes "1.5" for strtod.
    for (std::size_t i = 0; i < t.size();) {
      if (t.compare(i, sep.size(), sep) == 0) {
        c += '.';
        i += sep.size();
      } else {
        c += t[i++];
      }
    }
    t = std::move(c);
  }
  char* end = nullptr;
  double v = t.empty() ? 0 : std::strtod(t.c_str(), &end);
  // Trailing text or an empty string raises the conversion error.
  if (t.empty() || end != t.c_str() + t.size()) conversionError(text, "floating point value");
  return v;
}

double numberOf(const dbclient::Value& v) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (auto* t = std::get_if<dbclient::DateTime>(&v)) return t->days;
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  // Text is parsed and can raise the conversion error; null or any other alternative gives 0.
  if (auto* s = std::get_if<std::string>(&v)) return parseFloat(*s);
  return 0;
}

std::string plainText(const dbclient::Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  // Doubles in plain text keep 15 significant digits.
  if (auto* d = std::get_if<double>(&v)) return formatFloatGeneral(*d, 15);
  if (auto* t = std::get_if<dbclient::DateTime>(&v)) return formatDateTimeDisplay(t->days);
  if (auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  return {};
}

}  // namespace

TField::TField(TFieldType type, TAlignment alignment) : dataType_(type), alignment_(alignment) {}

TField::~TField() = default;

// -1 when the field belongs to no data set.
int TField::Index() const { return dataSet_ ? dataSet_->IndexOfField(this) : -1; }

dbclient::Value TField::RawValue() const {
  if (!dataSet_) return {};
  return dataSet_->FieldValue(*this);
}

void TField::Store(dbclient::Value v) {
  // Reading without a data set gives null, but writing raises an error.
  if (!dataSet_) throw EDatabaseError(name_, "Field has no dataset");
  dataSet_->SetFieldValue(*this, std::move(v));
}

bool TField::IsNull() const { return dbclient::isNull(RawValue()); }

std::string TField::FormatValue(const dbclient::Value& v, bool) const { return plainText(v); }

std::string TField::AsString() const {
  dbclient::Value v = RawValue();
  // Null becomes an empty string before FormatValue runs, so subclasses format only non-null
  // values.
  return dbclient::isNull(v) ? std::string() : FormatValue(v, false);
}

double TField::AsFloat() const { return numberOf(RawValue()); }

// Truncates toward zero: 2.7 gives 2 and -2.7 gives -2, whereas TFloatField rounds.
long long TField::AsInteger() const { return static_cast<long long>(AsFloat()); }

bool TField::AsBoolean() const {
  dbclient::Value v = RawValue();
  if (auto* b = std::get_if<bool>(&v)) return *b;
  if (dbclient::isNull(v)) return false;
  return numberOf(v) != 0;
}

dbclient::Value TField::AsVariant() const { return RawValue(); }

std::string TField::DisplayText() const {
  if (onGetText_) {
    std::string text;
    // The handler replaces the formatted text completely; the const_cast is needed because it
    // takes a non-const field.
    onGetText_(const_cast<TField&>(*this), text, true);
    return text;
  }
  dbclient::Value v = RawValue();
  return dbclient::isNull(v) ? std::string() : FormatValue(v, true);
}

std::string TField::Text() const {
  if (onGetText_) {
    std::string text;
    onGetText_(const_cast<TField&>(*this), text, false);
    return text;
  }
  return AsString();
}

void TField::SetAsString(std::string_view s) { Store(std::string(s)); }
void TField::SetAsFloat(double v) { Store(v); }
void TField::SetAsInteger(long long v) { Store(static_cast<std::int64_t>(v)); }
void TField::SetAsBoolean(bool v) { Store(v); }
void TField::Clear() { Store(std::monostate{}); }

// --- TStringField

TStringField::TStringField(int size) : TStringField(ftString, size) {}

// SetSize checks the size, so a size outside 0 to 8192 makes the constructor throw.
TStringField::TStringField(TFieldType type, int size) : TField(type, taLeftJustify), size_(20) {
  SetSize(size);
}

void TStringField::SetSize(int size) {
  if (size < 0 || size > 8192) throw EDatabaseError(Name(), msg::InvalidFieldSize);
  size_ = size;
}

std::string TStringField::FormatValue(const dbclient::Value& v, bool) const {
  std::string s = plainText(v);
  // UTF-8 never takes fewer bytes than code page 950, so a short text needs no cut.
  if (s.size() > static_cast<std::size_t>(size_)) s = platform::cp950::truncate(s, size_);
  return s;
}


// An empty or null string counts as 0; any other text must parse fully.
double TStringField::AsFloat() const {
  std::string s = AsString();
  return s.empty() ? 0 : parseFloat(s);
}

long long TStringField::AsInteger() const {
  std::string s = AsString();
  return s.empty() ? 0 : parseInteger(s);
}

bool TStringField::AsBoolean() const {
  std::string s = AsString();
  if (s.empty()) return false;
  char c = s[0];
  // Only the first character decides: "yes" and "True" are true, while "1" and "N" are false.
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

void TStringField::SetAsString(std::string_view s) {
  // A text longer than size_ bytes goes through platform::cp950::truncate before it is stored;
  // shorter text is stored unchanged.
  if (s.size() > static_cast<std::size_t>(size_)) {
    Store(platform::cp950::truncate(s, size_));
  } else {
    Store(std::string(s));
  }
}

// The number's text, with the regional separator, goes through the same length cut as any other
// string.
void TStringField::SetAsFloat(double v) { SetAsString(formatFloatGeneral(v, 15)); }
void TStringField::SetAsInteger(long long v) { SetAsString(std::to_string(v)); }

bool TStringField::AcceptsColumnType(TFieldType t) const {
  return t == ftString || t == ftFixedChar || t == ftGuid || t == ftWideString;
}

TWideStringField::TWideStringField(int size) : TStringField(ftWideString, size) {}

// Narrower than TStringField: fixed-char and GUID columns are not accepted.
bool TWideStringField::AcceptsColumnType(TFieldType t) const { return t == ftString || t == ftWideString; }

// --- integers

TIntegerField::TIntegerField() : TIntegerField(ftInteger, INT32_MIN, INT32_MAX) {}

TIntegerField::TIntegerField(TFieldType type, long long minValue, long long maxValue)
    : TNumericField(type, taRightJustify), min_(minValue), max_(maxValue) {}

std::string TIntegerField::FormatValue(const dbclient::Value& v, bool) const {
  if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  // Non-integer alternatives are truncated toward zero.
  return std::to_string(static_cast<long long>(numberOf(v)));
}

// Goes through AsInteger, so a double held in the field loses its fraction.
double TIntegerField::AsFloat() const { return static_cast<double>(AsInteger()); }

long long TIntegerField::AsInteger() const {
  dbclient::Value v = RawValue();
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (dbclient::isNull(v)) return 0;
  return static_cast<long long>(numberOf(v));
}

void TIntegerField::SetAsInteger(long long v) {
  // For TSmallintField the range is -32768 to 32767, so 40000 raises the range error before
  // anything is stored.
  if (v < min_ || v > max_) {
    throw EDatabaseError(format("%s is not a valid value for field '%s'. The allowed range is %s to %s",
                                {std::to_string(v), DisplayName(), std::to_string(min_), std::to_string(max_)}));
  }
  Store(static_cast<std::int64_t>(v));
}

void TIntegerField::SetAsString(std::string_view s) {
  // Blank text clears the field instead of failing to parse.
  if (trimmed(s).empty()) {
    Clear();
    return;
  }
  SetAsInteger(parseInteger(s));
}

// Rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3, then the range check applies.
void TIntegerField::SetAsFloat(double v) { SetAsInteger(static_cast<long long>(std::llround(v))); }

bool TIntegerField::AcceptsColumnType(TFieldType t) const {
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc;
}

TSmallintField::TSmallintField() : TIntegerField(ftSmallint, -32768, 32767) {}

TLargeintField::TLargeintField() : TIntegerField(ftLargeint, INT64_MIN, INT64_MAX) {}

bool TLargeintField::AcceptsColumnType(TFieldType t) const {
  return t == ftLargeint || TIntegerField::AcceptsColumnType(t);
}

// --- float

TFloatField::TFloatField() : TNumericField(ftFloat, taRightJustify) {}

// Kept within 2 to 15, the range formatFloatGeneral also enforces.
void TFloatField::SetPrecision(int p) { precision_ = p < 2 ? 2 : (p > 15 ? 15 : p); }

std::string TFloatField::FormatValue(const dbclient::Value& v, bool) const {
  return formatFloatGeneral(numberOf(v), precision_);
}

// Rounds, unlike the base AsInteger: 2.7 gives 3.
long long TFloatField::AsInteger() const { return static_cast<long long>(std::llround(AsFloat())); }

void TFloatField::SetAsString(std::string_view s) {
  if (trimmed(s).empty()) {
    Clear();
    return;
  }
  Store(parseFloat(s));
}

void TFloatField::SetAsFloat(double v) { Store(v); }
void TFloatField::SetAsInteger(long long v) { Store(static_cast<double>(v)); }

bool TFloatField::AcceptsColumnType(TFieldType t) const { return t == ftFloat || t == ftCurrency || t == ftBCD; }

// --- date-time

TDateTimeField::TDateTimeField() : TField(ftDateTime, taLeftJustify) {}

std::string TDateTimeField::FormatValue(const dbclient::Value& v, bool displayText) const {
  double days = numberOf(v);
  // The custom display format only applies to DisplayText; AsString always uses the regional date
  // and time.
  if (displayText && !displayFormat_.empty()) return platform::formatDateTime(displayFormat_, days);
  return formatDateTimeDisplay(days);
}


void TDateTimeField::SetAsFloat(double v) { Store(dbclient::DateTime{v}); }

bool TDateTimeField::AcceptsColumnType(TFieldType t) const {
  return t == ftDate || t == ftTime || t == ftDateTime;
}

// --- Boolean

TBooleanField::TBooleanField() : TField(ftBoolean, taLeftJustify) {}

std::string TBooleanField::FormatValue(const dbclient::Value& v, bool) const {
  bool b = false;
  if (auto* p = std::get_if<bool>(&v)) {
    b = *p;
  } else {
    // Non-Boolean values count as true when their number is non-zero, so text that is not a number
    // raises the conversion error.
    b = numberOf(v) != 0;
  }
  return b ? "True" : "False";
}

void TBooleanField::SetAsBoolean(bool v) { Store(v); }

void TBooleanField::SetAsString(std::string_view s) {
  std::string t = trimmed(s);
  if (t.empty()) {
    Clear();
    return;
  }
  char c = t[0];
  // Only T or F as the first character is accepted: "Yes" raises an error here, although
  // TStringField::AsBoolean reads it as true.
  if (c == 'T' || c == 't') {
    Store(true);
  } else if (c == 'F' || c == 'f') {
    Store(false);
  } else {
    throw EDatabaseError(format("'%s' is not a valid boolean value for field '%s'", {t, DisplayName()}));
  }
}

bool TBooleanField::AcceptsColumnType(TFieldType t) const { return t == ftBoolean; }

std::unique_ptr<TField> makeDefaultField(TFieldType type, long long columnSize) {
  // A column size of 0 or less becomes 20, and one above 8192 becomes 8192.
  auto textSize = [&] { return static_cast<int>(columnSize <= 0 ? 20 : (columnSize > 8192 ? 8192 : columnSize)); };
  switch (type) {
    case ftString: case ftFixedChar: case ftGuid: return std::make_unique<TStringField>(textSize());
    case ftWideString: return std::make_unique<TWideStringField>(textSize());
    case ftMemo: return std::make_unique<TStringField>(8192);
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: case ftWord: case ftAutoInc: return std::make_unique<TIntegerField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftFloat: case ftCurrency: case ftBCD: return std::make_unique<TFloatField>();
    case ftDate: case ftTime: case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    // Other column types have no field class, and callers get null.
    default: return nullptr;
  }
}

}  // namespace data
