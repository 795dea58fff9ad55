// The colour button of the settings and effect dialogs.
#include "common/colour_box.h"

#include <QColorDialog>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "common/colours.h"

namespace vantelo {

TColourBox::TColourBox(QWidget* parent) : QPushButton(parent)
{
    setMinimumHeight(20);
    // Enter in a dialog presses its OK even with the box focused; a click or
    // Space opens the colour dialog.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &TColourBox::choose);
    updateSwatch();
}

void TColourBox::setValue(std::int32_t value)
{
    m_value = value;
    updateSwatch();
}

void TColourBox::pick(const QColor& colour)
{
    if (!colour.isValid())
        return;
    // Stored as 0x00BBGGRR, as the INI file keeps colours.
    const auto value = std::int32_t(std::uint32_t(colour.red()) | (std::uint32_t(colour.green()) << 8) |
                                    (std::uint32_t(colour.blue()) << 16));
    if (value == m_value)
        return;
    setValue(value);
    emit changed(value);
}

void TColourBox::choose()
{
    pick(QColorDialog::getColor(settingsColour(m_value), this));
}

void TColourBox::updateSwatch()
{
    const QColor colour = settingsColour(m_value);
    QPixmap swatch(28, 12);
    swatch.fill(colour);
    {
        QPainter painter(&swatch);
        painter.setPen(Qt::black);
        painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    }
    setIcon(QIcon(swatch));
    setIconSize(swatch.size());
    setText(colour.name(QColor::HexRgb).toUpper());
}

}  // namespace vantelo
