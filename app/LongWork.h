#pragma once
// Long work on the user-interface thread that the user can see and stop: the
// busy pointer from the start, and, once the work has lasted a moment, a small
// modal window with a count line and 取消.
#include <QDialog>
#include <QPointer>
#include <chrono>
#include <functional>

#include "data/client/progress.h"

class QLabel;
class QPushButton;

// The progress window: a count line and 取消. 取消, Esc and the close box ask
// the work to stop; the window stays until the work has stopped.
class TProgressWindow : public QDialog {
  Q_OBJECT

 public:
  explicit TProgressWindow(const QString& caption, QWidget* parent = nullptr);

  QLabel* Count;
  QPushButton* btnCancel;

  bool cancelRequested() const { return cancel_; }

 public slots:
  void reject() override;

 private:
  bool cancel_ = false;
};

class TLongWork {
 public:
  // What the fetches of the record-set layer do while the work lasts: add to
  // the count and stop when asked (a query), or only keep the windows painted
  // (a deletion, whose reopening of the list is not for the user to stop).
  enum class Fetches { Count, PaintOnly };
  using CountText = std::function<QString(long long done)>;

  // Sets the busy pointer and, so that a dialog just closed leaves nothing on
  // the screen, paints `window` at once.
  TLongWork(QWidget* window, QString caption, CountText text, Fetches fetches);
  // Closes the progress window and gives the pointer back.
  ~TLongWork();
  TLongWork(const TLongWork&) = delete;
  TLongWork& operator=(const TLongWork&) = delete;

  // Tells how much is done; cheap enough to call for every document. Now and
  // then lets the event loop run, shows the window once the work has lasted
  // a moment and renews its count line. True once the user asked to stop.
  bool step(long long done);
  bool cancelled() const { return window_ && window_->cancelRequested(); }

  // The window shown now, if any.
  TProgressWindow* window() const { return window_; }

  // Lets the event loop run once and paints `window` now: after a modal box
  // closes, before work that keeps the loop from running.
  static void repaintNow(QWidget* window);

 private:
  // How long the work runs before the window shows, how often the event loop
  // runs and how often the count line is renewed: one setting for every work.
  struct Timing {
    std::chrono::milliseconds showAfter{500};
    std::chrono::milliseconds pumpEvery{50};
    std::chrono::milliseconds textEvery{250};
  };
  static Timing& timing();
  friend class TLongWorkPeer;

  using Clock = std::chrono::steady_clock;

  QWidget* owner_;
  QString caption_;
  CountText text_;
  Fetches fetches_;
  Clock::time_point start_, lastPump_, lastText_;
  long long done_ = 0;
  QPointer<TProgressWindow> window_;
  dbclient::FetchProgress previousHook_;
};
