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
