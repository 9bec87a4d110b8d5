#pragma once
// Typed fields: each column of a record set's result, and each value computed
// per row, is read and written through a field of a fixed class.
//
// A field always works on the current row of its record set; while the record
// set computes calculated fields, that is the row being fetched.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/client/types.h"
#include "data/fieldtypes.h"

namespace data {

class TDataSet;

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TField {
 public:
  using GetTextHandler = std::function<void(TField& sender, std::string& text, bool displayText)>;

  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // The record set the field belongs to; null for a field not yet added.
  TDataSet* DataSet() const { return dataSet_; }

  const std::string& Name() const { return name_; }  // component name, e.g. qryChangesChgNo
  void SetName(std::string n) { name_ = std::move(n); }
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(std::string n) { fieldName_ = std::move(n); }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind k) { fieldKind_ = k; }
  bool Calculated() const { return fieldKind_ == fkCalculated || fieldKind_ == fkInternalCalc; }
  TFieldType DataType() const { return dataType_; }

  const std::string& DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(std::string s) { displayLabel_ = std::move(s); }
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultWidth(); }
  void SetDisplayWidth(int w) { displayWidth_ = w; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) { alignment_ = a; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool r) { readOnly_ = r; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  int Index() const;  // position in the record set's field list
  void SetOnGetText(GetTextHandler h) { onGetText_ = std::move(h); }

  // The bound result column (data fields of an open record set), else -1.
  int FieldNo() const { return fieldNo_; }

  // Bytes the value takes for the master-detail link (texts: Size + 1).
  virtual int DataSize() const { return 0; }

  // Reading. A null field reads as the empty text, 0 and false.
  bool IsNull() const;
  virtual std::string AsString() const;
  virtual double AsFloat() const;
  virtual long long AsInteger() const;
  virtual bool AsBoolean() const;
  dbclient::Value AsVariant() const;
  std::string DisplayText() const;
  std::string Text() const;

  // Writing: only calculated fields, while their row is being computed.
  virtual void SetAsString(std::string_view s);
  virtual void SetAsFloat(double v);
  virtual void SetAsInteger(long long v);
  virtual void SetAsBoolean(bool v);
  void Clear();

  // Whether a column of the given field type can be bound to this field.
  virtual bool AcceptsColumnType(TFieldType t) const = 0;

 protected:
  TField(TFieldType type, TAlignment alignment);
  virtual int DefaultWidth() const { return 10; }
  // Text of a present value; displayText chooses the display form.
  virtual std::string FormatValue(const dbclient::Value& v, bool displayText) const;
  // The raw value of the current row (null, or the stored variant).
  dbclient::Value RawValue() const;
  void Store(dbclient::Value v);

 private:
  friend class TDataSet;
  TDataSet* dataSet_ = nullptr;
  std::string name_;
  std::string fieldName_;
  TFieldKind fieldKind_ = fkData;
  TFieldType dataType_;
  std::string displayLabel_;
  int displayWidth_ = 0;
  TAlignment alignment_;
  bool readOnly_ = false;
  bool visible_ = true;
  GetTextHandler onGetText_;
  int fieldNo_ = -1;    // bound column
  int calcSlot_ = -1;   // index among the record set's calculated fields
};

class TStringField : public TField {
 public:
  explicit TStringField(int size = 20);
  int Size() const { return size_; }
  void SetSize(int size);  // 0..8192, else "Invalid field size"
  int DataSize() const override { return size_ + 1; }
  double AsFloat() const override;
  long long AsInteger() const override;
  bool AsBoolean() const override;
  void SetAsString(std::string_view s) override;  // cut to Size code page 950 bytes
  void SetAsFloat(double v) override;
  void SetAsInteger(long long v) override;
  bool AcceptsColumnType(TFieldType t) const override;

 protected:
  TStringField(TFieldType type, int size);
  int DefaultWidth() const override { return size_; }
  std::string FormatValue(const dbclient::Value& v, bool displayText) const override;

 private:
  int size_;
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(int size = 20);
  bool AcceptsColumnType(TFieldType t) const override;
};

class TNumericField : public TField {
 protected:
  using TField::TField;
};

class TIntegerField : public TNumericField {
 public:
  TIntegerField();
  int DataSize() const override { return 4; }
  double AsFloat() const override;
  long long AsInteger() const override;
  void SetAsString(std::string_view s) override;
  void SetAsFloat(double v) override;
  void SetAsInteger(long long v) override;
  bool AcceptsColumnType(TFieldType t) const override;

 protected:
  TIntegerField(TFieldType type, long long minValue, long long maxValue);
  std::string FormatValue(const dbclient::Value& v, bool displayText) const override;

 private:
  long long min_, max_;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField();
  int DataSize() const override { return 2; }
};

// Big integers of results without persistent fields (a count, say).
class TLargeintField : public TIntegerField {
 public:
  TLargeintField();
  int DataSize() const override { return 8; }
  bool AcceptsColumnType(TFieldType t) const override;
};

class TFloatField : public TNumericField {
 public:
  TFloatField();
  int DataSize() const override { return 8; }
  int Precision() const { return precision_; }
  void SetPrecision(int p);  // kept between 2 and 15
  long long AsInteger() const override;
  void SetAsString(std::string_view s) override;
  void SetAsFloat(double v) override;
  void SetAsInteger(long long v) override;
  bool AcceptsColumnType(TFieldType t) const override;

 protected:
  std::string FormatValue(const dbclient::Value& v, bool displayText) const override;

 private:
  int precision_ = 15;
};

class TDateTimeField : public TField {
 public:
  TDateTimeField();
  int DataSize() const override { return 8; }
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(std::string f) { displayFormat_ = std::move(f); }
  double AsDateTime() const { return AsFloat(); }
  void SetAsFloat(double v) override;
  void SetAsDateTime(double v) { SetAsFloat(v); }
  bool AcceptsColumnType(TFieldType t) const override;

 protected:
  int DefaultWidth() const override { return 18; }
  std::string FormatValue(const dbclient::Value& v, bool displayText) const override;

 private:
  std::string displayFormat_;
};

class TBooleanField : public TField {
 public:
  TBooleanField();
  int DataSize() const override { return 2; }
  void SetAsBoolean(bool v) override;
  void SetAsString(std::string_view s) override;
  bool AcceptsColumnType(TFieldType t) const override;

 protected:
  int DefaultWidth() const override { return 5; }
  std::string FormatValue(const dbclient::Value& v, bool displayText) const override;
};

// A field of the class that suits a result column of the given type; used for
// record sets without persistent fields. Null for types no field class shows.
std::unique_ptr<TField> makeDefaultField(TFieldType type, long long columnSize);

}  // namespace data
