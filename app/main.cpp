#include <QByteArray>

#include "app/Application.h"
#include "app/Main.h"
#include "app/Startup.h"
#include "app/fonts.h"

int main(int argc, char** argv) {
  // Every size is in pixels; the windows are not rescaled for the screen.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  TApplication app(argc, argv);
  installPlatformHooks();
  installFontSubstitutions();

  int result = 0;
  {
    TfrmMain frmMain;
    createQueryRangeDialog();
    createDataModule(frmMain);
    frmMain.show();
    result = app.exec();
  }
  destroyStartupObjects();
  return result;
}
