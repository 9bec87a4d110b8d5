#include "app/SpeedButton.h"

#include <QEnterEvent>
#include <QPaintEvent>
#include <QPainter>

#include "app/Glyphs.h"
#include "grid/Colors.h"

TSpeedButtonLayout speedButtonLayout(QSize client, QSize glyph, QSize text, int spacing) {
  const int total = glyph.height() + spacing + text.height();
  const int top = (client.height() - total) / 2;
  TSpeedButtonLayout l;
  l.glyph = QRect(QPoint((client.width() - glyph.width()) / 2, top), glyph);
  l.caption = QRect(QPoint((client.width() - text.width()) / 2, top + glyph.height() + spacing), text);
  return l;
}

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  captionColor_ = palette().color(QPalette::ButtonText);
}

void TSpeedButton::setGlyph(const QImage& normal, const QImage& disabled) {
  glyph_ = normal;
  disabledGlyph_ = disabled.isNull() ? disabledGlyphImage(normal) : disabled;
  update();
}

void TSpeedButton::setSpacing(int pixels) {
  spacing_ = pixels;
  update();
}

void TSpeedButton::setCaptionColor(const QColor& color) {
  captionColor_ = color;
  update();
}

TSpeedButtonLayout TSpeedButton::layout() const {
  const QFontMetrics metrics(font());
  const QSize textSize(metrics.horizontalAdvance(text()), metrics.height());
  return speedButtonLayout(size(), glyph_.size(), textSize, spacing_);
}

void TSpeedButton::paint(QPainter& painter, const QRect& dirty) const {
  const QRect r = rect();
  painter.fillRect(dirty, resolveColor(clBtnFace, palette()));

  const bool down = isEnabled() && isDown();
  if (isEnabled() && (hot_ || down)) {
    const QColor light = resolveColor(clBtnHighlight, palette());
    const QColor dark = resolveColor(clBtnShadow, palette());
    const QColor topLeft = down ? dark : light;
    const QColor bottomRight = down ? light : dark;
    painter.fillRect(r.left(), r.top(), r.width() - 1, 1, topLeft);
    painter.fillRect(r.left(), r.top(), 1, r.height() - 1, topLeft);
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
    painter.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
  }

  // A pressed button shows its content one pixel down and to the right.
  const QPoint shift = down ? QPoint(1, 1) : QPoint(0, 0);
  const TSpeedButtonLayout l = layout();
  const QImage& picture = isEnabled() ? glyph_ : disabledGlyph_;
  if (!picture.isNull()) painter.drawImage(l.glyph.topLeft() + shift, picture);

  painter.setFont(font());
  const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine;
  if (isEnabled()) {
    painter.setPen(captionColor_);
    painter.drawText(l.caption.translated(shift), flags, text());
  } else {
    painter.setPen(resolveColor(clBtnHighlight, palette()));
    painter.drawText(l.caption.translated(1, 1), flags, text());
    painter.setPen(resolveColor(clBtnShadow, palette()));
    painter.drawText(l.caption, flags, text());
  }
}

QSize TSpeedButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(qMax(glyph_.width(), metrics.horizontalAdvance(text())) + 8,
               glyph_.height() + spacing_ + metrics.height() + 8);
}

void TSpeedButton::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  paint(painter, event->rect());
}

void TSpeedButton::enterEvent(QEnterEvent* event) {
  hot_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TSpeedButton::leaveEvent(QEvent* event) {
  hot_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}
