#include "app/ScreenScale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <cmath>

int wholeScaleFactor(double desktopFactor, QSize availablePixels, QSize windowSize) {
  const int most = qMax(1, int(std::floor(desktopFactor + 1e-6)));
  for (int factor = most; factor > 1; --factor) {
    if (windowSize.width() * factor <= availablePixels.width() &&
        windowSize.height() * factor <= availablePixels.height())
      return factor;
  }
  return 1;
}

namespace {

// The desktop's factor as Qt found it, before this program chose its own.
const char* const kDesktopFactor = "storemaintDesktopFactor";

void chooseFor(QScreen* screen, QSize windowSize) {
  QVariant known = screen->property(kDesktopFactor);
  if (!known.isValid()) {
    known = screen->devicePixelRatio();
    screen->setProperty(kDesktopFactor, known);
  }
  const double desktop = known.toDouble();
  const double current = screen->devicePixelRatio();
  const QSize available = screen->availableGeometry().size() * current;
  const int factor = wholeScaleFactor(desktop, available, windowSize);
  if (qFuzzyCompare(current, double(factor))) return;
  // Qt takes screen factors into account only once one of them differs from
  // 1; a factor of 1 is therefore set after the screen's current one.
  if (factor == 1) QHighDpiScaling::setScreenFactor(screen, current);
  QHighDpiScaling::setScreenFactor(screen, factor);
}

}  // namespace

void chooseScreenScales(QSize windowSize) {
  for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING"})
    if (qEnvironmentVariableIsSet(name)) return;
  for (QScreen* screen : QGuiApplication::screens()) chooseFor(screen, windowSize);
  QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp,
                   [windowSize](QScreen* screen) { chooseFor(screen, windowSize); });
}
