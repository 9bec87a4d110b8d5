#pragma once
// Values and type codes of the database client.
#include <cstdint>
#include <string>
#include <variant>

namespace dbclient {

// Client column and parameter types. The numbers are the ones the store
// system's own client used, so that type names and codes read alike in logs.
enum class DataType : int {
  adEmpty = 0, adSmallInt = 2, adInteger = 3, adSingle = 4, adDouble = 5,
  adCurrency = 6, adDate = 7, adBSTR = 8, adIDispatch = 9, adError = 10,
  adBoolean = 11, adVariant = 12, adIUnknown = 13, adDecimal = 14,
  adTinyInt = 16, adUnsignedTinyInt = 17, adUnsignedSmallInt = 18,
  adUnsignedInt = 19, adBigInt = 20, adUnsignedBigInt = 21, adFileTime = 64,
  adGUID = 72, adBinary = 128, adChar = 129, adWChar = 130, adNumeric = 131,
  adUserDefined = 132, adDBDate = 133, adDBTime = 134, adDBTimeStamp = 135,
  adChapter = 136, adDBFileTime = 137, adPropVariant = 138, adVarNumeric = 139,
  adVarChar = 200, adLongVarChar = 201, adVarWChar = 202, adLongVarWChar = 203,
  adVarBinary = 204, adLongVarBinary = 205,
};

// A date-time: days since 30 December 1899, the time of day as the fraction.
struct DateTime {
  double days = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A value: null (monostate), text (UTF-8), integer, floating-point number,
// date-time or Boolean.
using Value = std::variant<std::monostate, std::string, std::int64_t, double, DateTime, bool>;

inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace dbclient
