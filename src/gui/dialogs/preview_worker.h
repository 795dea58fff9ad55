// The effect dialogs' preview thread: the latest request wins.
#pragma once

#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "imagefiles/bitmap.h"

namespace vantelo {

/// The picture a preview shows, made from its source (which it must not
/// change); an empty result keeps the previous preview. An effect that runs
/// on the preview thread carries its parameters and never touches its dialog.
using PreviewEffect = std::function<Bitmap(const Bitmap& source)>;

/// One thread that runs preview effects one at a time. A request not yet
/// taken is replaced by a newer one, and a picture reaches the interface only
/// while no newer request was made.
class PreviewWorker {
public:
    /// Pictures go to show, called on receiver's thread.
    PreviewWorker(QObject* receiver, std::function<void(Bitmap picture)> show);
    /// Asks the thread to end and waits for it; a picture it posted is dropped.
    ~PreviewWorker();
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;

    /// Runs effect on source (the run's own copy) on the thread.
    void request(Bitmap source, PreviewEffect effect);
    /// How many requests were made.
    int requests() const { return m_requests; }

private:
    struct Request {
        Bitmap source;
        PreviewEffect effect;
        unsigned generation = 0;
    };
    void runLoop();

    QObject* m_receiver;
    std::function<void(Bitmap picture)> m_show;
    unsigned m_generation = 0;  // interface thread only
    int m_requests = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Request> m_request;  // under m_mutex
    bool m_quit = false;               // under m_mutex
    std::thread m_thread;              // started by the first request
};

}  // namespace vantelo
