#pragma once
// The application object. Besides the command handlers' own guard, any error
// that would otherwise leave an event handler through the event loop is shown
// in the application error box, and the program goes on.
#include <QApplication>

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};
