// The colour dialog: contrast, brightness and saturation on a preview.
#pragma once

#include <array>

#include "dialogs/effect_dialog.h"

class QSlider;

namespace vantelo {

class SpinEdit;
class TrackEdit;

class TbmpColordlg : public TEffectDialog {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 700;
    enum Row { Contrast, Brightness, Saturation };

    /// The preview shows photos as `display` says.
    TbmpColordlg(QWidget* owner, ConversionJob& job, PhotoDisplay display = {});

    QSlider* bar(Row row) const;
    SpinEdit* edit(Row row) const;

protected:
    bool applyEffect(Bitmap& picture) override;

private:
    std::array<TrackEdit*, 3> m_rows{};
};

}  // namespace vantelo
