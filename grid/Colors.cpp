#include "grid/Colors.h"

#include <QGuiApplication>

namespace {

// The system colour indices that have a counterpart in a Qt palette.
bool paletteRoleOf(int index, QPalette::ColorGroup& group, QPalette::ColorRole& role) {
  group = QPalette::Active;
  switch (index) {
    case 0: role = QPalette::Mid; return true;               // scroll bar
    case 1: role = QPalette::Dark; return true;              // desktop
    case 2: case 27: role = QPalette::Highlight; return true;      // active caption
    case 3: case 28: role = QPalette::Mid; return true;            // inactive caption
    case 4: case 30: role = QPalette::Window; return true;         // menu, menu bar
    case 5: role = QPalette::Base; return true;              // window
    case 6: role = QPalette::Shadow; return true;            // window frame
    case 7: role = QPalette::WindowText; return true;        // menu text
    case 8: role = QPalette::Text; return true;              // window text
    case 9: role = QPalette::HighlightedText; return true;   // caption text
    case 10: case 11: role = QPalette::Button; return true;  // borders
    case 12: role = QPalette::Dark; return true;             // application workspace
    case 13: case 29: role = QPalette::Highlight; return true;
    case 14: role = QPalette::HighlightedText; return true;
    case 15: role = QPalette::Button; return true;           // button face
    case 16: role = QPalette::Dark; return true;             // button shadow
    case 17: group = QPalette::Disabled; role = QPalette::Text; return true;  // grey text
    case 18: role = QPalette::ButtonText; return true;
    case 19: group = QPalette::Inactive; role = QPalette::WindowText; return true;
    case 20: role = QPalette::Light; return true;            // button highlight
    case 21: role = QPalette::Shadow; return true;           // dark 3-D shadow
    case 22: role = QPalette::Midlight; return true;         // 3-D light
    case 23: role = QPalette::ToolTipText; return true;
    case 24: role = QPalette::ToolTipBase; return true;
    case 26: role = QPalette::Link; return true;             // hot-tracked item
    default: return false;
  }
}

}  // namespace

QColor resolveColor(TColor color, const QPalette& palette) {
  if (color.isSystemColor()) {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    if (!paletteRoleOf(color.systemIndex(), group, role)) return QColor();
    return palette.color(group, role);
  }
  if ((color.value() & 0xFF000000u) != 0) return QColor();  // clNone and other special values
  const std::uint32_t v = color.value();
  return QColor(int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF));
}

QColor resolveColor(TColor color) { return resolveColor(color, QGuiApplication::palette()); }
