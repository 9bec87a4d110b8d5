/*
 * Maps field types to the names that messages show, and client column types to field types. Each
 * mapping is a switch whose default covers every value without a case of its own.
 */
#include "data/fieldtypes.h"

namespace data {

std::string_view fieldTypeName(TFieldType t) {
  switch (t) {
    case ftString: return "String";
    case ftSmallint: return "SmallInt";
    case ftInteger: return "Integer";
    case ftWord: return "Word";
    case ftBoolean: return "Boolean";
    case ftFloat: return "Float";
    case ftCurrency: return "Currency";
    case ftBCD: return "BCD";
    case ftDate: return "Date";
    case ftTime: return "Time";
    case ftDateTime: return "DateTime";
    case ftBytes: return "Bytes";
    case ftVarBytes: return "VarBytes";
    case ftAutoInc: return "AutoInc";
    case ftBlob: return "Blob";
    case ftMemo: return "Memo";
    case ftFixedChar: return "FixedChar";
    case ftWideString: return "WideString";
    case ftLargeint: return "LargeInt";
    case ftDataSet: return "DataSet";
    case ftVariant: return "Variant";
    case ftInterface: return "Interface";
    case ftIDispatch: return "Dispatch";
    case ftGuid: return "Guid";
    // Types without a case here, such as ftUnknown, ftGraphic or ftCursor, show as "Unknown", so a
    // message built from FieldTypeMismatch still has a name to print.
    default: return "Unknown";
  }
}

TFieldType fieldTypeOfClientType(dbclient::DataType t) {
  using D = dbclient::DataType;
  switch (t) {
    // Several client types fold into one field type, signed and unsigned alike, so the field type
    // alone does not tell which client type a column had.
    case D::adSmallInt: case D::adTinyInt: return ftSmallint;
    case D::adInteger: case D::adError: case D::adUnsignedInt: return ftInteger;
    case D::adUnsignedTinyInt: case D::adUnsignedSmallInt: return ftWord;
    case D::adBigInt: case D::adUnsignedBigInt: return ftLargeint;
    case D::adSingle: case D::adDouble: return ftFloat;
    case D::adCurrency: case D::adDecimal: case D::adNumeric: case D::adVarNumeric: return ftBCD;
    // Timestamps and file times all become ftDateTime, while the date-only and time-only client
    // types keep their narrower field types below.
    case D::adDate: case D::adDBTimeStamp: case D::adFileTime: case D::adDBFileTime: return ftDateTime;
    case D::adDBDate: return ftDate;
    case D::adDBTime: return ftTime;
    case D::adBoolean: return ftBoolean;
    case D::adChar: return ftFixedChar;
    case D::adVarChar: return ftString;
    case D::adBSTR: case D::adWChar: case D::adVarWChar: return ftWideString;
    case D::adLongVarChar: case D::adLongVarWChar: return ftMemo;
    case D::adBinary: return ftBytes;
    case D::adVarBinary: return ftVarBytes;
    case D::adLongVarBinary: return ftBlob;
    case D::adGUID: return ftGuid;
    case D::adVariant: case D::adPropVariant: return ftVariant;
    case D::adIUnknown: return ftInterface;
    case D::adIDispatch: return ftIDispatch;
    case D::adChapter: return ftDataSet;
    // A client type with no case here gives ftUnknown instead of an error.
    default: return ftUnknown;
  }
}

}  // namespace data
