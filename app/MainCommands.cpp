// The command handlers of the tool bar. Each runs inside runCommand: an error
// may leave it at any point and is shown in the application error box.
#include <QDate>
#include <stdexcept>

#include "app/ConfirmBox.h"
#include "app/DeleteDocuments.h"
#include "app/Main.h"
#include "app/SpeedButton.h"
#include "data/ConnectionSettings.h"
#include "data/Dms.h"
#include "dialogs/InQuery.h"
#include "grid/Wwdbgrid.h"
#include "platform/datetime.h"
#include "platform/system.h"

namespace {

// What the query command does differently on the two pages.
struct PageQuery {
  const char* caption;
  int numberLength;
  const char* allZeros;
  const char* allNines;
};

constexpr PageQuery kPageQueries[2] = {
    {"進(退)貨單資料查詢", 9, "000000000", "999999999"},
    {"銷售作業資料查詢", 8, "00000000", "99999999"},
};

double dayNumber(const QDate& date) { return static_cast<double>(QDate(1899, 12, 30).daysTo(date)); }

}  // namespace

std::string TfrmMain::settingsFilePath() const { return platform::executableDir() + "Database.ini"; }

void TfrmMain::sbConnectClick(TSpeedButton* Sender) {
  const data::ConnectionSettings settings =
      data::readConnectionSettings(settingsFilePath(), data::loadConnectionDefaults());
  data::TADOConnection& connection = Dm().ADOConnection;
  connection.SetConnected(false);
  connection.SetConnectionString(data::buildConnectionString(settings));
  connection.SetConnected(true);
  TCommandStates connected;
  connected.Disconnect = true;
  connected.Query = true;
  setCommandStates(connected);
}

void TfrmMain::sbDisconnectClick(TSpeedButton* Sender) {
  data::TADOConnection& connection = Dm().ADOConnection;
  connection.SetConnected(false);
  connection.SetConnectionString("");
  TCommandStates disconnected;
  disconnected.Connect = true;
  setCommandStates(disconnected);
}

void TfrmMain::sbQueryClick(TSpeedButton* Sender) {
  int page = ActivePageIndex();
  if (page != 0 && page != 1) throw std::runtime_error("查詢類別錯誤 !");
  const PageQuery& pq = kPageQueries[page];
  TInQueryDlg& dlg = *InQueryDlg;
  dlg.setCaption(QString::fromUtf8(pq.caption));
  dlg.setBgnNo(QString());
  dlg.setEndNo(QString());
  dlg.setNoMaxLength(pq.numberLength);
  const QDate today = QDate::currentDate();
  dlg.setBgnDate(today);
  dlg.setEndDate(today);
  if (dlg.exec() != TInQueryDlg::mrOk) return;

  sbDelete->setEnabled(false);
  page = ActivePageIndex();
  if (page != 0 && page != 1) throw std::runtime_error("執行查詢錯誤 !");
  data::TDm& dm = Dm();
  data::TADOQuery& master = page == 0 ? dm.qryChanges : dm.qryTransM;
  data::TADOQuery& detail = page == 0 ? dm.qryChgItem : dm.qryTransD;
  detail.Close();
  master.Close();

  // The numbers exactly as typed; an empty field takes the page's bound.
  const QString bgnNo = dlg.bgnNo();
  master.Parameters().ParamByName("bgn_no", master.Name()).setAsString(bgnNo.isEmpty() ? pq.allZeros : bgnNo.toStdString());
  const QString endNo = dlg.endNo();
  master.Parameters().ParamByName("end_no", master.Name()).setAsString(endNo.isEmpty() ? pq.allNines : endNo.toStdString());
  master.Parameters().ParamByName("bgn_date", master.Name()).setAsString(platform::formatShortDate(dayNumber(dlg.bgnDate())));
  master.Parameters().ParamByName("end_date", master.Name()).setAsString(platform::formatShortDate(dayNumber(dlg.endDate())));

  master.Open();
  detail.Open();
  sbDelete->setEnabled(true);
  sbCancel->setEnabled(true);
  sbSelect->setEnabled(true);
  sbAll->setEnabled(true);
}

void TfrmMain::sbDeleteClick(TSpeedButton* Sender) {
  const int page = ActivePageIndex();
  if (page != 0 && page != 1) throw std::runtime_error("執行刪除資料錯誤 !");
  const QString question = page == 0 ? QStringLiteral("確定要刪除進(退)貨單資料 ?") : QStringLiteral("確定要刪除銷貨單資料 ?");
  if (!confirmBox(question, this)) return;
  data::TDm& dm = Dm();
  deleteMarkedDocuments(*masterGrid(page), page == 0 ? dm.qryChanges : dm.qryTransM, TempQuery, dm.ADOConnection,
                        page == 0 ? kPurchaseStatements : kSalesStatements);
}

void TfrmMain::sbAllClick(TSpeedButton* Sender) {
  if (TwwDBGrid* grid = masterGrid(ActivePageIndex())) grid->SelectAllRecords();
}

void TfrmMain::sbSelectClick(TSpeedButton* Sender) {
  const int page = ActivePageIndex();
  TwwDBGrid* grid = masterGrid(page);
  if (!grid) return;
  data::TADOQuery& master = page == 0 ? Dm().qryChanges : Dm().qryTransM;
  if (master.RecordCount() > 0) {
    if (grid->IsRecordSelected())
      grid->UnselectRecord();
    else
      grid->SelectRecord();
  }
}

void TfrmMain::sbCancelClick(TSpeedButton* Sender) {
  if (TwwDBGrid* grid = masterGrid(ActivePageIndex())) grid->UnselectAllRecords();
}
