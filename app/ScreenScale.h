#pragma once
// The whole factor the program's windows are scaled by on each screen.
#include <QSize>

// The largest whole factor, from 1 up to the desktop's own factor rounded
// down, at which a window of `windowSize` layout pixels fits an available
// area of `availablePixels` screen pixels. 1 when even that does not fit.
int wholeScaleFactor(double desktopFactor, QSize availablePixels, QSize windowSize);

// Sets every screen's factor (and that of screens added later) by
// wholeScaleFactor() for a window of `windowSize`, so that every window of
// the program on a screen is scaled alike and the main window fits it. Left
// to Qt when the user set QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS or
// QT_ENABLE_HIGHDPI_SCALING. Call once, after the application object exists
// and before the first window is created.
void chooseScreenScales(QSize windowSize);
