// The quarter-turn and flip dialog: the kind, on a preview of the first file.
#pragma once

#include "dialogs/effect_dialog.h"

class QComboBox;

namespace vantelo {

class TTurnFlipDlg1 : public TEffectDialog {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 500;

    /// Opens on the job's operation (turn left when it is none of the four).
    TTurnFlipDlg1(QWidget* owner, ConversionJob& job);

    QComboBox* kindList() const { return m_kind; }

protected:
    bool applyEffect(Bitmap& picture) override;

private:
    QComboBox* m_kind = nullptr;
};

}  // namespace vantelo
