// The free-rotation dialog: the angle on a preview rotated off the interface thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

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
    /// Stops the preview run and waits for it.
    ~TRotatedlg1() override;

    QSlider* bar() const;
    SpinEdit* edit() const;
    /// How many preview runs were started.
    int runsStarted() const { return m_runs; }

protected:
    /// Starts one preview run; a run still going is superseded (its picture
    /// is never shown).
    void refreshTimerFired() override;

private:
    struct Request {
        Bitmap picture;
        double angle = 0;
        unsigned generation = 0;
        int kind = kResampleLinear;  // the job's work kernel
    };
    void runLoop();

    TrackEdit* m_angle = nullptr;
    int m_runs = 0;
    unsigned m_generation = 0;  // interface thread only
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Request> m_request;  // under m_mutex
    bool m_quit = false;               // under m_mutex
    std::thread m_thread;
};

}  // namespace vantelo
