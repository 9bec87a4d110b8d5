#pragma once
// The forms name Windows fonts; this machine has metric-compatible stand-ins.
#include <QFont>
#include <QString>

// Maps "Arial" and "MS Sans Serif" to Liberation Sans and the Ming faces
// "新細明體" and "細明體" to AR PL UMing TW, so that fonts keep the names the
// forms give them. Safe to call more than once.
void installFontSubstitutions();

// A font of `family` whose characters are `pixels` high (sizes are pixels,
// never points, so they do not follow the screen's density). The Ming faces
// are drawn without smoothing.
QFont pixelFont(const QString& family, int pixels);
