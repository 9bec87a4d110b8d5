#include "app/Startup.h"

#include <QApplication>

#include "app/Main.h"
#include "platform/system.h"

void installPlatformHooks() {
  platform::setEventPump([] { QCoreApplication::processEvents(); });
  platform::setBeepHandler([] { QApplication::beep(); });
}

void createQueryRangeDialog() {}

void createDataModule(TfrmMain& frmMain) {}
