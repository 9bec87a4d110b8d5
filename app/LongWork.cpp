#include "app/LongWork.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/fonts.h"

TProgressWindow::TProgressWindow(const QString& caption, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ProgressWindow"));
  setWindowTitle(caption);
  setWindowModality(Qt::ApplicationModal);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFont(pixelFont(QStringLiteral("新細明體"), 13));
  Count = new QLabel(this);
  Count->setObjectName(QStringLiteral("Count"));
  Count->setMinimumWidth(200);
  Count->setAlignment(Qt::AlignCenter);
  btnCancel = new QPushButton(QStringLiteral("取消"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setDefault(true);
  connect(btnCancel, &QPushButton::clicked, this, &TProgressWindow::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Count);
  layout->addLayout(buttons);
}

void TProgressWindow::reject() {
  // The work stops at its next step and closes the window itself.
  cancel_ = true;
  btnCancel->setEnabled(false);
}

TLongWork::Timing& TLongWork::timing() {
  static Timing setting;
  return setting;
}

void TLongWork::repaintNow(QWidget* window) {
  QCoreApplication::processEvents();
  if (window && window->isVisible()) window->repaint();
}

TLongWork::TLongWork(QWidget* window, QString caption, CountText text, Fetches fetches)
    : owner_(window), caption_(std::move(caption)), text_(std::move(text)), fetches_(fetches) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  repaintNow(owner_);
  start_ = lastPump_ = lastText_ = Clock::now();
  previousHook_ = dbclient::setFetchProgress([this](long long moreRows) {
    if (fetches_ == Fetches::PaintOnly) {
      step(done_);
      return false;
    }
    return step(done_ + moreRows);
  });
}

TLongWork::~TLongWork() {
  dbclient::setFetchProgress(std::move(previousHook_));
  const bool shown = window_ != nullptr;
  delete window_.data();
  QApplication::restoreOverrideCursor();
  // Nothing of the progress window stays drawn over the main window.
  if (shown) repaintNow(owner_);
}

bool TLongWork::step(long long done) {
  done_ = done;
  const Clock::time_point now = Clock::now();
  if (now - lastPump_ < timing().pumpEvery) return cancelled();
  lastPump_ = now;
  if (!window_ && now - start_ >= timing().showAfter) {
    window_ = new TProgressWindow(caption_, owner_ ? owner_->window() : nullptr);
    window_->Count->setText(text_(done_));
    lastText_ = now;
    window_->adjustSize();
    if (owner_) {
      const QRect r = owner_->window()->geometry();
      window_->move(r.center() - window_->rect().center());
    }
    window_->show();
    // The pointer says that the work goes on, and that 取消 can be clicked.
    QApplication::changeOverrideCursor(Qt::BusyCursor);
  } else if (window_ && now - lastText_ >= timing().textEvery) {
    window_->Count->setText(text_(done_));
    lastText_ = now;
  }
  // Everything is served, screen readers included: the progress window is
  // read and its 取消 pressed as usual. The command gate keeps what arrives
  // for the other windows (a click, a key, a press on a tool-bar button, a
  // table's row or mark action) from running inside the work.
  QCoreApplication::processEvents();
  return cancelled();
}
