// The free-rotation dialog.
#include "dialogs/rotatedlg.h"

#include <QGroupBox>
#include <QSlider>

#include <cmath>

#include <memory>

#include "app/translate.h"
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
    // The preview starts unrotated; the run thread starts last, so a failure
    // while building the dialog leaves no thread behind.
    openFrame(controlsRow(group, makeFormatGroup(qtr(" 파일 형식 선택 "), qtr("선택한 형식으로 저장"))));
    m_thread = std::thread([this] { runLoop(); });
}

TRotatedlg1::~TRotatedlg1()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_request.reset();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QSlider* TRotatedlg1::bar() const { return m_angle->bar(); }

SpinEdit* TRotatedlg1::edit() const { return m_angle->edit(); }

void TRotatedlg1::refreshTimerFired()
{
    if (previewSource().empty())
        return;
    // The run gets its own copy: the preview source stays with this thread.
    Request request{previewSource().clone(), double(job().rotate.angle), ++m_generation, job().workResampler};
    if (request.picture.empty())
        return;
    ++m_runs;
    {
        std::lock_guard lock(m_mutex);
        m_request = std::move(request);  // a request not yet taken is replaced
    }
    m_wake.notify_one();
}

void TRotatedlg1::runLoop()
{
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_request; });
            if (m_quit)
                return;
            request = std::move(*m_request);
            m_request.reset();
        }
        Result<Bitmap> rotated = rotatedBitmap(request.picture, request.angle, request.kind);
        if (!rotated)
            continue;  // the previous preview stays
        auto picture = std::make_shared<Bitmap>(std::move(*rotated));
        const unsigned generation = request.generation;
        // Shown on the interface thread, and only when no newer run was started meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, picture, generation] {
                if (generation == m_generation)
                    showPicture(*picture);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace vantelo
