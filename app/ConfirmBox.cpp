/*
 * Builds a modal question box with an OK and a Cancel button, centres it on the primary screen,
 * runs it, and reports whether OK is the button that closed it.
 */
#include "app/ConfirmBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

bool confirmBox(const QString& text, QWidget* parent) {
  QMessageBox box(parent);
  box.setObjectName(QStringLiteral("ConfirmBox"));
  box.setWindowTitle(QStringLiteral("Confirm"));
  box.setIcon(QMessageBox::Question);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(cancel);
  // The size is settled first, since the centring below reads width() and height().
  box.adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    box.move(s.x() + (s.width() - box.width()) / 2, s.y() + (s.height() - box.height()) / 2);
  }
  box.exec();
  return box.clickedButton() == ok;
}
