/*
 * Turns exceptions into the text of the application's error box and shows that box. errorMessage
 * takes an error's what() text. When the database client's diagnostics travel with the error, it
 * puts a clerk-facing line for the cause in front. For causes tied to the settings file, a line
 * saying the file is missing replaces that cause line when the path last given to noteSettingsFile
 * does not exist. showErrorBox adds the closing full stop and shows the text modally.
 */
#include "app/ErrorBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <exception>

#include "data/errors.h"

QString applicationTitle() { return QStringLiteral("資料維護－工具程式"); }

QString errorBoxText(const QString& message) {
  // Compared by character code: "OK" becomes "OK.", and a message ending in a digit also gets a
  // ".", while one ending in "!" or "." does not.
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

namespace {

// The settings file of the last connect (see noteSettingsFile).
std::string& settingsFileInUse() {
  // Empty until the first noteSettingsFile call, so no missing-file line can appear before a
  // connect.
  static std::string path;
  return path;
}

// The causes whose line asks the clerk to check values of the settings file.
bool pointsAtSettings(dbclient::Cause cause) {
  using dbclient::Cause;
  // Only these nine causes can have their line replaced by the missing-settings line; all other
  // causes keep their own line.
  switch (cause) {
    case Cause::LoginRefused:
    case Cause::DatabaseMissing:
    case Cause::ServerUnreachable:
    case Cause::ConnectRefused:
    case Cause::LoginTimeout:
    case Cause::TablesMissing:
    case Cause::DataSourceMissing:
    case Cause::ConnectionStringRefused:
    case Cause::DatabaseFileMissing:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString causeLine(dbclient::Cause cause) {
  using dbclient::Cause;
  switch (cause) {
    case Cause::LoginRefused:
      return QStringLiteral("資料庫拒絕登入：請檢查 Database.ini 中的登入名稱 (Login) 與密碼 (Password)。");
    case Cause::DatabaseMissing:
      return QStringLiteral(
          "找不到資料庫，或這個登入名稱無權使用它：請檢查 Database.ini 中的資料庫名稱 (DatabaseName)，"
          "並確認登入名稱 (Login) 有權使用這個資料庫。");
    case Cause::ServerUnreachable:
      return QStringLiteral("無法連上資料庫伺服器：請確認伺服器已開機、網路暢通，以及 Database.ini 中的伺服器 (Host) 正確。");
    case Cause::ConnectRefused:
      return QStringLiteral(
          "無法連線到資料庫：請確認伺服器已開機，並檢查 Database.ini 中的伺服器 (Host)、登入名稱、密碼與資料庫名稱。");
    case Cause::LoginTimeout:
      return QStringLiteral(
          "連線資料庫伺服器逾時：請確認伺服器已開機、網路暢通，以及 Database.ini 中的伺服器 (Host) 正確。");
    case Cause::Timeout:
      return QStringLiteral(
          "資料庫未及時完成作業：所需的資料可能正被門市電腦作業管理系統使用中，請先關閉該系統後再試一次；"
          "若仍如此，請確認伺服器與網路正常。");
    case Cause::ConnectionLost:
      return QStringLiteral("與資料庫的連線已中斷：請按「連線資料庫」重新連線後再試一次。");
    case Cause::RowsLocked:
      return QStringLiteral("資料正由其他使用者使用中：請稍候再試，或請其他使用者先完成作業。");
    case Cause::LockedInConnection:
      return QStringLiteral("資料正被本程式自己的另一項作業使用中，並非其他使用者：請稍候再試一次，若仍如此請重新連線。");
    case Cause::TablesMissing:
      return QStringLiteral(
          "這個資料庫沒有本系統的資料表：請檢查 Database.ini 中的資料庫名稱 (DatabaseName) 與伺服器 (Host) "
          "是否指向門市系統的資料庫。");
    case Cause::DataSourceMissing:
      return QStringLiteral(
          "找不到 ODBC 資料來源：Database.ini 中伺服器 (Host) 所指的 dsn: 資料來源尚未建立，請檢查名稱或先在 ODBC "
          "設定中建立它。");
    case Cause::ConnectionStringRefused:
      return QStringLiteral("ODBC 驅動程式管理員不接受這組連線設定：請檢查 Database.ini 中的各項設定值。");
    case Cause::DatabaseFileMissing:
      return QStringLiteral("找不到資料庫檔案：請檢查 Database.ini 中伺服器 (Host) 的 sqlite: 檔案路徑。");
    case Cause::EncryptionFailed:
      return QStringLiteral(
          "無法與資料庫伺服器完成加密連線 (TLS)：請檢查 Database.ini 中的加密設定 (Encryption，可為 off、request 或 "
          "require) 是否與伺服器的設定相符。");
    case Cause::HostInvalid:
      return QStringLiteral(
          "Database.ini 中的伺服器 (Host) 不正確：只能是伺服器名稱、伺服器名稱\\執行個體，或伺服器名稱,連接埠 "
          "(例如 STORE-PC、STORE-PC\\SQLEXPRESS、STORE-PC,1433)。");
    case Cause::InstanceNotFound:
      return QStringLiteral(
          "找不到資料庫伺服器的執行個體：請確認伺服器已開機、SQL Server Browser 服務已啟動 (UDP 1434)，以及 "
          "Database.ini 中的伺服器 (Host) 的執行個體名稱正確。");
    case Cause::Unknown:
      break;
  }
  // Unknown, and any value outside the listed ones, gives an empty line, which errorMessage then
  // leaves out.
  return QString();
}

void noteSettingsFile(const std::string& path) { settingsFileInUse() = path; }

namespace {

// The line for a settings file at `path` that is not there; empty when it is
// there (or no path was noted).
QString missingSettingsLine(const std::string& path) {
  const QFileInfo file(QString::fromStdString(path));
  // The path is used as given; a relative path is resolved against the current directory for the
  // folder it names.
  if (path.empty() || file.exists()) return QString();
  return QStringLiteral("找不到連線設定檔 %1，連線用的是預設值：請把 %1 放在 %2 資料夾中。")
      .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()));
}

}  // namespace

QString errorMessage(const std::exception& e) {
  const QString message = QString::fromUtf8(e.what());
  const data::TClientDiagnostics* diagnostics = data::clientDiagnosticsOf(e);
  if (!diagnostics) return message;
  QString line = causeLine(diagnostics->cause);
  // Values of a file that is not there cannot be checked: say where it belongs.
  if (pointsAtSettings(diagnostics->cause)) {
    // The missing-file line replaces the cause line only when it is non-empty, that is, when a
    // path was noted and no file exists there.
    if (const QString missing = missingSettingsLine(settingsFileInUse()); !missing.isEmpty()) line = missing;
  }
  // Without a line the box shows the bare message; otherwise the line comes first, on a line of
  // its own.
  return line.isEmpty() ? message : line + QLatin1Char('\n') + message;
}

void showErrorBox(const QString& message, QWidget* parent) {
  // Without a parent the active window is used, and that may itself be null.
  QMessageBox box(parent ? parent : QApplication::activeWindow());
  box.setWindowTitle(applicationTitle());
  box.setIcon(QMessageBox::Critical);
  box.setTextFormat(Qt::PlainText);
  box.setText(errorBoxText(message));
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  // Application-modal: no other window takes input until the box is closed, and exec runs its own
  // event loop in the meantime.
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}
