#pragma once
// The data module: the connection, the document queries with their data
// sources, the code tables, and the handlers that compute the calculated fields.
#include "data/ADODB.h"

namespace data {

class TDm {
 public:
  TDm();
  ~TDm();
  TDm(const TDm&) = delete;
  TDm& operator=(const TDm&) = delete;

  // In the order of creation.
  TADOConnection ADOConnection;
  TADOTable tblChgType;
  TDataSource dsChgType;
  TADOTable tblChgFlag;
  TDataSource dsChgFlag;
  TADOTable tblChgState;
  TDataSource dsChgState;
  TDataSource dsChgItem;
  TADOQuery qryChgItem;
  TDataSource dsChanges;
  TADOQuery qryChanges;
  TADOQuery qryTransM;
  TDataSource dsTransM;
  TADOQuery qryTransD;
  TDataSource dsTransD;

  void qryChangesCalcFields(TDataSet& dataSet);
  void qryTransMCalcFields(TDataSet& dataSet);
  void qryTransDCalcFields(TDataSet& dataSet);

  // A persistent field by its component name (e.g. "qryChangesChgTotal"); null when none.
  TField* FindField(std::string_view componentName) const;

 private:
  TField* qryChangesChgPrice_ = nullptr;
  TField* qryChangesDuty_ = nullptr;
  TField* qryChangesChgDiscamt_ = nullptr;
  TField* qryChangesChgTotal_ = nullptr;
  TField* qryTransMType_ = nullptr;
  TField* qryTransMTypeStr_ = nullptr;
  TField* qryTransDSIType_ = nullptr;
  TField* qryTransDTypeStr_ = nullptr;
};

}  // namespace data
