// The command handlers of the tool bar. Each runs inside runCommand: an error
// may leave it at any point and is shown in the application error box.
#include <QDate>
#include <stdexcept>

#include "app/CommandGate.h"
#include "app/ConfirmBox.h"
#include "app/DeleteDocuments.h"
#include "app/LongWork.h"
#include "app/ErrorBox.h"
#include "app/Main.h"
#include "app/SpeedButton.h"
#include "data/ConnectionSettings.h"
#include "data/Dms.h"
#include "data/errors.h"
#include "dialogs/InQuery.h"
#include "grid/Wwdbgrid.h"
#include "platform/datetime.h"
#include "platform/system.h"

namespace {

// What the query command does differently on the two pages.
struct PageQuery {
  // caption is the query dialog's title and numberLength caps its number fields. allZeros and
  // allNines stand in for an empty begin or end number, with 9 digits on page 0 and 8 on page 1.
  const char* caption;
  int numberLength;
  const char* allZeros;
  const char* allNines;
};

constexpr PageQuery kPageQueries[2] = {
    {"進(退)貨單資料查詢", 9, "000000000", "999999999"},
    {"銷售作業資料查詢", 8, "00000000", "99999999"},
};

// Counts days from the fixed origin date in the code, so the origin gives 0.0 and the day after it
// gives 1.0. That is the day-number form formatShortDate takes.
double dayNumber(const QDate& date) { return static_cast<double>(QDate(1899, 12, 30).daysTo(date)); }

}  // namespace

std::string TfrmMain::settingsFilePath() const { return platform::executableDir() + "Database.ini"; }

std::string TfrmMain::defaultsFilePath() const { return data::connectionDefaultsPath(); }

// The settings are read again on every connect, and the defaults file must exist, or the read
// throws before the connection is touched. The connection is closed before the new string is set,
// so the string takes effect. If SetConnected(true) throws, the button states stay as they were.
void TfrmMain::sbConnectClick(TSpeedButton* Sender) {
  noteSettingsFile(settingsFilePath());
  const data::ConnectionSettings settings =
      data::readConnectionSettings(settingsFilePath(), data::requireConnectionDefaults(defaultsFilePath()));
  data::TADOConnection& connection = Dm().ADOConnection;
  connection.SetConnected(false);
  connection.SetConnectionString(data::buildConnectionString(settings));
  connection.SetConnected(true);
  TCommandStates connected;
  connected.Disconnect = true;
  connected.Query = true;
  setCommandStates(connected);
}

// A success enables only Disconnect and Query and leaves Delete, All, Select and Cancel as they
// were. A failure resets to Connect alone, and it is shown here only when no waiting operation
// will report it.
void TfrmMain::ConnectComplete(const data::EOleException* error, bool awaited) {
  if (!error) {
    sbConnect->setEnabled(false);
    sbDisconnect->setEnabled(true);
    sbQuery->setEnabled(true);
    return;
  }
  TCommandStates disconnected;
  disconnected.Connect = true;
  setCommandStates(disconnected);
  if (!awaited) showErrorBox(errorMessage(*error));
}

// The connection string is cleared as well, so nothing can reconnect with the old settings until
// Connect builds a new one.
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
  // Any result other than mrOk leaves the lists and buttons untouched.
  if (dlg.exec() != TInQueryDlg::mrOk) return;
  // The dialog is gone from the screen before the rows come.
  TLongWork::repaintNow(this);

  // Delete stays off until both lists have opened. An exception or a stop leaves it disabled.
  sbDelete->setEnabled(false);
  // The page is read again after the dialog, and the queries are taken from the page active now.
  page = ActivePageIndex();
  if (page != 0 && page != 1) throw std::runtime_error("執行查詢錯誤 !");
  data::TDm& dm = Dm();
  data::TADOQuery& master = page == 0 ? dm.qryChanges : dm.qryTransM;
  data::TADOQuery& detail = page == 0 ? dm.qryChgItem : dm.qryTransD;
  // The detail list is closed before its master, and it is opened after it below.
  detail.Close();
  master.Close();

  // The numbers exactly as typed; an empty field takes the page's bound.
  const QString bgnNo = dlg.bgnNo();
  // A typed number is passed exactly as entered. An empty field takes the bound, so leaving both
  // fields empty on page 0 queries "000000000" through "999999999".
  master.Parameters().ParamByName("bgn_no", master.Name()).setAsString(bgnNo.isEmpty() ? pq.allZeros : bgnNo.toStdString());
  const QString endNo = dlg.endNo();
  master.Parameters().ParamByName("end_no", master.Name()).setAsString(endNo.isEmpty() ? pq.allNines : endNo.toStdString());
  master.Parameters().ParamByName("bgn_date", master.Name()).setAsString(platform::formatShortDate(dayNumber(dlg.bgnDate())));
  master.Parameters().ParamByName("end_date", master.Name()).setAsString(platform::formatShortDate(dayNumber(dlg.endDate())));

  {
    // The inner block ends the work, restoring the cursor, closing the progress window and
    // unhooking the fetch counter, before the buttons are enabled. With Fetches::Count, each
    // fetched row adds to the count line, and a stop asked for by the user ends the open with
    // EAbort.
    TLongWork work(
        this, QStringLiteral("查詢資料"), [](long long rows) { return QStringLiteral("已讀取 %1 筆").arg(rows); },
        TLongWork::Fetches::Count);
    try {
      master.Open();
      detail.Open();
    } catch (const data::EAbort&) {
      // Stopped by the user: the page's lists stay closed, as after a failed query.
      detail.Close();
      master.Close();
      throw;
    }
  }
  sbDelete->setEnabled(true);
  sbCancel->setEnabled(true);
  sbSelect->setEnabled(true);
  sbAll->setEnabled(true);
}

