#include "app/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "data/errors.h"

QString applicationTitle() { return QStringLiteral("資料維護－工具程式"); }

QString errorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

QString causeLine(dbclient::Cause cause) {
  using dbclient::Cause;
  switch (cause) {
    case Cause::LoginRefused:
      return QStringLiteral("資料庫拒絕登入：請檢查 Database.ini 中的登入名稱 (Login) 與密碼 (Password)。");
    case Cause::DatabaseMissing:
      return QStringLiteral("找不到資料庫：請檢查 Database.ini 中的資料庫名稱 (DatabaseName)。");
    case Cause::ServerUnreachable:
      return QStringLiteral("無法連上資料庫伺服器：請確認伺服器已開機、網路暢通，以及 Database.ini 中的伺服器 (Host) 正確。");
    case Cause::ConnectRefused:
      return QStringLiteral(
          "無法連線到資料庫：請確認伺服器已開機，並檢查 Database.ini 中的伺服器 (Host)、登入名稱、密碼與資料庫名稱。");
    case Cause::Timeout:
      return QStringLiteral("資料庫伺服器未及時回應：請確認伺服器與網路正常後再試一次。");
    case Cause::RowsLocked:
      return QStringLiteral("資料正由其他使用者使用中：請稍候再試，或請其他使用者先完成作業。");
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
  return QString();
}

QString errorMessage(const std::exception& e) {
  const QString message = QString::fromUtf8(e.what());
  const data::TClientDiagnostics* diagnostics = data::clientDiagnosticsOf(e);
  const QString line = diagnostics ? causeLine(diagnostics->cause) : QString();
  return line.isEmpty() ? message : line + QLatin1Char('\n') + message;
}

void showErrorBox(const QString& message, QWidget* parent) {
  QMessageBox box(parent ? parent : QApplication::activeWindow());
  box.setWindowTitle(applicationTitle());
  box.setIcon(QMessageBox::Critical);
  box.setTextFormat(Qt::PlainText);
  box.setText(errorBoxText(message));
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}
