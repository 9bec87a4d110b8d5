/*
 * Rewrites statement text so each named marker becomes a positional marker, and keeps the matching
 * ordered parameter list. assignFromSql runs parseSql, then builds a new list from the names in
 * order of occurrence. Each new parameter copies settings from the old parameter of the same name
 * through takeOver, so types, sizes and values set before a rescan survive it. setValue types and
 * sizes each value as it is stored. toClient then maps every parameter to a client type, in list
 * order.
 */
#include "data/Params.h"

#include <cstdint>
#include <limits>
#include <type_traits>

#include "data/FieldFormat.h"
#include "data/errors.h"
#include "platform/cp950.h"

namespace data {

namespace {

// One literal flag serves all three marks, so a mark of one kind also closes a literal opened by
// another kind.
bool isQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

// Only these six characters end a name outside a literal; in ":a+1" the whole "a+1" is the name.
bool endsName(char c) {
  return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n';
}

// Only ASCII letters are folded, so bytes of multi-byte characters must match exactly.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// 2147483647 fits and 2147483648 does not; this separates ftInteger from ftUnknown and adInteger
// from adBigInt.
bool fitsInt32(std::int64_t i) {
  return i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max();
}

// ftUnknown counts as variable length. An integer beyond 32 bits stored on an ftUnknown parameter,
// such as 5000000000, keeps that type and gets Size 10 from its decimal text.
bool isVariableLength(TFieldType t) {
  switch (t) {
    case ftUnknown: case ftString: case ftBytes: case ftVarBytes: case ftBlob:
    case ftMemo: case ftFixedChar: case ftWideString:
      return true;
    default:
      return false;
  }
}

// Chooses the type that setValue assigns to a parameter still typed ftUnknown.
TFieldType typeOfValue(const dbclient::Value& v) {
  return std::visit(
      [](const auto& x) -> TFieldType {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) return ftString;
        // Our values carry no 8- or 16-bit integers, so every integer that fits
        // 32 bits is an ftInteger; the client binds both alike.
        else if constexpr (std::is_same_v<T, std::int64_t>) return fitsInt32(x) ? ftInteger : ftUnknown;
        else if constexpr (std::is_same_v<T, double>) return ftFloat;
        else if constexpr (std::is_same_v<T, dbclient::DateTime>) return ftDateTime;
        else if constexpr (std::is_same_v<T, bool>) return ftBoolean;
        else return ftUnknown;
      },
      v);
}

// The value's length as a text, in code page 950 bytes.
std::size_t textLength(const dbclient::Value& v) {
  return std::visit(
      [](const auto& x) -> std::size_t {
        using T = std::decay_t<decltype(x)>;
        // Text is measured in code page 950 bytes, not UTF-8 bytes, so Size uses the same unit as
        // the server's text columns.
        if constexpr (std::is_same_v<T, std::string>) return platform::cp950::byteLength(x);
        else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(x).size();
        else if constexpr (std::is_same_v<T, double>) return formatFloatGeneral(x).size();
        else if constexpr (std::is_same_v<T, dbclient::DateTime>)
          return platform::cp950::byteLength(formatDateTimeDisplay(x.days));
        else if constexpr (std::is_same_v<T, bool>) return x ? 4 : 5;  // "True", "False"
        else return 0;
      },
      v);
}

// This is the fallback for toClient when DataType has no case of its own.
dbclient::DataType clientTypeOfValue(const dbclient::Value& v) {
  using dbclient::DataType;
  return std::visit(
      [](const auto& x) -> DataType {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::int64_t>) return fitsInt32(x) ? DataType::adInteger : DataType::adBigInt;
        else if constexpr (std::is_same_v<T, double>) return DataType::adDouble;
        else if constexpr (std::is_same_v<T, dbclient::DateTime>) return DataType::adDate;
        else if constexpr (std::is_same_v<T, bool>) return DataType::adBoolean;
        else return DataType::adVarChar;  // text, and null
      },
      v);
}

}  // namespace

void TParameter::setValue(dbclient::Value v) {
  // The empty text becomes null before the null test, so it takes the null path and never sets the
  // type.
  if (const auto* s = std::get_if<std::string>(&v); s && s->empty()) v = std::monostate{};
  if (dbclient::isNull(v)) {
    value_ = std::monostate{};
    return;
  }
  // The type is set only by the first non-null value; a later value of another kind keeps that
  // type.
  if (DataType == ftUnknown) DataType = typeOfValue(v);
  if (isVariableLength(DataType)) {
    const auto length = textLength(v);
    // With Size 10, a 12-byte value raises Size to 12 and a 5-byte value leaves it at 10. Lengths
    // beyond int are clamped.
    if (Size <= 0 || static_cast<std::size_t>(Size) < length)
      Size = length > static_cast<std::size_t>(std::numeric_limits<int>::max())
                 ? std::numeric_limits<int>::max()
                 : static_cast<int>(length);
  }
  value_ = std::move(v);
}

