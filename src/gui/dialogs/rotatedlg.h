// The free-rotation dialog: the angle on a preview rotated off the interface thread.
#pragma once

#include "dialogs/effect_dialog.h"

class QSlider;

namespace vantelo {

class SpinEdit;
class TrackEdit;

class TRotatedlg1 : public TEffectDialog {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 300;

    TRotatedlg1(QWidget* owner, ConversionJob& job);

    QSlider* bar() const;
    SpinEdit* edit() const;
    /// How many preview runs were started.
    int runsStarted() const { return previewRuns(); }

protected:
    /// The rotation by the angle shown, run on the preview thread; a run
    /// still going is superseded (its picture is never shown).
    PreviewEffect previewEffect() override;

private:
    TrackEdit* m_angle = nullptr;
};

}  // namespace vantelo
