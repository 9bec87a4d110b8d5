#pragma once
// Button pictures are drawn pixel by pixel. On a screen scaled by a whole
// factor every pixel of a picture must become a square of screen pixels, as
// every other pixel of the window does, not a smoothed blur.
#include <QIcon>
#include <QImage>
#include <QPixmap>

// An icon of `normal` (and `disabled`, when given) that shows each picture
// pixel as a sharp square at scale factors 1 to 4.
QIcon pixelIcon(const QPixmap& normal, const QPixmap& disabled = QPixmap());
