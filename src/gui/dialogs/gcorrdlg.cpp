// The gamma dialog.
#include "dialogs/gcorrdlg.h"

#include <QGroupBox>
#include <QSlider>

#include "common/translate.h"
#include "dialogs/track_edit.h"

namespace vantelo {

// A single track bar edits the job's gamma as a whole percentage, and each move restarts the
// refresh that runs applyEffect with the stored value. The parameters are set before openFrame,
// since that draws the first preview.
TGCorrect::TGCorrect(QWidget* owner, ConversionJob& job, PhotoDisplay display) : TEffectDialog(owner, job, kRefreshMs)
{
    setObjectName(QStringLiteral("TGCorrect"));
    setColourOnly(display);
    setWindowTitle(qtr(" Gamma Correction"));
    job.gamma.gammaPercent = 100;  // 1.00: the first preview is the picture itself

    QGroupBox* group = nullptr;
    // Position / 100 is the value shown, so position 100 reads 1.00.
    m_gamma = makeBarGroup(group, qtr(" Gamma "), kMinGammaPercent, kMaxGammaPercent, job.gamma.gammaPercent, 100,
                           0.01, twoDecimals, QStringLiteral("gammaEdit"));
    m_gamma->onMoved = [this](int position) {
        this->job().gamma.gammaPercent = position;
        restartRefresh();
    };
    openFrame(controlsRow(group, makeFormatGroup(qtr(" 파일 형식 선택 "), qtr("선택한 형식으로 저장"))));
}

QSlider* TGCorrect::bar() const { return m_gamma->bar(); }

SpinEdit* TGCorrect::edit() const { return m_gamma->edit(); }

// A failed correction returns false, which keeps the previous preview.
bool TGCorrect::applyEffect(Bitmap& picture) { return correctGamma(picture, job().gamma).ok(); }

}  // namespace vantelo
