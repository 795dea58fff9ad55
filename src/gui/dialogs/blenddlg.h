// The image blend dialog: an overlay picture laid over the first file as a
// draggable layer, with its blend mode, master alpha and position.
#pragma once

#include <QString>

#include <functional>

#include "dialogs/ImgSelect.h"
#include "dialogs/layer_preview.h"

class QLabel;
class QToolButton;

namespace vantelo {

class TBlenddialog : public TOverlayDialog {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 500;

    TBlenddialog(QWidget* owner, ConversionJob& job, ImagePickerSetup picker = {});

    /// Answers the overlay's path (empty: none chosen); by default the image
    /// picker, run modally.
    std::function<QString()> pickImage;

    /// The image button: picks, loads and places an overlay.
    void chooseOverlay();
    /// The reset button: back to the upper-left corner.
    void resetPosition();
    /// Builds the layer again from the job's fields.
    void refreshLayers();

    QLabel* fileLabel() const { return m_fileLabel; }
    QToolButton* imageButton() const { return m_imageButton; }
    QToolButton* resetButton() const { return m_resetButton; }

protected:
    void refreshTimerFired() override;

private:
    QString runPicker();

    ImagePickerSetup m_pickerSetup;
    QLabel* m_fileLabel = nullptr;
    QToolButton* m_imageButton = nullptr;
    QToolButton* m_resetButton = nullptr;
    Bitmap m_overlay;
};

}  // namespace vantelo
