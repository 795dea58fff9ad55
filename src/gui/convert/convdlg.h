// The conversion progress window: runs one conversion job on its worker and
// shows the progress, a colour-coded log and the error count.
#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "convert/conversion_job.h"
#include "convert/job_runner.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace vantelo {

/// The modal window that owns one ConversionJob. Fill job() first, then exec():
/// showing the window starts the worker; the window closes itself when every
/// file succeeded, otherwise it stays open until the stop button closes it.
class TConvertDlg : public QDialog {
    Q_OBJECT

public:
    /// The log keeps at most this many lines; the oldest goes first.
    static constexpr int kMaxLogLines = 500;

    explicit TConvertDlg(QWidget* owner = nullptr);
    ~TConvertDlg() override;

    /// The job this window runs; fill it before the window is shown.
    ConversionJob& job() { return m_job; }
    /// The worker of the job (stop requests).
    ConversionWorker& worker() { return m_worker; }

    /// Adds a log line (oldest dropped past kMaxLogLines). Interface thread only.
    void addmsg(const QString& text, LogKind kind);
    /// Rewrites the last progress line in place, or adds one when the last line
    /// is not a progress line. Interface thread only.
    void replaceProgressLine(const QString& text);

    /// The controls, for the owner and the tests.
    QLabel* captionLabel() const { return m_caption; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* errorLabel() const { return m_errors; }
    QListWidget* logList() const { return m_log; }
    QPushButton* stopButton() const { return m_stop; }

    /// True once the worker has ended and the window has taken note of it.
    bool workerEnded() const { return m_ended; }

public slots:
    /// Stop button: stops a running job, closes the window when none runs.
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override;

private:
    class Sink;

    /// Runs on the interface thread after the worker has finished.
    void TranThreadTerminate();
    /// Stops the worker and waits for it, handling interface events meanwhile.
    void FormClose();
    /// The window's own close: stop and wait, then end the modal run.
    void closeWindow();

    ConversionJob m_job;
    std::unique_ptr<Sink> m_sink;
    ConversionWorker m_worker;
    std::thread m_watcher;  // waits for the worker and reports its end
    std::atomic<bool> m_watcherDone{false};
    bool m_started = false;
    bool m_ended = false;
    bool m_closing = false;
    bool m_closeAllowed = false;

    QLabel* m_caption = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_errors = nullptr;
    QListWidget* m_log = nullptr;
    QPushButton* m_stop = nullptr;
};

}  // namespace vantelo
