// The gamma dialog: one gamma value on a preview.
#pragma once

#include "dialogs/effect_dialog.h"

class QSlider;

namespace vantelo {

class SpinEdit;
class TrackEdit;

class TGCorrect : public TEffectDialog {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 500;

    /// The preview shows photos as `display` says.
    TGCorrect(QWidget* owner, ConversionJob& job, PhotoDisplay display = {});

    QSlider* bar() const;
    SpinEdit* edit() const;

protected:
    bool applyEffect(Bitmap& picture) override;

private:
    TrackEdit* m_gamma = nullptr;
};

}  // namespace vantelo
