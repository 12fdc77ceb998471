#pragma once

// Colours as the settings store keeps them: a 32-bit integer, 0x00BBGGRR
// for a plain colour, or 0xFF0000nn for system colour nn (taken from the
// running desktop's palette when drawn).

#include <QColor>
#include <cstdint>
#include <optional>
#include <string>

using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);

// The colour of a standard colour name without its "cl" prefix ("Aqua",
// "Black", ... "Yellow"); nothing for other names.
std::optional<TColor> ColorFromName(const std::string& name);

// The colour to draw: plain colours as they are, system colours from the
// application's palette (black when unknown).
QColor ColorToQColor(TColor color);
