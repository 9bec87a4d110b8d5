#pragma once
// The pictures of the tool-bar buttons and of the notice box's OK button, drawn
// here rather than loaded. Each has a transparent background.
#include <QImage>

enum class TGlyph {
  Connect,     // 11 x 11: black triangle pointing right
  Disconnect,  // 11 x 11: black square
  Query,       // 16 x 16: red question mark beside a blue brace
  Delete,      // 16 x 16: blue arrow pointing left over a red bar
  Tick,        // 18 x 18: green tick
  Cross,       // 18 x 18: red cross
};

QImage glyphImage(TGlyph glyph);

// The greyed form of a picture, shown while its button is disabled: every
// opaque pixel becomes grey, with a white copy one pixel down and to the right.
QImage disabledGlyphImage(const QImage& normal);