void TfrmMain::sbDeleteClick(TSpeedButton* Sender) {
  const int page = ActivePageIndex();
  if (page != 0 && page != 1) throw std::runtime_error("執行刪除資料錯誤 !");
  const QString question = page == 0 ? QStringLiteral("確定要刪除進(退)貨單資料 ?") : QStringLiteral("確定要刪除銷貨單資料 ?");
  data::TDm& dm = Dm();
  TwwDBGrid& grid = *masterGrid(page);
  data::TADOQuery& master = page == 0 ? dm.qryChanges : dm.qryTransM;
  const TDocumentStatements& statements = page == 0 ? kPurchaseStatements : kSalesStatements;
  // The count shown in the question is checked against the keys taken after confirmation. If 5
  // rows were marked but only 4 keys come back, nothing is deleted and the command throws.
  const long long marked = countMarkedDocuments(grid, master);
  const QString count = marked > 0 ? QStringLiteral("已選取 %1 筆").arg(marked) : QStringLiteral("未選取任何資料");
  if (!confirmBox(question + QLatin1Char('\n') + count, this)) return;
  // The documents the user has just confirmed, taken before anything else
  // can run: from here on the deletion works from this list alone.
  const std::vector<std::string> keys = markedDocumentKeys(grid, master, statements);
  if (static_cast<long long>(keys.size()) != marked)
    throw std::runtime_error("選取的資料在確認時已變更，未刪除任何資料，請再執行一次刪除資料 !");
  TDeletionKeeping keeping;
  keeping.archiveFolder = data::loadConnectionDefaults(defaultsFilePath()).archiveFolder;
  TDeletionOutcome outcome;
  try {
    TLongWork work(
        this, QStringLiteral("刪除資料"),
        [total = marked](long long done) { return QStringLiteral("已刪除 %1 / %2 筆").arg(done).arg(total); },
        TLongWork::Fetches::PaintOnly);
    // The step callback returns true once 取消 has been asked for, which stops the deletion.
    // PaintOnly keeps the list's reopening from adding to the count or being stopped.
    deleteMarkedDocuments(grid, master, dm.ADOConnection, statements, keys,
                          [&](long long done, long long) { return work.step(done); }, TDeleteBatching{}, &outcome, keeping);
  } catch (const data::EAbort&) {
    throw;
  } catch (const std::exception& e) {
    // An error raised before any deletion began passes through unchanged. Once deletion has begun,
    // the message states what became of the documents and then why it failed.
    if (!outcome.begun) throw;
    // What became of the documents comes first, then why.
    throw std::runtime_error((deletionOutcomeLine(outcome) + QLatin1Char('\n') + errorMessage(e)).toStdString());
  }
}

void TfrmMain::sbAllClick(TSpeedButton* Sender) {
  // With no page 0 or 1 active, there is no grid and the command does nothing.
  if (TwwDBGrid* grid = masterGrid(ActivePageIndex())) grid->SelectAllRecords();
}

void TfrmMain::sbSelectClick(TSpeedButton* Sender) {
  const int page = ActivePageIndex();
  TwwDBGrid* grid = masterGrid(page);
  if (!grid) return;
  data::TADOQuery& master = page == 0 ? Dm().qryChanges : Dm().qryTransM;
  // The current row's mark is toggled only when the master list has rows.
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
