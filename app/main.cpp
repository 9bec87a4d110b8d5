#include <QByteArray>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>

#include "app/Application.h"
#include "app/Main.h"
#include "app/ScreenScale.h"
#include "app/Startup.h"
#include "app/fonts.h"
#include "platform/system.h"

#ifndef STOREMAINT_VERSION
#define STOREMAINT_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage = "Usage: storemaint [--help | --version]\n";

void printHelp() {
  std::fputs(kUsage, stdout);
  std::printf(
      "\n"
      "Lists purchase documents and sales transactions of a store database by\n"
      "number and date range, and deletes the marked ones with their item rows.\n"
      "\n"
      "The program takes no arguments. At every connect it reads its connection\n"
      "settings from Database.ini (section [Database]: Password, Login,\n"
      "DatabaseName, Host) in the folder of its executable:\n"
      "  %s\n"
      "and takes a key missing there from storemaint-defaults.ini in the same folder.\n"
      "\n"
      "  -h, --help     show this help and exit\n"
      "  -V, --version  show the version and exit\n",
      platform::executableDir().c_str());
}

enum class Request { Run, Help, Version, Error };

// Everything here runs before the application object exists, so --help and
// --version work without a display. Qt's own options (-platform, -style, ...)
// are refused like any other: the program takes its settings from Database.ini.
Request readCommandLine(int argc, char** argv) {
  Request request = Request::Run;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      request = Request::Help;
    } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
      if (request != Request::Help) request = Request::Version;
    } else {
      std::fprintf(stderr, "storemaint: %s '%s'\n%sTry 'storemaint --help' for more information.\n",
                   arg[0] == '-' ? "unknown option" : "unexpected argument", arg, kUsage);
      return Request::Error;
    }
  }
  return request;
}

// Every size of the windows is in pixels, and fonts are given in pixels too.
// On a screen that asks for scaling (its desktop sets a resolution above 96
// dpi) the program therefore scales as a whole, by a whole factor: every pixel
// of the layout becomes a square of 2 x 2 (3 x 3, ...) screen pixels, so the
// window looks the same, only sharper. The factor is the desktop's own scale
// rounded down (2 at 192 dpi, 1 below it), and lower still where the main
// window would not fit the screen at it (chooseScreenScales: 1 at 192 dpi on
// a 1280 x 1024 screen). Every window of the program on a screen takes that
// one factor. Inside the scaled window the resolution is 96
// dpi whatever is left over (1.5 at 144 dpi): the style would otherwise widen
// scroll bars and drop-down buttons by it while the pixel fonts stay, which
// breaks the layout and cuts texts. QT_ENABLE_HIGHDPI_SCALING and
// QT_SCALE_FACTOR still work as Qt documents them.
void useWholeScaleFactors() {
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
}

}  // namespace

int main(int argc, char** argv) {
  switch (readCommandLine(argc, argv)) {
    case Request::Help:
      printHelp();
      return 0;
    case Request::Version:
      std::printf("storemaint %s\n", STOREMAINT_VERSION);
      return 0;
    case Request::Error:
      return 2;
    case Request::Run:
      break;
  }

  useWholeScaleFactors();
  TApplication app(argc, argv);
  // Ties the windows to the menu entry storemaint.desktop (task bars, Wayland).
  QGuiApplication::setDesktopFileName(QStringLiteral("storemaint"));
  chooseScreenScales(QSize(TfrmMain::kOuterWidth, TfrmMain::kOuterHeight));
  installPlatformHooks();
  installFontSubstitutions();
  installApplicationFont();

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
