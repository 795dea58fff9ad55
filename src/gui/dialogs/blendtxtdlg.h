// The text overlay dialog: one line of outlined text laid over the first
// file as a draggable layer, with its look, blend mode, alpha and position.
#pragma once

#include "dialogs/layer_preview.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLineEdit;
class QSpinBox;

namespace vantelo {

class TColourBox;

class TBlendtxtdialog : public TOverlayDialog {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 500;
    /// The colour boxes, in their order on the dialog.
    enum Colour { TextColour, BackColour, OutlineColour, ShadowColour };

    TBlendtxtdialog(QWidget* owner, ConversionJob& job);

    /// Renders the text again and lays it over the first file.
    void refreshLayers();
    /// The rendered overlay's size W x H.
    QSize overlaySize() const { return m_overlaySize; }

    QLineEdit* textEdit() const { return m_text; }
    QFontComboBox* fontList() const { return m_font; }
    QSpinBox* sizeEdit() const { return m_size; }
    TColourBox* colourBox(Colour which) const { return m_colours[which]; }
    QCheckBox* boldCheck() const { return m_bold; }
    QCheckBox* italicCheck() const { return m_italic; }
    QCheckBox* shadowCheck() const { return m_shadow; }
    QComboBox* presetList() const { return m_preset; }
    QDoubleSpinBox* outlineEdit() const { return m_outline; }

protected:
    void refreshTimerFired() override;

private:
    void presetChanged(int index);

    QLineEdit* m_text = nullptr;
    QFontComboBox* m_font = nullptr;
    QSpinBox* m_size = nullptr;
    TColourBox* m_colours[4] = {};
    QCheckBox* m_bold = nullptr;
    QCheckBox* m_italic = nullptr;
    QCheckBox* m_shadow = nullptr;
    QComboBox* m_preset = nullptr;
    QDoubleSpinBox* m_outline = nullptr;
    QSize m_overlaySize;
};

}  // namespace vantelo
