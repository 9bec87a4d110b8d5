/*
 * Draws the flat tool-bar button itself: the face colour, a raised or sunken one-pixel border, the
 * picture and the caption, all placed by speedButtonLayout(). It handles its own shortcut event,
 * so the click happens at once. An accessibility factory, installed once when the first button is
 * constructed, exposes each button as a push button. That interface only honours a press while
 * TInputBlock is inactive, the button is enabled and shown, and no other modal window is up.
 */
#include "app/SpeedButton.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEnterEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcutEvent>

#include "app/CommandGate.h"
#include "app/Glyphs.h"
#include "grid/Colors.h"

namespace {

// The button as assistive technology sees it: a push button named by its
// caption, described by its tooltip, with one action, press, bound to its key.
class TSpeedButtonAccessible : public QAccessibleWidget {
 public:
  // widget() is the TSpeedButton given here for the interface's whole life.
  explicit TSpeedButtonAccessible(TSpeedButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    // An explicit accessible name wins; otherwise the caption is used.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    // Pressed follows isDown(), so a reader hears the button held down under the mouse.
    st.pressed = button()->isDown();
    return st;
  }
  QStringList actionNames() const override {
    QStringList names;
    // Press is offered only while enabled and comes before the base actions.
    if (button()->isEnabled()) names << pressAction();
    return names + QAccessibleWidget::actionNames();
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    // A binding is reported only when a shortcut is set.
    if (name == pressAction() && !button()->shortcut().isEmpty()) return {button()->shortcut().toString()};
    return QAccessibleWidget::keyBindingsForAction(name);
  }
  void doAction(const QString& name) override {
    if (name != pressAction()) {
      QAccessibleWidget::doAction(name);
      return;
    }
    TSpeedButton* b = button();
    // TInputBlock is active during the platform event pump's waits, when a click would run inside
    // another command.
    if (TInputBlock::active() || !b->isEnabled() || !b->isVisible()) return;
    // A modal window other than the button's own blocks the press.
    if (const QWidget* modal = QApplication::activeModalWidget(); modal && modal != b->window()) return;
    // The click comes when the event loop next runs, so that the screen
    // reader has its answer before the command opens a modal window; the
    // command runner looks at the button and at running commands again then.
    QMetaObject::invokeMethod(
        b, [b = QPointer<TSpeedButton>(b)] { if (b) b->click(); }, Qt::QueuedConnection);
  }

 private:
  TSpeedButton* button() const { return static_cast<TSpeedButton*>(widget()); }
};

// Returning null for other objects lets Qt try its other factories.
QAccessibleInterface* speedButtonFactory(const QString&, QObject* object) {
  auto* button = qobject_cast<TSpeedButton*>(object);
  return button ? new TSpeedButtonAccessible(button) : nullptr;
}

void installSpeedButtonAccessibility() {
  // Every constructor calls this, and the flag keeps the factory to one installation.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(speedButtonFactory);
}

}  // namespace

// Example: client 60 x 40, glyph 16 x 16, text 30 x 13, spacing 4 give total 33 and top 3. The
// glyph goes at (22, 3) and the caption at (15, 23). Content taller than the client gives a
// negative top.
TSpeedButtonLayout speedButtonLayout(QSize client, QSize glyph, QSize text, int spacing) {
  const int total = glyph.height() + spacing + text.height();
  const int top = (client.height() - total) / 2;
  TSpeedButtonLayout l;
  l.glyph = QRect(QPoint((client.width() - glyph.width()) / 2, top), glyph);
  l.caption = QRect(QPoint((client.width() - text.width()) / 2, top + glyph.height() + spacing), text);
  return l;
}

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
  installSpeedButtonAccessibility();
  setFocusPolicy(Qt::NoFocus);
  // The colour is taken once, so a later palette change does not reach it.
  captionColor_ = palette().color(QPalette::ButtonText);
}

void TSpeedButton::setGlyph(const QImage& normal, const QImage& disabled) {
  glyph_ = normal;
  // A null disabled image is derived from the normal one.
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
  // Only the dirty area is refilled, with the face colour resolved against the palette.
  painter.fillRect(dirty, resolveColor(clBtnFace, palette()));

  const bool down = isEnabled() && isDown();
  // The border shows only on an enabled button under the mouse or held down. Its light and dark
  // edges swap when down.
  if (isEnabled() && (hot_ || down)) {
    const QColor light = resolveColor(clBtnHighlight, palette());
    const QColor dark = resolveColor(clBtnShadow, palette());
    const QColor topLeft = down ? dark : light;
    const QColor bottomRight = down ? light : dark;
    // The top and left lines stop one pixel short, so the bottom and right lines own the corners.
    painter.fillRect(r.left(), r.top(), r.width() - 1, 1, topLeft);
    painter.fillRect(r.left(), r.top(), 1, r.height() - 1, topLeft);
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
    painter.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
  }

  // A pressed button shows its content one pixel down and to the right.
  const QPoint shift = down ? QPoint(1, 1) : QPoint(0, 0);
  const TSpeedButtonLayout l = layout();
  // With no normal picture both images are null, and nothing is drawn.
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
  // Four pixels of margin on each side around the wider of picture and caption.
  return QSize(qMax(glyph_.width(), metrics.horizontalAdvance(text())) + 8,
               glyph_.height() + spacing_ + metrics.height() + 8);
}

bool TSpeedButton::event(QEvent* event) {
  if (event->type() == QEvent::Shortcut) {
    const auto* shortcutEvent = static_cast<QShortcutEvent*>(event);
    // Only an unambiguous match of the button's own key is taken here. Other shortcut events go to
    // the base class.
    if (!shortcutEvent->isAmbiguous() && shortcutEvent->key() == shortcut()) {
      click();
      return true;
    }
  }
  return QAbstractButton::event(event);
}

void TSpeedButton::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  paint(painter, event->rect());
}

void TSpeedButton::enterEvent(QEnterEvent* event) {
  // The hot flag drives the border in paint(), so the button repaints on entry and exit.
  hot_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TSpeedButton::leaveEvent(QEvent* event) {
  hot_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}