dbclient::Parameter TParameter::toClient() const {
  using CT = dbclient::DataType;
  dbclient::Parameter p;
  switch (DataType) {
    case ftString: case ftFixedChar: case ftWideString: p.type = CT::adVarChar; break;
    case ftMemo: p.type = CT::adLongVarChar; break;
    case ftDate: case ftDateTime: p.type = CT::adDate; break;
    case ftTime: p.type = CT::adDBTime; break;
    case ftSmallint: p.type = CT::adSmallInt; break;
    case ftInteger: case ftAutoInc: p.type = CT::adInteger; break;
    case ftWord: p.type = CT::adUnsignedSmallInt; break;
    case ftLargeint: p.type = CT::adBigInt; break;
    case ftFloat: p.type = CT::adDouble; break;
    case ftCurrency: p.type = CT::adCurrency; break;
    case ftBCD: p.type = CT::adNumeric; break;
    case ftBoolean: p.type = CT::adBoolean; break;
    case ftGuid: p.type = CT::adGUID; break;
    case ftBytes: p.type = CT::adBinary; break;
    case ftVarBytes: p.type = CT::adVarBinary; break;
    case ftBlob: p.type = CT::adLongVarBinary; break;
    // ftUnknown and the unlisted types use the kind of the stored value; a null value maps to
    // adVarChar.
    default: p.type = clientTypeOfValue(value_); break;
  }
  p.size = Size;
  p.nullable = Attributes.contains(paNullable);
  p.value = value_;
  return p;
}

void TParameter::takeOver(const TParameter& old) {
  Attributes = old.Attributes;
  if (old.DataType != ftUnknown) DataType = old.DataType;
  Direction = old.Direction;
  Precision = old.Precision;
  NumericScale = old.NumericScale;
  Size = old.Size;
  // Copying the value lets values set before a rescan survive it.
  value_ = old.value_;
}

ParsedSql parseSql(std::string_view sql) {
  ParsedSql out;
  out.text.reserve(sql.size());
  bool literal = false;
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    if (isQuote(c)) {
      literal = !literal;
      out.text += c;
      ++i;
    } else if (c == ':' && !literal) {
      if (i + 1 < n && sql[i + 1] == ':') {
        out.text += ':';
        i += 2;
        continue;
      }
      const std::size_t start = i + 1;
      std::size_t end = start;
      // Quotation marks keep toggling the literal flag inside a name. For :"a b", the blank is
      // skipped, the comma ends the name, and both marks are then dropped, leaving the name a b.
      for (; end < n; ++end) {
        const char d = sql[end];
        if (isQuote(d))
          literal = !literal;
        else if (!literal && endsName(d))
          break;
      }
      std::string_view name = sql.substr(start, end - start);
      if (!name.empty() && isQuote(name.front())) {
        name.remove_prefix(1);
        // An unterminated quoted name runs to the end of the text and has no
        // closing mark to drop.
        if (!name.empty() && isQuote(name.back())) name.remove_suffix(1);
      }
      out.names.emplace_back(name);
      out.text += '?';
      // The delimiter at end is not consumed here, so the next pass copies it; the literal state
      // from the name carries over.
      i = end;
    } else {
      out.text += c;
      ++i;
    }
  }
  return out;
}

// A linear scan; with duplicate names only the first is ever found.
TParameter* TParameters::FindParam(std::string_view name) {
  for (auto& p : items_)
    if (sameName(p.Name, name)) return &p;
  return nullptr;
}

const TParameter* TParameters::FindParam(std::string_view name) const {
  // Reuses the non-const search, which changes nothing.
  return const_cast<TParameters*>(this)->FindParam(name);
}

TParameter& TParameters::ParamByName(std::string_view name, std::string_view ownerName) {
  if (auto* p = FindParam(name)) return *p;
  throw EDatabaseError(ownerName, format(msg::ParameterNotFound, {name}));
}

const TParameter& TParameters::ParamByName(std::string_view name, std::string_view ownerName) const {
  return const_cast<TParameters*>(this)->ParamByName(name, ownerName);
}

TParameter& TParameters::AddParameter(std::string name) {
  auto& p = items_.emplace_back();
  p.Name = std::move(name);
  return p;
}

// The new list is built while items_ still holds the old one, because takeOver reads from it. A
// name that occurs twice, as in ":a ... :a", gives two parameters that both take over from the
// same old one, matching the two positional markers.
std::string TParameters::assignFromSql(std::string_view sql) {
  ParsedSql parsed = parseSql(sql);
  std::vector<TParameter> fresh;
  fresh.reserve(parsed.names.size());
  for (auto& name : parsed.names) {
    TParameter p;
    p.Name = std::move(name);
    if (const auto* old = FindParam(p.Name)) p.takeOver(*old);
    fresh.push_back(std::move(p));
  }
  items_ = std::move(fresh);
  return std::move(parsed.text);
}

// List order equals the order of the positional markers in the scanned text.
dbclient::Parameters TParameters::toClient() const {
  dbclient::Parameters out;
  out.reserve(items_.size());
  for (const auto& p : items_) out.push_back(p.toClient());
  return out;
}

}  // namespace data
