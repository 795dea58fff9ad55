// The settings dialog: edits a copy of the settings record, writes the INI
// file on "설정" and leaves everything as it was on "취소".
#pragma once

#include <QAbstractSpinBox>
#include <QDialog>
#include <QPushButton>

#include <cstdint>
#include <filesystem>

#include "common/colour_box.h"
#include "settings/settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace vantelo {

/// The GIF code as the dialog shows it: a dither above Burkes becomes
/// Floyd-Steinberg (reduction kept), then a reduction outside 1..9 becomes
/// Windows 256 colours (dither kept). 7 becomes 513.
int repairedGifCode(int code);

/// The JPEG quality edit beside its track bar. Any text may be typed; Enter
/// parses it (no number: the track bar's position), clamps it to 1..100 and
/// moves the track bar there; Esc shows the track bar's position again; both
/// select the text and are consumed. Leaving the edit or an arrow click parses
/// the text the same way without the clamp (the track bar keeps its range).
class TQualityEdit : public QAbstractSpinBox {
    Q_OBJECT

public:
    TQualityEdit(QSlider* bar, QWidget* parent = nullptr);
    /// The number of a text, or the track bar's position when it is none.
    int parsed() const;
    /// Shows a number as the edit's text.
    void showNumber(int number);
    /// Shows the track bar's position and selects it.
    void showPosition();

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
    void fixup(QString&) const override {}
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QSlider* m_bar;
};

/// "설정": the frameless settings dialog (410 x 481) on a white rounded panel.
/// Fill it with setValues, show it modally; after OK take values() over.
class TConvertset : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 410;
    static constexpr int kHeight = 481;
    static constexpr int kMinThumbSide = 64;

    explicit TConvertset(QWidget* owner = nullptr);

    /// The INI file SaveINI writes (empty: none is written).
    void setIniPath(std::filesystem::path ini) { m_ini = std::move(ini); }
    /// Copies every setting the dialog shows; call before showing.
    void setValues(const Settings& settings) { m_values = settings; }
    /// The dialog's fields (after OK: the values to take over).
    const Settings& values() const { return m_values; }

    /// Repairs the JPEG quality and the GIF code and puts every value into its
    /// control (runs when the dialog is shown).
    void FormShow();
    /// "설정": the sampling and TIFF lists, sizes of at least 64, SaveINI, close.
    void OKClick();
    /// Writes the dialog's values into the INI file; a failure is ignored.
    void SaveINI();

    // The controls, for the owner and the tests.
    QSlider* jpegBar() const { return m_jpegBar; }
    TQualityEdit* jpegEdit() const { return m_jpegEdit; }
    QLabel* jpegLabel() const { return m_jpegLabel; }
    QComboBox* ditherList() const { return m_dither; }
    QComboBox* reductionList() const { return m_reduction; }
    QComboBox* tiffList() const { return m_tiff; }
    QSlider* pngBar() const { return m_pngBar; }
    QLabel* pngLabel() const { return m_pngLabel; }
    QCheckBox* losslessBox() const { return m_lossless; }
    QSlider* j2kBar() const { return m_j2kBar; }
    QCheckBox* overwriteBox() const { return m_overwrite; }
    TColourBox* selectColourBox() const { return m_selectColour; }
    TColourBox* backColourBox() const { return m_backColour; }
    QSpinBox* widthEdit() const { return m_width; }
    QSpinBox* heightEdit() const { return m_height; }
    QCheckBox* exifBox() const { return m_exif; }
    QCheckBox* shellPreviewBox() const { return m_shellPreview; }
    QCheckBox* photoshopFirstBox() const { return m_photoshopFirst; }
    QCheckBox* fileIconBox() const { return m_fileIcon; }
    QCheckBox* saveThumbnailBox() const { return m_saveThumbnail; }
    QLabel* maxImageLabel() const { return m_maxImage; }
    QComboBox* viewSamplingList() const { return m_viewSampling; }
    QComboBox* workSamplingList() const { return m_workSampling; }
    QCheckBox* folderDragBox() const { return m_folderDrag; }
    QCheckBox* exifOrientBox() const { return m_exifOrient; }
    QCheckBox* autoOrientBox() const { return m_autoOrient; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildWindow();
    void connectControls();
    void showLabels();

    std::filesystem::path m_ini;
    Settings m_values;

    QSlider* m_jpegBar = nullptr;
    TQualityEdit* m_jpegEdit = nullptr;
    QLabel* m_jpegLabel = nullptr;
    QComboBox* m_dither = nullptr;
    QComboBox* m_reduction = nullptr;
    QComboBox* m_tiff = nullptr;
    QSlider* m_pngBar = nullptr;
    QLabel* m_pngLabel = nullptr;
    QCheckBox* m_lossless = nullptr;
    QSlider* m_j2kBar = nullptr;
    QLabel* m_j2kLabel = nullptr;
    QCheckBox* m_overwrite = nullptr;
    TColourBox* m_selectColour = nullptr;
    TColourBox* m_backColour = nullptr;
    QSpinBox* m_width = nullptr;
    QSpinBox* m_height = nullptr;
    QCheckBox* m_exif = nullptr;
    QCheckBox* m_shellPreview = nullptr;
    QCheckBox* m_photoshopFirst = nullptr;
    QCheckBox* m_fileIcon = nullptr;
    QCheckBox* m_saveThumbnail = nullptr;
    QLabel* m_maxImage = nullptr;
    QComboBox* m_viewSampling = nullptr;
    QComboBox* m_workSampling = nullptr;
    QCheckBox* m_folderDrag = nullptr;
    QCheckBox* m_exifOrient = nullptr;
    QCheckBox* m_autoOrient = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace vantelo
