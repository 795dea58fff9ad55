// The "Wait" window: shown while a long action runs on the interface thread,
// visible before the action starts and gone by itself when it is over.
#include "common/frmWork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

#include "common/caught_error.h"

namespace vantelo {

namespace {

constexpr int kClientWidth = 143;
constexpr int kClientHeight = 76;
constexpr int kLabelPixels = 27;

}  // namespace

TfrmWorker::TfrmWorker(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint)
{
    setWindowTitle(QStringLiteral("..."));
    setModal(true);
    setFixedSize(kClientWidth, kClientHeight);
    m_label = new QLabel(QStringLiteral("Wait"), this);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(kLabelPixels);
    m_label->setFont(font);
    m_label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
}

TfrmWorker::~TfrmWorker()
{
    joinStarter();  // at most the start delay; the queued run dies with the window
}

void TfrmWorker::joinStarter()
{
    if (m_starter.joinable())
        m_starter.join();
}

void TfrmWorker::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;  // the window system showing it again (after a minimise) starts nothing
    m_busy = false;
    m_closeAllowed = false;
    joinStarter();
    const unsigned generation = ++m_generation;
    m_starter = std::thread([this, generation] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStartDelay));
        QMetaObject::invokeMethod(this, [this, generation] { runAction(generation); }, Qt::QueuedConnection);
    });
}

void TfrmWorker::runAction(unsigned generation)
{
    if (generation != m_generation || !isVisible())
        return;  // a run of an earlier showing, or the window went meanwhile
    joinStarter();
    m_busy = true;
    if (action) {
        try {
            action();
        } catch (...) {
            // The caller goes on whatever the action ran into.
            warnCaught("The action of the wait window failed");
        }
    }
    m_busy = false;
    m_closeAllowed = true;
    done(QDialog::Accepted);
}

void TfrmWorker::closeEvent(QCloseEvent* event)
{
    // Refused while the action runs; the title bar's close does nothing at all.
    if (m_closeAllowed && !m_busy)
        event->accept();
    else
        event->ignore();
}

void TfrmWorker::reject()
{
    if (m_closeAllowed && !m_busy)
        QDialog::reject();
}

void TfrmWorker::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Minimising the "Wait" window minimises the whole program.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != this && window->isVisible() && !window->isMinimized())
                window->showMinimized();
    }
}

}  // namespace vantelo
