#pragma once
// Test helpers for modal windows: they run inside the modal loop that a call
// under test starts, since that call returns only when the window closes.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <functional>

#include <QPushButton>

#include "app/Logo.h"
#include "app/Main.h"
#include "data/Defaults.h"

// The main window reading its settings from a file the test writes, and the
// connection defaults from the build's defaults file.
class TestWindow : public TfrmMain {
 public:
  std::string ini;
  std::string defaults = data::connectionDefaultsPath();
  std::string settingsFilePath() const override { return ini; }
  std::string defaultsFilePath() const override { return defaults; }
};

// Calls `action` with the active modal window as soon as one is open (or with
// nullptr after two seconds, so a test fails instead of hanging).
inline void whenModal(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && clock->elapsed() < 2000) return;
    timer->stop();
    timer->deleteLater();
    delete clock;
    action(modal);
  });
  timer->start(10);
}

// Counts the showings of the notice box and closes each one, as the user
// would, from inside its modal loop.
class LogoBoxWatcher : public QObject {
 public:
  enum class Close { ClickOk, CloseBox };

  LogoBoxWatcher() { qApp->installEventFilter(this); }
  ~LogoBoxWatcher() override { qApp->removeEventFilter(this); }

  Close how = Close::ClickOk;
  int shows = 0;
  // Runs while the box is open, before it is closed.
  std::function<void(TLogoBox*)> onShown;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<TLogoBox*>(watched)) {
        ++shows;
        QTimer::singleShot(0, box, [this, box] {
          if (onShown) onShown(box);
          if (how == Close::ClickOk)
            box->BitBtnOk->click();
          else
            box->close();
        });
      }
    }
    return false;
  }
};
