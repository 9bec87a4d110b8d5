/*
 * Builds the application's small icons from text pictures, one character per pixel, and derives a
 * disabled look from any icon. glyphImage picks the picture for a glyph, and fromRows paints it
 * into a transparent ARGB image. disabledGlyphImage recolours a finished image without knowing
 * which glyph it came from.
 */
#include "app/Glyphs.h"

#include <QColor>
#include <QPainter>
#include <initializer_list>

namespace {

// One letter per pixel: '.' transparent, K black, R red, B blue, G green.
QImage fromRows(std::initializer_list<const char*> rows) {
  const int height = int(rows.size());
  // The first row sets the width: shorter rows stop at their own end, and longer rows are cut to
  // that width.
  const int width = int(qstrlen(*rows.begin()));
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  int y = 0;
  for (const char* row : rows) {
    for (int x = 0; x < width && row[x]; ++x) {
      QColor color;
      switch (row[x]) {
        case 'K': color = QColor(0, 0, 0); break;
        case 'R': color = QColor(255, 0, 0); break;
        case 'B': color = QColor(0, 0, 255); break;
        case 'G': color = QColor(0, 128, 0); break;
        // '.' and any letter not listed above stay transparent.
        default: continue;
      }
      painter.fillRect(x, y, 1, 1, color);
    }
    ++y;
  }
  return image;
}

}  // namespace

QImage glyphImage(TGlyph glyph) {
  // Connect and Disconnect are 11 by 11 pixels, Query and Delete are 16 by 16, and Tick and Cross
  // are 18 by 18.
  switch (glyph) {
    case TGlyph::Connect:
      return fromRows({
          "...........",
          "...........",
          "...K.......",
          "...KK......",
          "...KKK.....",
          "...KKKK....",
          "...KKK.....",
          "...KK......",
          "...K.......",
          "...........",
          "...........",
      });
    case TGlyph::Disconnect:
      return fromRows({
          "...........",
          "...........",
          "..KKKKKKK..",
          "..KKKKKKK..",
          "..KKKKKKK..",
          "..KKKKKKK..",
          "..KKKKKKK..",
          "..KKKKKKK..",
          "..KKKKKKK..",
          "...........",
          "...........",
      });
    case TGlyph::Query:
      return fromRows({
          "................",
          "..BB....RRRRR...",
          ".B.....RR...RR..",
          ".B.....RR...RR..",
          ".B..........RR..",
          ".B.........RR...",
          ".B........RR....",
          "B.........RR....",
          ".B.......RR.....",
          ".B.......RR.....",
          ".B..............",
          ".B.......RR.....",
          ".B.......RR.....",
          "..BB............",
          "................",
          "................",
      });
    case TGlyph::Delete:
      return fromRows({
          "................",
          "................",
          ".....B..........",
          "....BB..........",
          "...BBBBBBBBBBB..",
          "..BBBBBBBBBBBB..",
          "...BBBBBBBBBBB..",
          "....BB..........",
          ".....B..........",
          "................",
          "................",
          "..RRRRRRRRRRRR..",
          "..RRRRRRRRRRRR..",
          "..RRRRRRRRRRRR..",
          "................",
          "................",
      });
    case TGlyph::Tick:
      return fromRows({
          "..................",
          "..................",
          "..................",
          "..............GG..",
          ".............GGG..",
          "............GGG...",
          "...........GGG....",
          "..GG......GGG.....",
          "..GGG....GGG......",
          "...GGG..GGG.......",
          "....GGGGGG........",
          ".....GGGG.........",
          "......GG..........",
          "..................",
          "..................",
          "..................",
          "..................",
          "..................",
      });
    case TGlyph::Cross:
      return fromRows({
          "..................",
          "..................",
          "...RR........RR...",
          "...RRR......RRR...",
          "....RRR....RRR....",
          ".....RRR..RRR.....",
          "......RRRRRR......",
          ".......RRRR.......",
          ".......RRRR.......",
          "......RRRRRR......",
          ".....RRR..RRR.....",
          "....RRR....RRR....",
          "...RRR......RRR...",
          "...RR........RR...",
          "..................",
          "..................",
          "..................",
          "..................",
      });
  }
  // A value outside the listed enumerators gives a null image.
  return QImage();
}

QImage disabledGlyphImage(const QImage& normal) {
  // Converting first means alpha is read the same way whatever format the caller's image has.
  const QImage source = normal.convertToFormat(QImage::Format_ARGB32);
  QImage result(source.size(), QImage::Format_ARGB32);
  result.fill(Qt::transparent);
  // Any non-zero alpha counts as opaque, so half-transparent pixels become fully gray.
  auto opaque = [&](int x, int y) { return qAlpha(source.pixel(x, y)) != 0; };
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x) {
      // Each opaque pixel becomes opaque gray. A transparent pixel whose upper-left neighbour is
      // opaque becomes white: an opaque pixel at (3,2) puts white at (4,3) unless (4,3) is itself
      // opaque. All colours are lost; the shape is kept, with a white copy shifted one pixel down
      // and right wherever the shape does not cover it.
      if (opaque(x, y))
        result.setPixel(x, y, qRgb(128, 128, 128));
      else if (x > 0 && y > 0 && opaque(x - 1, y - 1))
        result.setPixel(x, y, qRgb(255, 255, 255));
    }
  return result;
}
