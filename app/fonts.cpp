#include "app/fonts.h"

#include <QGuiApplication>
#include <QStringList>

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
