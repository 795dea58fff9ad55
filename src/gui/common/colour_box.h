// The colour button of the settings and effect dialogs.
#pragma once

#include <QPushButton>

#include <cstdint>

namespace vantelo {

/// A button showing a settings colour (0x00BBGGRR or a system colour); a click
/// (or Space) opens the colour dialog, Enter never does. A colour picked there
/// is stored as 0x00BBGGRR.
class TColourBox : public QPushButton {
    Q_OBJECT

public:
    explicit TColourBox(QWidget* parent = nullptr);
    std::int32_t value() const { return m_value; }
    /// Shows the value; emits nothing.
    void setValue(std::int32_t value);
    /// Sets the value as a pick would (emits changed when it differs).
    void pick(const QColor& colour);

signals:
    void changed(std::int32_t value);

private:
    void choose();
    void updateSwatch();
    std::int32_t m_value = 0;
};

}  // namespace vantelo
