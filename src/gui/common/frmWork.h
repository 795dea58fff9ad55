// The "Wait" window: shown while a long action runs on the interface thread,
// visible before the action starts and gone by itself when it is over.
#pragma once

#include <QDialog>

#include <functional>
#include <thread>

class QLabel;

namespace vantelo {

/// A small modal "Wait" window. Set action, then exec(): about 50 ms after the
/// window is shown its starter runs the action on the interface thread (any
/// error it raises is logged and goes no further), and the window then closes itself.
class TfrmWorker : public QDialog {
    Q_OBJECT

public:
    /// How long the starter waits so that the window is painted first.
    static constexpr int kStartDelay = 50;

    explicit TfrmWorker(QWidget* owner = nullptr);
    ~TfrmWorker() override;

    /// The procedure to run; none by default (the window then just closes).
    std::function<void()> action;

    /// True while the action runs.
    bool busy() const { return m_busy; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override;

private:
    /// The starter's work on the interface thread: the action, then the close.
    void runAction(unsigned generation);
    void joinStarter();

    std::thread m_starter;  // TfrmWorkerThread: only delays, never runs the action itself
    unsigned m_generation = 0;
    bool m_busy = false;
    bool m_closeAllowed = false;
    QLabel* m_label = nullptr;
};

}  // namespace vantelo
