#pragma once
// The forms name Windows fonts; this machine has metric-compatible stand-ins.
#include <QFont>
#include <QString>

// Maps "Arial" and "MS Sans Serif" to Liberation Sans and the Ming faces
// "新細明體" and "細明體" to AR PL UMing TW, so that fonts keep the names the
// forms give them. Safe to call more than once.
void installFontSubstitutions();

// Makes the application's default font (message boxes, captions) draw Latin
// text in Liberation Sans and Chinese in AR PL UMing TW, whatever the system
// offers as its default: a system without a default sans-serif font would draw
// Latin text in a monospace face, and under a zh_TW locale a system fallback
// may take simplified-Chinese glyph forms. Keeps the default size.
void installApplicationFont();

// A font of `family` whose characters are `pixels` high (sizes are pixels,
// never points, so they do not follow the screen's density). The Ming faces
// are drawn without smoothing.
QFont pixelFont(const QString& family, int pixels);
