#pragma once
// Colour values as the grids and forms store them: $00BBGGRR for a colour
// given by its parts, $80000000 + n for system colour n, which is looked up in
// the window toolkit's palette each time it is resolved, and clNone.
#include <QColor>
#include <QPalette>
#include <cstdint>

class TColor {
 public:
  constexpr TColor() = default;
  constexpr explicit TColor(std::uint32_t value) : value_(value) {}

  static constexpr TColor fromRgb(int red, int green, int blue) {
    return TColor(std::uint32_t(red & 0xFF) | std::uint32_t(green & 0xFF) << 8 |
                  std::uint32_t(blue & 0xFF) << 16);
  }

  constexpr std::uint32_t value() const { return value_; }
  constexpr bool isSystemColor() const { return (value_ & 0xFF000000u) == 0x80000000u; }
  // Index n of a system colour; meaningless for other values.
  constexpr int systemIndex() const { return int(value_ & 0x00FFFFFFu); }
  constexpr bool isNone() const { return value_ == 0x1FFFFFFFu; }

  friend constexpr bool operator==(TColor a, TColor b) { return a.value_ == b.value_; }

 private:
  std::uint32_t value_ = 0;
};

inline constexpr TColor clBlack{0x00000000u};
inline constexpr TColor clNavy{0x00800000u};
inline constexpr TColor clSilver{0x00C0C0C0u};
inline constexpr TColor clWhite{0x00FFFFFFu};
inline constexpr TColor clNone{0x1FFFFFFFu};
inline constexpr TColor clWindow{0x80000005u};
inline constexpr TColor clWindowText{0x80000008u};
inline constexpr TColor clHighlight{0x8000000Du};
inline constexpr TColor clHighlightText{0x8000000Eu};
inline constexpr TColor clBtnFace{0x8000000Fu};
inline constexpr TColor clBtnShadow{0x80000010u};
inline constexpr TColor clGrayText{0x80000011u};
inline constexpr TColor clBtnText{0x80000012u};
inline constexpr TColor clBtnHighlight{0x80000014u};

// The colour to draw with. A system colour is taken from `palette` (the
// application's palette by default); an index the palette has no role for, and
// clNone, resolve to an invalid QColor, which callers treat as "draw nothing".
QColor resolveColor(TColor color, const QPalette& palette);
QColor resolveColor(TColor color);
