// The resize dialog: percent or pixel size, ratio, kernel, blank colour, and
// the size the first file will get.
#pragma once

#include <functional>
#include <optional>

#include "dialogs/effect_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QSlider;

namespace vantelo {

class SpinEdit;
class TrackEdit;

class TResizedlg1 : public TEffectDialog {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 300;
    static constexpr int kWidth = 313;
    static constexpr int kHeight = 413;

    TResizedlg1(QWidget* owner, ConversionJob& job);

    QRadioButton* percentRadio() const { return m_percentRadio; }
    QRadioButton* pixelRadio() const { return m_pixelRadio; }
    QSlider* percentBar() const { return m_percentBar; }
    SpinEdit* percentEdit() const { return m_percentEdit; }
    SpinEdit* widthEdit() const { return m_widthEdit; }
    SpinEdit* heightEdit() const { return m_heightEdit; }
    QCheckBox* ratioCheck() const { return m_ratio; }
    QComboBox* resamplerList() const { return m_resampler; }
    QComboBox* colourBox() const { return m_colour; }
    QCheckBox* gifBackgroundCheck() const { return m_gifBackground; }
    QCheckBox* gifTransparentCheck() const { return m_gifTransparent; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* sizeLabel() const { return m_size; }

    /// The text of the size label for the first file's w0 x h0 and the
    /// parameters (the picture inside the blank bars).
    static QString sizeText(int w0, int h0, const ResizeParams& params);

    /// Picks a blank colour (0xRRGGBB); tests replace the colour dialog.
    std::function<std::optional<QColor>(QColor start)> colourChooser;

protected:
    void refreshTimerFired() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeSizeGroup();
    void wireSizeEdit(SpinEdit* edit, int ResizeParams::*field);
    void colourChosen(int index);
    void updateSizeLabel();

    QRadioButton* m_percentRadio = nullptr;
    QRadioButton* m_pixelRadio = nullptr;
    QSlider* m_percentBar = nullptr;
    SpinEdit* m_percentEdit = nullptr;
    TrackEdit* m_percent = nullptr;
    SpinEdit* m_widthEdit = nullptr;
    SpinEdit* m_heightEdit = nullptr;
    QCheckBox* m_ratio = nullptr;
    QComboBox* m_resampler = nullptr;
    QComboBox* m_colour = nullptr;
    QCheckBox* m_gifBackground = nullptr;
    QCheckBox* m_gifTransparent = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_size = nullptr;
    bool m_firstKnown = false;
    int m_w0 = 0;
    int m_h0 = 0;
};

}  // namespace vantelo
