#pragma once
// A flat tool-bar button: picture above caption, a border only while the mouse
// is over it (sunken while pressed), a second picture and a greyed caption
// while disabled. It never takes the keyboard focus. Its shortcut clicks it at
// once (a toolkit button clicks 100 ms later, from a timer, so that the press
// shows: a second key in between would run its command first). A screen
// reader's press clicks it only while a click could: the button on and shown,
// no command running, no modal window over it.
#include <QAbstractButton>
#include <QImage>
#include <QRect>

// Where a button of client size `client` puts a picture of size `glyph` and a
// caption of size `text` with `spacing` pixels between them: the picture above
// the caption, both centred across, the pair centred top to bottom.
struct TSpeedButtonLayout {
  QRect glyph;
  QRect caption;
};
TSpeedButtonLayout speedButtonLayout(QSize client, QSize glyph, QSize text, int spacing);

class TSpeedButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TSpeedButton(QWidget* parent = nullptr);

  // The picture, and the one drawn while disabled; without a second picture
  // the greyed form of the first is used.
  void setGlyph(const QImage& normal, const QImage& disabled = QImage());
  const QImage& glyph() const { return glyph_; }
  const QImage& disabledGlyph() const { return disabledGlyph_; }

  int Spacing() const { return spacing_; }
  void setSpacing(int pixels);
  QColor captionColor() const { return captionColor_; }
  void setCaptionColor(const QColor& color);

  // True while the mouse is over the button.
  bool isHot() const { return hot_; }

  // The picture and caption rectangles in widget coordinates.
  TSpeedButtonLayout layout() const;
  void paint(QPainter& painter, const QRect& dirty) const;

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QImage glyph_;
  QImage disabledGlyph_;
  int spacing_ = 4;
  QColor captionColor_;
  bool hot_ = false;
};
