// The rounded-corner dialog: which corners to cut, the radius, the border and
// the colours, previewed on the first file with the cut corners transparent.
#pragma once

#include <array>

#include "dialogs/effect_dialog.h"
#include "ops/round_corners.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace vantelo {

class LayerPreview;
class TColourBox;

class TFormBlendRound : public TEffectDialog {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 300;
    enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };

    TFormBlendRound(QWidget* owner, ConversionJob& job);

    /// The parameters the controls show now.
    RoundCornerParams shownParams() const;
    /// Draws the preview from the controls now.
    void refreshPreview();

    LayerPreview* preview() const { return m_preview; }
    QCheckBox* cornerCheck(Corner corner) const { return m_corners[std::size_t(corner)]; }
    QSlider* radiusBar() const { return m_radius; }
    QSlider* borderBar() const { return m_border; }
    QLabel* radiusLabel() const { return m_radiusLabel; }
    QLabel* borderLabel() const { return m_borderLabel; }
    TColourBox* cornerColourBox() const { return m_cornerColour; }
    TColourBox* borderColourBox() const { return m_borderColour; }
    QCheckBox* keep32Check() const { return m_keep32; }

    /// Copies the controls into the job, then closes with OK.
    void accept() override;

protected:
    /// The corners of the controls, on the full-size picture.
    PreviewEffect previewEffect() override;
    /// The view gets the full-size result as the file holds it and shrinks it itself.
    void showPreview(Bitmap picture) override;
    /// The 32-bit box decides, before OK as well.
    bool keeps32Bit() const override;

private:
    LayerPreview* m_preview = nullptr;
    std::array<QCheckBox*, 4> m_corners{};
    QSlider* m_radius = nullptr;
    QSlider* m_border = nullptr;
    QLabel* m_radiusLabel = nullptr;
    QLabel* m_borderLabel = nullptr;
    TColourBox* m_cornerColour = nullptr;
    TColourBox* m_borderColour = nullptr;
    QCheckBox* m_keep32 = nullptr;
};

}  // namespace vantelo
