#include "app/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <optional>

#include "app/CommandGate.h"
#include "data/errors.h"

QString applicationTitle() { return QStringLiteral("資料維護－工具程式"); }

QString errorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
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

void runCommand(const std::function<void()>& handler) {
  std::optional<QString> error;
  {
    const TInputBlock oneAtATime;
    try {
      handler();
    } catch (const data::EAbort&) {
      // Stopped by the user: nothing to tell.
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
  }
  if (error) showErrorBox(*error);
}
