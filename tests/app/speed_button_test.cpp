// The flat tool-bar button: where it puts picture and caption, how it looks
// enabled, disabled and hovered, and that a disabled one ignores clicks.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "app/Glyphs.h"
#include "app/SpeedButton.h"
#include "app/fonts.h"
#include "grid/Colors.h"

namespace {

// Each case traces one rule: the stack of glyph height, spacing and caption height is centred in
// the client height, and each part is centred across, with halves rounded down. For "connect" the
// stack is 11+10+13=34 of 50, so the glyph sits at y (50-34)/2=8 and x (100-11)/2=44, and the
// caption at y 8+11+10=29. A stack of 5 in 10 starts at 2, so the spare pixel falls below. A stack
// of 20 in 10 starts at -5.
TEST(SpeedButtonLayout, PictureAboveCaptionCentredAsAPair) {
  const struct {
    const char* name;
    QSize client, glyph, text;
    int spacing;
    QRect glyphRect, captionRect;
  } cases[] = {
      {"connect", {100, 50}, {11, 11}, {65, 13}, 10, {44, 8, 11, 11}, {17, 29, 65, 13}},
      {"query", {107, 50}, {16, 16}, {52, 13}, 4, {45, 8, 16, 16}, {27, 28, 52, 13}},
      {"tick", {107, 50}, {18, 18}, {26, 13}, 4, {44, 7, 18, 18}, {40, 29, 26, 13}},
      {"odd remainder goes below", {10, 10}, {2, 2}, {2, 2}, 1, {4, 2, 2, 2}, {4, 5, 2, 2}},
      {"taller than the button", {20, 10}, {10, 10}, {10, 10}, 0, {5, -5, 10, 10}, {5, 5, 10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TSpeedButtonLayout l = speedButtonLayout(c.client, c.glyph, c.text, c.spacing);
    EXPECT_EQ(l.glyph, c.glyphRect);
    EXPECT_EQ(l.caption, c.captionRect);
  }
}

// The button is set up like the "tick" layout case, at 107x50 with spacing 4, so its glyph and
// caption rectangles are known before painting.
class SpeedButtonLook : public ::testing::Test {
 protected:
  void SetUp() override {
    button.setText(QStringLiteral("全選"));
    button.setFont(pixelFont(QStringLiteral("新細明體"), 13));
    button.setCaptionColor(navy);
    button.setSpacing(4);
    button.setGlyph(glyphImage(TGlyph::Tick));
    button.setGeometry(0, 0, 107, 50);
  }

  // The image is filled with magenta before the button paints, so any pixel the paint leaves
  // untouched stays magenta. The opaque-background check relies on this.
  QImage render() {
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    button.paint(painter, button.rect());
    return image;
  }

  // QRect's right and bottom are inclusive, so the loops visit exactly the area's width times
  // height pixels.
  template <typename Pred>
  static int count(const QImage& image, const QRect& area, Pred pred) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += pred(image.pixel(x, y));
    return n;
  }
  static int countColour(const QImage& image, const QRect& area, QColor color) {
    return count(image, area, [&](QRgb p) { return p == color.rgb(); });
  }
  // Navy text is drawn smoothed: its pixels are blends of navy and the face.
  static bool navyInk(QRgb p) { return qBlue(p) > qRed(p) + 30 && qRed(p) == qGreen(p); }

  // The enter and leave events go straight to the button with no real mouse, and the button's hot
  // state follows them.
  void hover(bool in) {
    if (in) {
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QApplication::sendEvent(&button, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(&button, &leave);
    }
  }

  const QColor navy{0, 0, 128};
  const QColor green{0, 128, 0};
  TSpeedButton button;
};

TEST_F(SpeedButtonLook, EnabledShowsTheNavyCaptionAndThePicture) {
  const QImage image = render();
  const TSpeedButtonLayout l = button.layout();
  // The caption area must hold more than 20 smoothed navy pixels, and the next check requires that
  // no navy ink appears anywhere else.
  const int captionPixels = count(image, l.caption, navyInk);
  EXPECT_GT(captionPixels, 20);
  EXPECT_EQ(count(image, image.rect(), navyInk), captionPixels) << "navy outside the caption";
  EXPECT_GT(countColour(image, l.caption, navy), 0);
  EXPECT_GT(countColour(image, l.glyph, green), 20);
  EXPECT_EQ(countColour(image, image.rect(), Qt::magenta), 0) << "the background is opaque";
}

TEST_F(SpeedButtonLook, DisabledShowsTheSecondPictureAndAGreyCaption) {
  button.setEnabled(false);
  const QImage image = render();
  const TSpeedButtonLayout l = button.layout();
  // Every caption pixel that differs from the face colour counts as grey ink, since the disabled
  // caption must show no navy at all.
  const QRgb face = resolveColor(clBtnFace).rgb();
  EXPECT_EQ(count(image, image.rect(), navyInk), 0);
  EXPECT_EQ(countColour(image, image.rect(), green), 0);
  EXPECT_GT(count(image, l.caption, [&](QRgb p) { return p != face; }), 20);
  EXPECT_GT(countColour(image, l.glyph, QColor(128, 128, 128)), 20);
}

// The checks read corner and edge pixels. When hot, the top-left is the highlight and the
// bottom-right the shadow. When pressed, the two swap.
TEST_F(SpeedButtonLook, BorderOnlyWhileTheMouseIsOver) {
  const QRgb face = resolveColor(clBtnFace).rgb();
  const QRgb light = resolveColor(clBtnHighlight).rgb();
  const QRgb dark = resolveColor(clBtnShadow).rgb();
  ASSERT_NE(light, face);
  ASSERT_NE(dark, face);

  // Pixel (106, 49) is the bottom-right corner of the 107x50 button.
  QImage image = render();
  EXPECT_EQ(image.pixel(0, 0), face);
  EXPECT_EQ(image.pixel(106, 49), face);

  // The border is checked in this order: hovered, then pressed, then disabled, and last after the
  // mouse leaves. Each state is undone before the next is tested.
  hover(true);
  EXPECT_TRUE(button.isHot());
  image = render();
  EXPECT_EQ(image.pixel(0, 0), light);
  EXPECT_EQ(image.pixel(50, 0), light);
  EXPECT_EQ(image.pixel(106, 49), dark);
  EXPECT_EQ(image.pixel(106, 20), dark);

  button.setDown(true);
  image = render();
  EXPECT_EQ(image.pixel(0, 0), dark) << "a pressed button is sunken";
  EXPECT_EQ(image.pixel(106, 49), light);
  button.setDown(false);

  button.setEnabled(false);
  image = render();
  EXPECT_EQ(image.pixel(0, 0), face) << "a disabled button shows no border";
  button.setEnabled(true);

  hover(false);
  EXPECT_FALSE(button.isHot());
  image = render();
  EXPECT_EQ(image.pixel(0, 0), face);
}

TEST_F(SpeedButtonLook, ClicksReachOnlyAnEnabledButton) {
  QSignalSpy clicked(&button, &TSpeedButton::clicked);
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(50, 25));
  EXPECT_EQ(clicked.count(), 1);
  // Once the button is disabled, neither the mouse click nor click() may raise the count above
  // one.
  button.setEnabled(false);
  QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(50, 25));
  button.click();
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

}  // namespace
