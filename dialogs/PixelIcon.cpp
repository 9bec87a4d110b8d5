/*
 * Builds icons from small pixel pictures by adding copies enlarged by whole factors, so that each
 * screen scale gets crisp pixels.
 */
#include "dialogs/PixelIcon.h"

namespace {

void addScaled(QIcon& icon, const QPixmap& picture, QIcon::Mode mode) {
  const QImage image = picture.toImage();
  for (int factor = 1; factor <= 4; ++factor) {
    QPixmap scaled = QPixmap::fromImage(image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    // A ratio equal to the factor keeps the logical size: a 16-pixel picture at factor 3 is 48
    // pixels but still 16 logical.
    scaled.setDevicePixelRatio(factor);
    icon.addPixmap(scaled, mode);
  }
}

}  // namespace

QIcon pixelIcon(const QPixmap& normal, const QPixmap& disabled) {
  QIcon icon;
  addScaled(icon, normal, QIcon::Normal);
  if (!disabled.isNull()) addScaled(icon, disabled, QIcon::Disabled);
  return icon;
}
