// The settings' colours as the windows show them.
#pragma once

#include <QColor>

#include <cstdint>

namespace vantelo {

/// Turns a settings colour (0x00BBGGRR, or 0xFF000000 + a system colour index)
/// into a colour; system colours come from the application's palette.
QColor settingsColour(std::int32_t value);

/// 0x00BBGGRR <-> 0xRRGGBB: the colour boxes keep the one, the operations the other.
constexpr std::uint32_t swapRedBlue(std::uint32_t c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace vantelo
