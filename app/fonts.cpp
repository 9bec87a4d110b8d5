#include "app/fonts.h"

#include <QGuiApplication>
#include <QStringList>
#include <QStringView>

void installFontSubstitutions() {
  const QString sans = QStringLiteral("Liberation Sans");
  const QString ming = QStringLiteral("AR PL UMing TW");
  const struct {
    QString from;
    QString to;
  } map[] = {
      {QStringLiteral("Arial"), sans},
      {QStringLiteral("MS Sans Serif"), sans},
      {QStringLiteral("新細明體"), ming},
      {QStringLiteral("細明體"), ming},
  };
  for (const auto& m : map) {
    // Replace rather than append, so a second call leaves one substitute.
    QFont::removeSubstitutions(m.from);
    QFont::insertSubstitution(m.from, m.to);
  }
}

void installApplicationFont() {
  QFont font = QGuiApplication::font();
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("AR PL UMing TW")});
  // In pixels like every other font of the program, so that the boxes are
  // scaled with the windows and not once more by the desktop's resolution.
  if (font.pixelSize() <= 0) font.setPixelSize(qRound(font.pointSizeF() * 96.0 / 72.0));
  QGuiApplication::setFont(font);
}

QFont pixelFont(const QString& family, int pixels) {
  QFont font(family);
  font.setPixelSize(pixels);
  // The Ming faces are drawn unsmoothed: at these sizes the stand-in then uses
  // its bitmap strikes, crisp one-pixel strokes as on the store's machines,
  // where smoothing would wash the thin strokes out to grey.
  if (family == QStringLiteral("新細明體") || family == QStringLiteral("細明體"))
    font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

bool isFigureText(const QString& text) {
  if (text.isEmpty()) return false;
  bool digit = false;
  for (const QChar c : text) {
    if (c.isDigit() && c.unicode() < 0x80) {
      digit = true;
    } else if (!QStringView(u".,-+/:% ").contains(c)) {
      return false;
    }
  }
  return digit;
}

QFont figureFont(const QFont& font) {
  const QStringList families = font.families();
  const QString first = families.isEmpty() ? font.family() : families.first();
  const bool ming = first == QStringLiteral("新細明體") || first == QStringLiteral("細明體") ||
                    first == QStringLiteral("AR PL UMing TW");
  if (!ming) return font;
  QFont latin(QStringLiteral("Liberation Sans"));
  if (font.pixelSize() > 0) {
    latin.setPixelSize(font.pixelSize());
  } else {
    latin.setPointSizeF(font.pointSizeF());
  }
  latin.setBold(font.bold());
  latin.setItalic(font.italic());
  return latin;
}
