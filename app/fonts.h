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
// may take simplified-Chinese glyph forms. Keeps the default size, as the
// pixels it has at 96 dpi.
void installApplicationFont();

// A font of `family` whose characters are `pixels` high (sizes are pixels,
// never points, so they do not follow the screen's density). The Ming faces
// are drawn without smoothing.
QFont pixelFont(const QString& family, int pixels);

// Whether `text` is a figure: digits with their signs and separators only
// (amounts, quantities, dates and times), nothing else.
bool isFigureText(const QString& text);

// The font figures are drawn in where `font` is used for text: the Latin
// stand-in of the same pixel size when a Ming face comes first in `font`,
// whose full-width separators would read "298. 5", else `font` itself.
QFont figureFont(const QFont& font);
