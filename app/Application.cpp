#include "app/Application.h"

#include <exception>

#include "app/ErrorBox.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(applicationTitle());
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    showErrorBox(errorMessage(e));
    return false;
  }
}
