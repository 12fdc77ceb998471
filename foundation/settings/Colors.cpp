/*
 * Maps the standard colour names to stored 0x00BBGGRR values and turns stored colours into QColor
 * values for drawing, reading system colours from the application palette.
 */
#include "foundation/settings/Colors.h"

#include <QGuiApplication>
#include <QPalette>
#include <array>
#include <utility>

std::optional<TColor> ColorFromName(const std::string& name) {
  static const std::array<std::pair<const char*, TColor>, 16> table = {{
      {"Black", 0x000000},
      {"Maroon", 0x000080},
      {"Green", 0x008000},
      {"Olive", 0x008080},
      {"Navy", 0x800000},
      {"Purple", 0x800080},
      {"Teal", 0x808000},
      {"Gray", 0x808080},
      {"Silver", 0xC0C0C0},
      {"Red", 0x0000FF},
      {"Lime", 0x00FF00},
      {"Yellow", 0x00FFFF},
      {"Blue", 0xFF0000},
      {"Fuchsia", 0xFF00FF},
      {"Aqua", 0xFFFF00},
      {"White", 0xFFFFFF},
  }};
  // Exact, case-sensitive match against the 16 names.
  for (const auto& [n, c] : table)
    if (name == n) return c;
  return std::nullopt;
}

QColor ColorToQColor(TColor color) {
  auto u = static_cast<std::uint32_t>(color);
  // A top byte of 0xFF marks a system colour; any system colour other than the window text colour
  // draws as black.
  if ((u & 0xFF000000u) == 0xFF000000u) {
    // The one system colour the suite stores: the window text colour.
    if (color == clWindowText) return QGuiApplication::palette().color(QPalette::Text);
    return QColor(Qt::black);
  }
  // The low byte is red, so 0x0000FF ("Red") gives (255, 0, 0); bits above the blue byte are
  // dropped.
  return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF), static_cast<int>((u >> 16) & 0xFF));
}
