#pragma once
// Field types of the record-set layer and their names.
#include <string_view>

#include "data/client/types.h"

namespace data {

enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat,
  ftCurrency, ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes,
  ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
  ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT,
  ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
  ftInterface, ftIDispatch, ftGuid,
};

// The name a type shows in messages ("String", "SmallInt", "DateTime", ...).
std::string_view fieldTypeName(TFieldType t);

// The field type a client column type becomes.
TFieldType fieldTypeOfClientType(dbclient::DataType t);

}  // namespace data
