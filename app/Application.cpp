#include "app/Application.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <exception>

#include "app/ErrorBox.h"

namespace {

// The window the keyboard goes back to when `box` has closed: its owner while
// that is still shown, else a dialog still open, else the program's first
// window that is not a dialog (the main window).
QWidget* windowAfter(QWidget* owner) {
  if (owner && owner->isVisible()) return owner;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowType() == Qt::Window) return w;
  return nullptr;
}

// A desktop's window manager gives the focus back to the window behind a box
// that closes; without one (a bare X display, some kiosks) it would go to the
// screen itself and every key would be dead until the window is clicked. The
// program therefore does it itself, once the box is gone.
void returnFocusAfter(QWidget* box) {
  QWidget* parent = box->parentWidget();
  QPointer<QWidget> owner = parent ? parent->window() : nullptr;
  QTimer::singleShot(0, qApp, [owner] {
    if (QApplication::activePopupWidget()) return;
    QWidget* target = windowAfter(owner.data());
    if (target && !target->isMinimized() && QApplication::activeWindow() != target) target->activateWindow();
  });
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(applicationTitle());
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    if (event->type() == QEvent::Hide && receiver->isWidgetType()) {
      auto* w = static_cast<QWidget*>(receiver);
      if (w->isWindow() && w->windowType() == Qt::Dialog) returnFocusAfter(w);
    }
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    showErrorBox(errorMessage(e));
    return false;
  }
}
