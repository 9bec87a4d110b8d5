// Font stand-ins and the drawn button pictures.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include "app/Glyphs.h"
#include "app/fonts.h"

namespace {

// Each case gives the form's family, the pixel size, the family that QFontInfo must resolve to,
// the width of '0' (0 skips the check), and whether antialiasing is left on. The two Ming names
// are drawn without it.
TEST(Fonts, FormFontNamesResolveToTheStandIns) {
  const struct {
    QString family;
    int pixels;
    QString resolved;
    int digitWidth;  // width of "0"; 0: not checked
    bool smoothed;
  } cases[] = {
      {QStringLiteral("Arial"), 13, QStringLiteral("Liberation Sans"), 7, true},
      {QStringLiteral("MS Sans Serif"), 11, QStringLiteral("Liberation Sans"), 0, true},
      {QStringLiteral("新細明體"), 15, QStringLiteral("AR PL UMing TW"), 0, false},
      {QStringLiteral("細明體"), 13, QStringLiteral("AR PL UMing TW"), 0, false},
  };
  // Called here as well to show that a repeat call adds no second substitute: substitutes() still
  // has exactly one entry.
  installFontSubstitutions();  // a second call changes nothing
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family.toStdString());
    const QFont font = pixelFont(c.family, c.pixels);
    EXPECT_EQ(font.family(), c.family) << "the form's name is kept";
    EXPECT_EQ(font.pixelSize(), c.pixels);
    EXPECT_EQ(QFontInfo(font).family(), c.resolved);
    EXPECT_EQ(QFont::substitutes(c.family).size(), 1);
    EXPECT_EQ(!(font.styleStrategy() & QFont::NoAntialias), c.smoothed);
    if (c.digitWidth) {
      EXPECT_EQ(QFontMetrics(font).horizontalAdvance(QLatin1Char('0')), c.digitWidth);
    }
  }
  EXPECT_EQ(QFontMetrics(pixelFont(QStringLiteral("新細明體"), 15)).height(), 15);
}

// The default font of the boxes: Latin text in the sans-serif stand-in, and
// Chinese in the traditional forms of the Ming stand-in, whatever the
// system's own default and fallback are.
TEST(Fonts, ApplicationFontDrawsLatinAndTraditionalChineseInTheStandIns) {
  const QFont saved = QGuiApplication::font();
  installApplicationFont();
  const QFont font = QGuiApplication::font();
  // The default size, as the pixels it has at 96 dpi whatever the screen's.
  ASSERT_GT(saved.pointSizeF(), 0);
  // For example, a 9 pt default gives qRound(9 * 96 / 72) = 12 pixels.
  EXPECT_EQ(font.pixelSize(), qRound(saved.pointSizeF() * 96 / 72));
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
  const struct {
    QString text;
    QString family;
  } cases[] = {
      {QStringLiteral("Login failed"), QStringLiteral("Liberation Sans")},
      {QStringLiteral("資料維護"), QStringLiteral("AR PL UMing TW")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Laying out a single line gives glyph runs. Each run's raw font shows which family actually
    // drew the text, fallback included.
    QTextLayout layout(c.text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    for (const QGlyphRun& run : runs) EXPECT_EQ(run.rawFont().familyName(), c.family);
  }
  // Puts the saved application font back for the tests that follow.
  QGuiApplication::setFont(saved);
}

// Collects the distinct colours of every pixel that is not fully transparent. Alpha is forced to
// 255, so a partly transparent pixel counts as its opaque colour.
QSet<QRgb> opaqueColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) colours.insert(image.pixel(x, y) | 0xFF000000u);
  return colours;
}

TEST(Glyphs, SizesColoursAndTransparentBackground) {
  const struct {
    const char* name;
    TGlyph glyph;
    int size;
    QSet<QRgb> colours;
  } cases[] = {
      {"connect", TGlyph::Connect, 11, {qRgb(0, 0, 0)}},
      {"disconnect", TGlyph::Disconnect, 11, {qRgb(0, 0, 0)}},
      {"query", TGlyph::Query, 16, {qRgb(255, 0, 0), qRgb(0, 0, 255)}},
      {"delete", TGlyph::Delete, 16, {qRgb(255, 0, 0), qRgb(0, 0, 255)}},
      {"tick", TGlyph::Tick, 18, {qRgb(0, 128, 0)}},
      {"cross", TGlyph::Cross, 18, {qRgb(255, 0, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = glyphImage(c.glyph);
    EXPECT_EQ(image.size(), QSize(c.size, c.size));
    // The bottom-left pixel must be transparent.
    EXPECT_EQ(qAlpha(image.pixel(0, c.size - 1)), 0) << "bottom-left pixel is background";
    EXPECT_EQ(opaqueColours(image), c.colours);

    const QImage disabled = disabledGlyphImage(image);
    EXPECT_EQ(disabled.size(), image.size());
    // The disabled form uses only grey and white. The loop below checks that every opaque pixel of
    // the original turned grey, so any white pixel lies only where the original was transparent.
    EXPECT_EQ(opaqueColours(disabled), (QSet<QRgb>{qRgb(128, 128, 128), qRgb(255, 255, 255)}));
    // Every pixel of the picture is grey in the disabled form.
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x)
        if (qAlpha(image.pixel(x, y))) {
          ASSERT_EQ(disabled.pixel(x, y), qRgb(128, 128, 128));
        }
  }
}

TEST(Glyphs, TheConnectTrianglePointsRight) {
  const QImage image = glyphImage(TGlyph::Connect);
  QList<int> rowWidths;
  for (int y = 0; y < image.height(); ++y) {
    int width = 0;
    for (int x = 0; x < image.width(); ++x) width += qAlpha(image.pixel(x, y)) != 0;
    if (width) rowWidths << width;
  }
  // Counting the opaque pixels per row, with empty rows skipped, gives a shape seven rows tall
  // whose widest row, four pixels, is in the middle.
  EXPECT_EQ(rowWidths, (QList<int>{1, 2, 3, 4, 3, 2, 1}));
}

}  // namespace
