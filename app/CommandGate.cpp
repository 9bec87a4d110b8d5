#include "app/CommandGate.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <exception>
#include <optional>

#include "app/ErrorBox.h"
#include "data/errors.h"
#include "grid/GridAccessible.h"

namespace {

int gDepth = 0;

bool isInput(QEvent::Type t) {
  switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

// A modal window or a pop-up keeps taking input.
bool takesInputWhileBlocked(const QWidget* w) {
  const QWidget* top = w->window();
  return top->windowModality() != Qt::NonModal || top->windowType() == Qt::Popup ||
         top->windowType() == Qt::ToolTip;
}

bool takesInputWhileBlocked(const QWindow* w) {
  return w->modality() != Qt::NonModal || w->type() == Qt::Popup || w->type() == Qt::ToolTip;
}

class InputFilter : public QObject {
 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (gDepth == 0 || !isInput(event->type())) return false;
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
      if (takesInputWhileBlocked(window)) return false;
    } else {
      // A shortcut or an action is told through its owner's window.
      QObject* o = receiver;
      while (o && !o->isWidgetType()) o = o->parent();
      if (!o) return false;
      if (takesInputWhileBlocked(static_cast<QWidget*>(o))) return false;
    }
    // A window asked to close stays open.
    if (event->type() == QEvent::Close) event->ignore();
    return true;
  }
};

// Made with the first block, and gone with the application object.
QPointer<InputFilter> gFilter;

}  // namespace

TInputBlock::TInputBlock() {
  if (gDepth++ > 0) return;
  setAccessibleTableActionsAllowed(false);
  if (!gFilter && qApp) {
    gFilter = new InputFilter;
    gFilter->setParent(qApp);
    qApp->installEventFilter(gFilter);
  }
}

TInputBlock::~TInputBlock() {
  if (--gDepth == 0) setAccessibleTableActionsAllowed(true);
}

bool TInputBlock::active() { return gDepth > 0; }

bool runCommand(const std::function<void()>& handler, const QWidget* control) {
  if (TInputBlock::active()) return false;
  if (control && (!control->isEnabled() || !control->isVisible())) return false;
  // The error box is part of the command: nothing starts under it either.
  const TInputBlock oneAtATime;
  std::optional<QString> error;
  try {
    handler();
  } catch (const data::EAbort&) {
    // Stopped by the user: nothing to tell.
  } catch (const std::exception& e) {
    error = errorMessage(e);
  }
  if (error) showErrorBox(*error);
  return true;
}
