// The conversion progress window: runs one conversion job on its worker and
// shows the progress, a colour-coded log and the error count.
#include "convert/convdlg.h"

#include <QCloseEvent>
#include <QColor>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/translate.h"

namespace vantelo {

namespace {

constexpr int kClientWidth = 385;
constexpr int kClientHeight = 276;
constexpr int kCloseWaitStep = 100;  // ms between checks while closing waits for the worker

QColor colourOf(LogKind kind)
{
    switch (kind) {
    case LogKind::Error:
        return QColor(255, 0, 0);
    case LogKind::Progress:
        return QColor(0, 128, 0);
    case LogKind::Normal:
        break;
    }
    return QColor(0, 0, 0);
}

}  // namespace

// Hands every report of the worker to the interface thread, in the order produced:
// queued calls to one receiver are delivered first in, first out.
class TConvertDlg::Sink : public JobSink {
public:
    explicit Sink(TConvertDlg* window) : m_window(window) {}

    void addmsg(const std::string& text, LogKind kind) override
    {
        post([w = m_window, line = QString::fromStdString(text), kind] { w->addmsg(line, kind); });
    }
    void replaceProgressLine(const std::string& text) override
    {
        post([w = m_window, line = QString::fromStdString(text)] { w->replaceProgressLine(line); });
    }
    void setProgressRange(int maximum) override
    {
        post([w = m_window, maximum] { w->m_progress->setRange(0, maximum); });
    }
    void setProgress(int position) override
    {
        post([w = m_window, position] { w->m_progress->setValue(position); });
    }
    void setCaption(const std::string& text) override
    {
        post([w = m_window, caption = QString::fromStdString(text)] { w->m_caption->setText(caption); });
    }
    void setErrorLabel(const std::string& text) override
    {
        post([w = m_window, label = QString::fromStdString(text)] { w->m_errors->setText(label); });
    }

private:
    template <class F>
    void post(F&& call)
    {
        QMetaObject::invokeMethod(m_window, std::forward<F>(call), Qt::QueuedConnection);
    }

    TConvertDlg* m_window;
};

TConvertDlg::TConvertDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint),
      m_sink(std::make_unique<Sink>(this)),
      m_worker(m_job, *m_sink)
{
    setWindowTitle(qtr("변환"));
    setModal(true);
    setFixedSize(kClientWidth, kClientHeight);

    m_caption = new QLabel(QStringLiteral("Convert to "), this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_errors = new QLabel(QStringLiteral("Errors : "), this);
    QPalette bluePalette = m_errors->palette();
    bluePalette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_errors->setPalette(bluePalette);

    m_log = new QListWidget(this);
    m_log->setSelectionMode(QAbstractItemView::NoSelection);
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setUniformItemSizes(true);
    QPalette whitePalette = m_log->palette();
    whitePalette.setColor(QPalette::Base, Qt::white);
    m_log->setPalette(whitePalette);

    m_stop = new QPushButton(qtr("중지"), this);
    m_stop->setAutoDefault(false);
    connect(m_stop, &QPushButton::clicked, this, &TConvertDlg::Button1Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_progress);
    layout->addWidget(m_errors);
    layout->addWidget(m_log, 1);
    layout->addLayout(buttons);
}

TConvertDlg::~TConvertDlg()
{
    // The job and its bitmap go with this window: the worker must be over first.
    m_worker.requestStop();
    if (m_watcher.joinable())
        m_watcher.join();
}

void TConvertDlg::addmsg(const QString& text, LogKind kind)
{
    while (m_log->count() >= kMaxLogLines)
        delete m_log->takeItem(0);
    auto* item = new QListWidgetItem(text);
    item->setForeground(colourOf(kind));
    item->setData(Qt::UserRole, int(kind));
    m_log->addItem(item);
    m_log->scrollToBottom();
}

void TConvertDlg::replaceProgressLine(const QString& text)
{
    const int last = m_log->count() - 1;
    if (last >= 0 && m_log->item(last)->data(Qt::UserRole).toInt() == int(LogKind::Progress)) {
        m_log->item(last)->setText(text);
        return;
    }
    addmsg(text, LogKind::Progress);
}

void TConvertDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_worker.start();
    // Only this thread waits for the worker; its end reaches the window after
    // every report the worker queued before it.
    m_watcher = std::thread([this] {
        m_worker.wait();
        m_watcherDone = true;
        QMetaObject::invokeMethod(this, [this] { TranThreadTerminate(); }, Qt::QueuedConnection);
    });
}

void TConvertDlg::Button1Click()
{
    if (m_job.running)
        m_worker.requestStop();  // the worker ends after the current file
    else
        closeWindow();
}

void TConvertDlg::TranThreadTerminate()
{
    if (m_watcher.joinable())
        m_watcher.join();
    m_ended = true;
    if (m_job.allSucceeded)
        closeWindow();
}

void TConvertDlg::FormClose()
{
    m_worker.requestStop();
    if (!m_started)
        return;
    while (!m_watcherDone) {
        QEventLoop loop;
        QTimer::singleShot(kCloseWaitStep, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (m_watcher.joinable())
        m_watcher.join();
}

void TConvertDlg::closeWindow()
{
    if (m_closing)
        return;
    m_closing = true;
    FormClose();
    m_closeAllowed = true;
    done(m_job.allSucceeded ? QDialog::Accepted : QDialog::Rejected);
}

void TConvertDlg::closeEvent(QCloseEvent* event)
{
    // Only the window closes itself (stop button, a finished run); the title
    // bar's close box and the window manager's close request change nothing.
    if (m_closeAllowed)
        event->accept();
    else
        event->ignore();
}

void TConvertDlg::reject()
{
    if (m_closeAllowed)
        QDialog::reject();
}

void TConvertDlg::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // A minimise request from the title bar is not acted on.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMinimized); });
}

}  // namespace vantelo
