// The matrix filter dialog: a preset or a typed 3 x 3 kernel with its divisor
// and bias, previewed on the first file.
#pragma once

#include <array>

#include "dialogs/effect_dialog.h"

class QComboBox;
class QGroupBox;
class QLineEdit;

namespace vantelo {

class TMTXFilterDlg : public TEffectDialog {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 500;
    /// The filter dialog offers the formats up to TGA.
    static constexpr int kFormatEntries = 7;

    TMTXFilterDlg(QWidget* owner, ConversionJob& job);

    QComboBox* presetList() const { return m_preset; }
    QGroupBox* matrixGroup() const { return m_matrix; }
    /// Edits 0..8 are the kernel row by row, 9 the divisor.
    QLineEdit* valueEdit(int index) const { return m_values[std::size_t(index)]; }
    QLineEdit* biasEdit() const { return m_bias; }
    /// The first file at full size, as the filter sees it.
    const Bitmap& sourcePicture() const { return previewSource(); }

protected:
    /// The filter of the values shown, on the full-size picture.
    PreviewEffect previewEffect() override;

private:
    void presetChanged(int index);
    void showValues();
    void valuesEdited();

    QComboBox* m_preset = nullptr;
    QGroupBox* m_matrix = nullptr;
    std::array<QLineEdit*, 10> m_values{};
    QLineEdit* m_bias = nullptr;
};

}  // namespace vantelo
