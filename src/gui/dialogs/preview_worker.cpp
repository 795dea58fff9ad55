// The effect dialogs' preview thread.
#include "dialogs/preview_worker.h"

#include <QMetaObject>

#include <memory>

#include "common/caught_error.h"

namespace vantelo {

PreviewWorker::PreviewWorker(QObject* receiver, std::function<void(Bitmap picture)> show)
    : m_receiver(receiver), m_show(std::move(show))
{
}

PreviewWorker::~PreviewWorker()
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

void PreviewWorker::request(Bitmap source, PreviewEffect effect)
{
    ++m_requests;
    {
        std::lock_guard lock(m_mutex);
        m_request = Request{std::move(source), std::move(effect), ++m_generation};  // one not yet taken is replaced
    }
    m_wake.notify_one();
    // Started with the first request: a dialog that failed while being built leaves no thread behind.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { runLoop(); });
}

void PreviewWorker::runLoop()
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
        Bitmap made;
        try {
            made = request.effect(request.source);
        } catch (...) {
            warnCaught("A preview could not be made");
        }
        if (made.empty())
            continue;  // the previous preview stays
        auto picture = std::make_shared<Bitmap>(std::move(made));
        const unsigned generation = request.generation;
        // Shown on the interface thread, and only when no newer request was made meanwhile.
        QMetaObject::invokeMethod(
            m_receiver,
            [this, picture, generation] {
                if (generation == m_generation)
                    m_show(std::move(*picture));
            },
            Qt::QueuedConnection);
    }
}

}  // namespace vantelo
