/*
 * Builds the data module in its constructor. Connection settings come from the defaults file. Each
 * code table and query is then tied to the connection, given its SQL, parameters and persistent
 * fields, and attached to its data source. qryChgItem and qryTransD take the data sources over
 * qryChanges and qryTransM as their own. The OnCalcFields handlers fill the calculated fields
 * through field pointers cached at the end of the constructor, and FindField finds fields by the
 * component names that addFields gives them.
 */
#include "data/Dms.h"

#include <initializer_list>

#include "data/Defaults.h"

namespace data {

namespace {

enum Kind { S, WS, SI, I, F, DT, B };

// size is read only for the string kinds; calculated marks a field that an OnCalcFields handler
// fills instead of the query.
struct FieldDef {
  const char* name;
  Kind kind;
  int size = 0;
  bool calculated = false;
};

void addFields(TDataSet& ds, std::initializer_list<FieldDef> defs) {
  for (const FieldDef& d : defs) {
    std::unique_ptr<TField> f;
    switch (d.kind) {
      case S: f = std::make_unique<TStringField>(d.size); break;
      case WS: f = std::make_unique<TWideStringField>(d.size); break;
      case SI: f = std::make_unique<TSmallintField>(); break;
      case I: f = std::make_unique<TIntegerField>(); break;
      case F: f = std::make_unique<TFloatField>(); break;
      case DT: f = std::make_unique<TDateTimeField>(); break;
      case B: f = std::make_unique<TBooleanField>(); break;
    }
    f->SetFieldName(d.name);
    f->SetFieldKind(d.calculated ? fkCalculated : fkData);
    // The component name is the record set name followed by the field name: "qryChanges" +
    // "ChgTotal" gives "qryChangesChgTotal", the name FindField searches for.
    f->SetName(ds.Name() + d.name);
    // The record set takes ownership of the field.
    ds.AdoptField(std::move(f));
  }
}

struct ParamDef {
  const char* name;
  TFieldType type;
  int precision, scale, size;
};

void setParams(TCustomADODataSet& ds, std::initializer_list<ParamDef> defs) {
  for (const ParamDef& d : defs) {
    // A name may stand twice in a text; the declared attributes go to each.
    for (TParameter& p : ds.Parameters()) {
      // A definition whose name matches no parameter changes nothing.
      if (p.Name != d.name) continue;
      p.DataType = d.type;
      p.Direction = pdInput;
      p.Attributes = {paNullable};
      p.Precision = static_cast<std::uint8_t>(d.precision);
      p.NumericScale = static_cast<std::uint8_t>(d.scale);
      p.Size = d.size;
      p.clear();
    }
  }
}

// Shared by all seven record sets before their SQL and fields are set.
void configure(TCustomADODataSet& ds, TADOConnection& c) {
  ds.SetConnection(&c);
  ds.CursorType = ctStatic;
}

}  // namespace

TDm::TDm()
    : tblChgType("tblChgType"),
      dsChgType("dsChgType"),
      tblChgFlag("tblChgFlag"),
      dsChgFlag("dsChgFlag"),
      tblChgState("tblChgState"),
      dsChgState("dsChgState"),
      dsChgItem("dsChgItem"),
      qryChgItem("qryChgItem"),
      dsChanges("dsChanges"),
      qryChanges("qryChanges"),
      qryTransM("qryTransM"),
      dsTransM("dsTransM"),
      qryTransD("qryTransD"),
      dsTransD("dsTransD") {
  // The non-throwing loader: without the file every text value here is empty, and the timeouts
  // keep 15 and 30.
  ConnectionDefaults defaults = loadConnectionDefaults();
  ADOConnection.SetConnectionString(defaults.designConnectionString);
  ADOConnection.ConnectOptions = coAsyncConnect;
  ADOConnection.KeepConnection = false;
  ADOConnection.LoginPrompt = false;
  ADOConnection.Provider = "MSDASQL.1";
  ADOConnection.ConnectionTimeout = defaults.loginTimeout;
  ADOConnection.CommandTimeout = defaults.commandTimeout;

  configure(tblChgType, ADOConnection);
  tblChgType.SetTableName("ChgType");
  addFields(tblChgType, {{"ChgType", SI}, {"TypeStr", S, 10}});
  dsChgType.SetDataSet(&tblChgType);

  configure(tblChgFlag, ADOConnection);
  tblChgFlag.SetTableName("ChgFlag");
  addFields(tblChgFlag, {{"ChgFlag", SI}, {"FlagStr", S, 10}});
  dsChgFlag.SetDataSet(&tblChgFlag);

  configure(tblChgState, ADOConnection);
  tblChgState.SetTableName("ChgState");
  addFields(tblChgState, {{"ChgState", SI}, {"StateStr", WS, 10}});
  dsChgState.SetDataSet(&tblChgState);

  configure(qryChgItem, ADOConnection);
  // Linked to dsChanges, the source over qryChanges; its :ChgNo parameter has the name of a
  // qryChanges field.
  qryChgItem.SetDataSource(&dsChanges);
  qryChgItem.SQL().Assign({
      "select * from ChgItem",
      "where ChgNo = :ChgNo",
  });
  // setParams only changes parameters already present under a matching name.
  setParams(qryChgItem, {{"ChgNo", ftString, 255, 255, 9}});
  addFields(qryChgItem, {
                            {"ChgNo", S, 9},
                            {"ItemNo", S, 8},
                            {"ChgQty", F},
                            {"FreeQty", F},
                            {"UniPrice", F},
                            {"TtlPrice", F},
                            {"ValidDays", DT},
                        });
  dsChgItem.SetDataSet(&qryChgItem);

  configure(qryChanges, ADOConnection);
  // Both ranges are inclusive, bgn_no <= ChgNo <= end_no and bgn_date <= ChgDate <= end_date, and
  // rows come in ChgNo order.
  qryChanges.SQL().Assign({
      "select * from Changes",
      "where ((:bgn_no   <= ChgNo  ) and (ChgNo   <= :end_no  ))",
      "and   ((:bgn_date <= ChgDate) and (ChgDate <= :end_date))",
      "Order by ChgNo",
  });
  // The number bounds are string parameters, like the string field ChgNo, so they compare as text,
  // where "100" sorts before "99".
  setParams(qryChanges, {{"bgn_no", ftString, 9, 0, 9},
                         {"end_no", ftString, 9, 0, 9},
                         {"bgn_date", ftDateTime, 23, 3, 16},
                         {"end_date", ftDateTime, 23, 3, 16}});
  addFields(qryChanges, {
                            {"ChgNo", S, 9},
                            {"StNo", S, 4},
                            {"SupplierNo", S, 4},
                            {"ChgDate", DT},
                            {"ChgPrice", F},
                            {"ChgDiscamt", F},
                            {"PersonNo", S, 5},
                            {"InvoiceNo", S, 10},
                            {"States", SI},
                            {"Types", SI},
                            {"Flags", SI},
                            {"CheckNum", S, 10},
                            {"MTDate", DT},
                            {"OrderDate", DT},
                            {"PaidMoney", I},
                            {"Notes", S, 60},
                            {"ChgTotal", F, 0, true},
                            {"Selected", B, 0, true},
                            {"Duty", SI},
                        });
  // ChgTotal and Selected are the calculated fields here; the handler fills only ChgTotal.
  qryChanges.OnCalcFields = [this](TDataSet& ds) { qryChangesCalcFields(ds); };
  dsChanges.SetDataSet(&qryChanges);

  configure(qryTransM, ADOConnection);
  // Same pattern as qryChanges, over TrNo and TrDate with 8-character number bounds.
  qryTransM.SQL().Assign({
      "select * from Transation",
      "where ((:bgn_no   <= TrNo  ) and (TrNo   <= :end_no  ))",
      "and   ((:bgn_date <= TrDate) and (TrDate <= :end_date))",
      "Order by TrNo",
  });
  setParams(qryTransM, {{"bgn_no", ftString, 8, 0, 8},
                        {"end_no", ftString, 8, 0, 8},
                        {"bgn_date", ftDateTime, 23, 3, 16},
                        {"end_date", ftDateTime, 23, 3, 16}});
  addFields(qryTransM, {
                           {"TrNo", S, 8},
                           {"StNo", S, 4},
                           {"TrDate", DT},
                           {"TrTime", DT},
                           {"TrPosNo", S, 2},
                           {"PosClerk", S, 5},
                           {"ClerkNo", S, 5},
                           {"Invoice", S, 8},
                           {"VipNo", S, 8},
                           {"Type", S, 1},
                           {"BusNo", S, 8},
                           {"Discount", F},
                           {"DisRate", SI},
                           {"TrAmount", F},
                           {"TrAmtT", F},
                           {"TrAmtN", F},
                           {"TrTax", F},
                           {"TrCash", I},
                           {"TrCreditCard", I},
                           {"TrCreditCardNo", S, 16},
                           {"TrGift", I},
                           {"TrDebit", I},
                           {"TrRepay", I},
                           {"TypeStr", S, 5, true},
                           {"selected", B, 0, true},
                       });
  // The handler fills TypeStr; the other calculated field, selected, is not set by it.
  qryTransM.OnCalcFields = [this](TDataSet& ds) { qryTransMCalcFields(ds); };
  dsTransM.SetDataSet(&qryTransM);

  configure(qryTransD, ADOConnection);
  // Linked to dsTransM, the source over qryTransM; :TrNo matches a qryTransM field name.
  qryTransD.SetDataSource(&dsTransM);
  qryTransD.SQL().Assign({
      "select * from SaleItem",
      "where TrNo = :TrNo ",
  });
  setParams(qryTransD, {{"TrNo", ftString, 255, 255, 8}});
  addFields(qryTransD, {
                           {"TrNo", S, 8},
                           {"ItemNo", S, 13},
                           {"ClsNo", S, 3},
                           {"SIType", S, 1},
                           {"SIPrice", F},
                           {"SIQty", F},
                           {"SIDiscount", F},
                           {"SIDisRate", F},
                           {"SIAmount", F},
                           {"ImTax", S, 1},
                           {"SupplierNo", S, 4},
                           {"AvgCost", F},
                           {"ShelfNo", S, 3},
                           {"TypeStr", S, 15, true},
                       });
  qryTransD.OnCalcFields = [this](TDataSet& ds) { qryTransDCalcFields(ds); };
  dsTransD.SetDataSet(&qryTransD);

  // Looked up once, after every addFields call, so the calc handlers only dereference; a field
  // renamed in the lists above must be renamed here too.
  qryChangesChgPrice_ = &qryChanges.FieldByName("ChgPrice");
  qryChangesDuty_ = &qryChanges.FieldByName("Duty");
  qryChangesChgDiscamt_ = &qryChanges.FieldByName("ChgDiscamt");
  qryChangesChgTotal_ = &qryChanges.FieldByName("ChgTotal");
  qryTransMType_ = &qryTransM.FieldByName("Type");
  qryTransMTypeStr_ = &qryTransM.FieldByName("TypeStr");
  qryTransDSIType_ = &qryTransD.FieldByName("SIType");
  qryTransDTypeStr_ = &qryTransD.FieldByName("TypeStr");
}

TDm::~TDm() = default;

void TDm::qryChangesCalcFields(TDataSet&) {
  // A null value counts as 0 in each term: ChgPrice 100, Duty 5 and ChgDiscamt 10 give 95, and
  // without a Duty value, 90.
  double a = qryChangesChgPrice_->AsFloat();
  double b = qryChangesDuty_->AsFloat();
  double c = qryChangesChgDiscamt_->AsFloat();
  qryChangesChgTotal_->SetAsFloat((b + a) - c);
}

void TDm::qryTransMCalcFields(TDataSet&) {
  // Type codes other than "1" and "2", null included, give an empty label.
  if (qryTransMType_->AsString() == "1") {
    qryTransMTypeStr_->SetAsString("銷售");
  } else if (qryTransMType_->AsString() == "2") {
    qryTransMTypeStr_->SetAsString("退貨");
  } else {
    qryTransMTypeStr_->SetAsString("");
  }
}

void TDm::qryTransDCalcFields(TDataSet&) {
  // Codes "1", "2", "3" and "5" have labels; any other code, null included, leaves TypeStr empty.
  const std::string code = qryTransDSIType_->AsString();
  const char* label = "";
  if (code == "1") {
    label = "銷售";
  } else if (code == "2") {
    label = "退貨";
  } else if (code == "3") {
    label = "強迫銷售";
  } else if (code == "5") {
    label = "未扣庫存";
  }
  qryTransDTypeStr_->SetAsString(label);
}

TField* TDm::FindField(std::string_view componentName) const {
  // Searches in this fixed order and returns the first match, so a duplicate component name
  // resolves to the earliest record set.
  for (const TDataSet* ds : std::initializer_list<const TDataSet*>{&tblChgType, &tblChgFlag, &tblChgState, &qryChgItem,
                                                                    &qryChanges, &qryTransM, &qryTransD}) {
    for (int i = 0; i < ds->FieldCount(); ++i) {
      if (ds->Field(i).Name() == componentName) return &ds->Field(i);
    }
  }
  return nullptr;
}

}  // namespace data
