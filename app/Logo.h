#pragma once
// The notice shown once at start-up: close the store's management system
// before using this tool.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QWidget;

class TLogoBox : public QDialog {
  Q_OBJECT

 public:
  explicit TLogoBox(QWidget* parent = nullptr);

  QPlainTextEdit* Memo;
  QWidget* Panel;
  QPushButton* BitBtnOk;

 protected:
  // The close box ends the box exactly as 確定 does, with the result OK.
  void closeEvent(QCloseEvent* event) override;
  // There is no cancel button, so Escape does not close the box.
  void keyPressEvent(QKeyEvent* event) override;
};
