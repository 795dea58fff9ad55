// The settings' colours as the windows show them.
#include "common/colours.h"

#include <QGuiApplication>
#include <QPalette>

namespace vantelo {

QColor settingsColour(std::int32_t value)
{
    const auto v = std::uint32_t(value);
    if ((v & 0xFF000000u) == 0xFF000000u) {
        const QPalette palette = QGuiApplication::palette();
        switch (v & 0xFFu) {
        case 13:  // highlight
            return palette.color(QPalette::Highlight);
        case 14:  // highlighted text
            return palette.color(QPalette::HighlightedText);
        case 15:  // button face
            return palette.color(QPalette::Button);
        case 16:  // button shadow
            return palette.color(QPalette::Dark);
        case 5:  // window
            return palette.color(QPalette::Base);
        case 8:  // window text
            return palette.color(QPalette::Text);
        default:
            return palette.color(QPalette::Window);
        }
    }
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

}  // namespace vantelo
