// The free-rotation dialog.
#include "dialogs/rotatedlg.h"

#include <QGroupBox>
#include <QSlider>

#include <cmath>

#include "common/translate.h"
#include "dialogs/track_edit.h"
#include "ops/resample.h"

namespace vantelo {

TRotatedlg1::TRotatedlg1(QWidget* owner, ConversionJob& job) : TEffectDialog(owner, job, kRefreshMs)
{
    setObjectName(QStringLiteral("TRotatedlg1"));
    setWindowTitle(qtr("부드러운 회전"));
    job.rotate.angle = 0;
    job.overrideExtension = kDefaultEffectExtension;

    QGroupBox* group = nullptr;
    m_angle = makeBarGroup(group, qtr(" 각도 "), kMinRotateAngle * 100, kMaxRotateAngle * 100,
                           int(std::lround(double(job.rotate.angle) * 100)), 100, 0.01, shortestText,
                           QStringLiteral("angleEdit"));
    m_angle->onMoved = [this](int position) {
        // The same double the converter reads from "--rotate" with this text.
        this->job().rotate.angle = double(position) / 100;
        restartRefresh();
    };
    // The preview starts unrotated; the rotations run on the preview thread.
    setPreviewMode({.worker = true});
    openFrame(controlsRow(group, makeFormatGroup(qtr(" 파일 형식 선택 "), qtr("선택한 형식으로 저장"))));
}

QSlider* TRotatedlg1::bar() const { return m_angle->bar(); }

SpinEdit* TRotatedlg1::edit() const { return m_angle->edit(); }

PreviewEffect TRotatedlg1::previewEffect()
{
    return [angle = double(job().rotate.angle), resampler = job().workResampler](const Bitmap& source) {
        Result<Bitmap> rotated = rotatedBitmap(source, angle, resampler);
        return rotated ? std::move(*rotated) : Bitmap();  // empty: the previous preview stays
    };
}

}  // namespace vantelo
