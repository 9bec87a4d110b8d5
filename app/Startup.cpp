#include "app/Startup.h"

#include <QApplication>
#include <memory>

#include "app/CommandGate.h"
#include "app/Main.h"
#include "data/Dms.h"
#include "dialogs/InQuery.h"
#include "platform/system.h"

namespace {

// Both live from start-up to the end of the program: after the main window,
// which refers to them.
std::unique_ptr<TInQueryDlg> gInQueryDlg;
std::unique_ptr<data::TDm> gDm;

}  // namespace

void installPlatformHooks() {
  // The windows are painted during the wait, but take no input: a command
  // clicked now would run inside the one that waits.
  platform::setEventPump([] {
    const TInputBlock wait;
    QCoreApplication::processEvents();
  });
  // Queued calls are safe from any thread; they run in the event loop.
  platform::setUiThreadPoster([](std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  });
  platform::setBeepHandler([] { QApplication::beep(); });
}

void createQueryRangeDialog() {
  gInQueryDlg = std::make_unique<TInQueryDlg>();
  InQueryDlg = gInQueryDlg.get();
}

void createDataModule(TfrmMain& frmMain) {
  gDm = std::make_unique<data::TDm>();
  frmMain.bindDataModule(*gDm);
}

void destroyStartupObjects() {
  InQueryDlg = nullptr;
  gInQueryDlg.reset();
  gDm.reset();
}
