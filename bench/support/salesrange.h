#pragma once
// The range of the sales transactions' list that takes in every transaction.
#include "data/Dms.h"

namespace bench {

inline constexpr const char* kLowNo = "00000000";
inline constexpr const char* kHighNo = "99999999";
inline constexpr const char* kLowDate = "1900/1/1";
inline constexpr const char* kHighDate = "2999/12/31";

// Sets the parameters of qryTransM (numbers and dates from and to) to the
// whole range.
inline void setWholeRange(data::TADOQuery& q) {
  q.Parameters().ParamByName("bgn_no").setAsString(kLowNo);
  q.Parameters().ParamByName("end_no").setAsString(kHighNo);
  q.Parameters().ParamByName("bgn_date").setAsString(kLowDate);
  q.Parameters().ParamByName("end_date").setAsString(kHighDate);
}

}  // namespace bench
