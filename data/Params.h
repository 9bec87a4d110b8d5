#pragma once
// Named statement parameters: the scanner that turns ":name" markers into the
// client's positional "?" markers, one parameter, and the ordered list a query
// owns.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "data/client/connection.h"
#include "data/client/types.h"
#include "data/fieldtypes.h"

namespace data {

enum TParameterDirection { pdUnknown, pdInput, pdOutput, pdInputOutput, pdReturnValue };

enum TParameterAttribute { paSigned, paNullable, paLong };

// A set of TParameterAttribute values.
class TParameterAttributes {
 public:
  constexpr TParameterAttributes() = default;
  constexpr TParameterAttributes(std::initializer_list<TParameterAttribute> attrs) {
    for (auto a : attrs) include(a);
  }
  constexpr bool contains(TParameterAttribute a) const { return (bits_ & bit(a)) != 0; }
  constexpr TParameterAttributes& include(TParameterAttribute a) { bits_ |= bit(a); return *this; }
  constexpr TParameterAttributes& exclude(TParameterAttribute a) { bits_ &= ~bit(a); return *this; }
  constexpr bool empty() const { return bits_ == 0; }
  friend constexpr bool operator==(TParameterAttributes, TParameterAttributes) = default;

 private:
  static constexpr unsigned bit(TParameterAttribute a) { return 1u << static_cast<unsigned>(a); }
  unsigned bits_ = 0;
};

// One named parameter of a statement. The plain attributes are fields; the
// value goes through setValue, which applies the typing and sizing rules.
class TParameter {
 public:
  std::string Name;
  TFieldType DataType = ftUnknown;
  TParameterDirection Direction = pdInput;
  TParameterAttributes Attributes;
  std::uint8_t Precision = 0;
  std::uint8_t NumericScale = 0;
  // For the variable-length types: the bound width in code page 950 bytes, the
  // unit the server sizes its text columns in.
  int Size = 0;

  // The value; null is std::monostate.
  const dbclient::Value& value() const { return value_; }
  bool isNull() const { return dbclient::isNull(value_); }

  // Stores a value. Null and the empty text are stored as null. A parameter of
  // type ftUnknown takes the type of the value: text ftString, an integer that
  // fits 32 bits ftInteger (a 64-bit integer beyond that keeps ftUnknown),
  // double ftFloat, date-time ftDateTime, Boolean ftBoolean. The value itself is
  // kept as given, not converted to DataType: a text on an ftDateTime parameter
  // stays a text and the client parses it. For the variable-length types Size
  // grows to the value's length in code page 950 bytes when it is 0 or smaller;
  // it never shrinks.
  void setValue(dbclient::Value v);
  void setAsString(std::string_view text) { setValue(std::string(text)); }
  void clear() { value_ = std::monostate{}; }

  // The positional parameter handed to the client: the client type follows
  // DataType (for ftUnknown and the types without a client counterpart, the
  // value's own type), the size is Size, nullable from paNullable.
  dbclient::Parameter toClient() const;

  // Copies what a parameter keeps when its statement text is scanned again:
  // attributes, data type unless ftUnknown, direction, precision, scale, size
  // and value. The name stays.
  void takeOver(const TParameter& old);

 private:
  dbclient::Value value_;
};

// The result of scanning a statement text for ":name" markers.
struct ParsedSql {
  std::string text;                // the text for the client, each marker a "?"
  std::vector<std::string> names;  // the parameter names in order of occurrence
};

// Scans a statement text once from left to right. The three quotation marks
// ' " and ` share one literal state, which each occurrence toggles. Outside a
// literal "::" becomes ":" and starts no parameter, while a single ":" starts a
// name that ends at a blank, comma, semicolon, ')', CR, LF or the end of the
// text; quotation marks inside a name toggle the literal state, and delimiters
// inside a literal do not end it. A name opened by a quotation mark loses that
// mark and a closing one at its end. The colon and the name become "?", the
// delimiter stays. A colon with no name after it (end of text, or directly a
// delimiter) gives a parameter with an empty name.
//
// The text is UTF-8: bytes of a multi-byte character are all 0x80 or above and
// are never taken for a colon, quotation mark or delimiter.
ParsedSql parseSql(std::string_view sql);

// The ordered parameter list of a statement. References and pointers to its
// parameters stay valid until the list is rebuilt (assignFromSql, Clear, Add).
class TParameters {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises std::out_of_range outside 0..Count()-1.
  TParameter& Items(int index) { return items_.at(static_cast<std::size_t>(index)); }
  const TParameter& Items(int index) const { return items_.at(static_cast<std::size_t>(index)); }

  // The first parameter whose name equals name, ignoring ASCII letter case;
  // nullptr when there is none.
  TParameter* FindParam(std::string_view name);
  const TParameter* FindParam(std::string_view name) const;

  // As FindParam, but a missing name raises EDatabaseError
  // "ownerName: Parameter 'name' not found" (without prefix for an empty owner).
  TParameter& ParamByName(std::string_view name, std::string_view ownerName = {});
  const TParameter& ParamByName(std::string_view name, std::string_view ownerName = {}) const;

  // Appends a parameter with default attributes and returns it.
  TParameter& AddParameter(std::string name = {});
  void Clear() { items_.clear(); }

  // Scans the statement text, replaces the list by its parameters in order of
  // occurrence (each taking over from the first old parameter of the same name,
  // ignoring case) and returns the text for the client.
  std::string assignFromSql(std::string_view sql);

  // The positional parameters for the client, in list order.
  dbclient::Parameters toClient() const;

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<TParameter> items_;
};

}  // namespace data
