// The viewer's still pictures made ready off the interface thread: decoded,
// given the display gamma, flattened and scaled to the size they are shown
// at, one at a time on a worker, the newest request first and a prefetch of
// the next picture when nothing else waits.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vantelo {

/// Everything a still picture's look depends on.
struct ViewRequest {
    QString path;
    qint64 fileSize = -1;  ///< with the modification time: a file written again is read again
    qint64 modified = 0;   ///< milliseconds since the epoch
    bool upright = true;   ///< photos turned by their orientation tag
    bool fit = true;       ///< pictures larger than the area are fitted into it
    QSize area;            ///< the picture area, logical pixels
    qreal ratio = 1.0;     ///< device pixels per logical pixel
    int gamma = 100;       ///< the gamma bar's position (100: none)
    int resampler = 3;     ///< the display kernel

    bool operator==(const ViewRequest&) const = default;
};

/// A picture ready to be shown, or why it is not.
struct PreparedPicture {
    ViewRequest request;
    QImage image;       ///< device pixels with their ratio set; null on failure
    QSize logical;      ///< the size it takes in the window
    int width = 0;      ///< the file's picture size (0 x 0 on failure)
    int height = 0;
    QSize decoded;      ///< the size it was decoded at
    QString error;      ///< the reason when image is null
};

/// The picture a request asks for; safe on any thread.
PreparedPicture preparePicture(const ViewRequest& request);

/// One worker thread. Requests replace the one waiting; a prefetch waits
/// behind them and is dropped by any request. The last few results are kept
/// so a prefetched picture is there when its step comes.
class PictureLoader {
public:
    /// ready is called on the worker thread after each result.
    explicit PictureLoader(std::function<void()> ready);
    ~PictureLoader();
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    /// Makes the picture for request next (unless it is made or being made).
    void request(const ViewRequest& request);
    /// Makes it when nothing else waits.
    void prefetch(const ViewRequest& request);
    /// The result for request, waiting on the calling thread at most waitMs
    /// for it when it is being made or waits; nothing when it is not there.
    std::optional<PreparedPicture> take(const ViewRequest& request, int waitMs);
    /// Ends the worker (after the picture it is making); requests are ignored from here on.
    void stop();

private:
    void run();
    bool knownLocked(const ViewRequest& request) const;

    std::function<void()> m_ready;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<ViewRequest> m_waiting;
    std::optional<ViewRequest> m_prefetch;
    std::optional<ViewRequest> m_making;
    std::deque<PreparedPicture> m_done;  // newest last
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace vantelo
