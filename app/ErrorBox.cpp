#include "app/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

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
  try {
    handler();
  } catch (const std::exception& e) {
    showErrorBox(QString::fromUtf8(e.what()));
  }
}
