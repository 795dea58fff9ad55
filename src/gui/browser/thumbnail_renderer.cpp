// The thumbnail renderer thread and the making of one cell.
#include "browser/thumbnail_renderer.h"

#include <cerrno>
#include <chrono>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "browser/thumbnail_cache.h"
#include "common/bitmap_image.h"
#include "common/caught_error.h"
#include "imagefiles/vanteloImaging.h"
#include "thumbnails/freedesktop_thumbnails.h"
#include "thumbnails/thumbnail_cell.h"

namespace vantelo {

namespace {

constexpr int kQuietCycles = 30;

/// The renderer gives way to the interface and to other programs through a
/// high nice value, in the ordinary time-sharing class: the idle class would
/// get no time at all while anything else keeps the processors busy.
void lowerThisThreadsPriority()
{
    pthread_setname_np(pthread_self(), kThumbRendererName);
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && current < kThumbRendererNice)
        setpriority(PRIO_PROCESS, tid, kThumbRendererNice);
}

/// A cell bitmap as an opaque image of its device pixels.
QImage cellImage(const Bitmap& cell, qreal dpr)
{
    QImage image = imageOfBitmap(cell, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(dpr);
    return image;
}

}  // namespace

ThumbLoader imageFileThumbLoader(bool useExifThumbnail, bool photoshopFirst, bool upright)
{
    return [useExifThumbnail, photoshopFirst, upright](const std::string& path, Bitmap& bitmap, int wantWidth,
                                                       int wantHeight) {
        LoadOptions options = displayLoadOptions(upright);
        options.useExifThumbnail = useExifThumbnail;
        options.photoshopFirst = photoshopFirst;
        // A JPEG without an embedded thumbnail is decoded reduced all the same.
        options.wantWidth = wantWidth;
        options.wantHeight = wantHeight;
        auto decoded = readImageFile(path, options);
        if (!decoded)
            return false;
        bitmap = std::move(decoded->bitmap);
        return true;
    };
}

// ---------------------------------------------------------------------------
// The published view

void PublishedView::publish(ThumbViewSnapshot view)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_view = std::move(view);
}

bool PublishedView::item(int index, ThumbItem& item) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const long long at = (long long)index - m_view.firstVisible;
    if (m_view.firstVisible < 0 || at < 0 || at >= (long long)m_view.visibleItems.size())
        return false;
    item = m_view.visibleItems[std::size_t(at)];
    return true;
}

int PublishedView::first() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_view.firstVisible;
}

int PublishedView::originY() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_view.originY;
}

int PublishedView::capacity() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_view.visibleCapacity;
}

// ---------------------------------------------------------------------------
// A renderer's stop request

void RenderRun::requestStop(bool keepFinished)
{
    const int wanted = keepFinished ? kKeep : kDiscard;
    int current = m_stop.load();
    while (current < wanted && !m_stop.compare_exchange_weak(current, wanted)) {
    }
    {
        // A renderer between its check and its wait sees the flag when it gets the mutex.
        std::lock_guard<std::mutex> guard(m_mutex);
    }
    m_wake.notify_all();
}

void RenderRun::pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested(); });
}

// ---------------------------------------------------------------------------
// Making a cell

ThumbResult makeThumbCell(const ThumbRenderSettings& settings, const RenderRun& run, const std::string& path,
                          int width, int height, const std::atomic<QRgb>& backColour, Bitmap& cell)
{
    const bool desktopCache = settings.useShellPreview && settings.upright && !settings.thumbnailRoot.empty();
    // The desktop cache's size that can fill the cell: normal, or large for
    // cells above 128 device pixels.
    const ThumbnailSize size = thumbnailSizeFor(width, height);
    Bitmap source;
    bool fromFile = true;
    if (desktopCache) {
        // A current desktop thumbnail serves when it reaches the cell, or when
        // it is the whole picture already (smaller than its size).
        if (auto cached = readCurrentThumbnail(path, settings.thumbnailRoot, size)) {
            const int w = cached->width();
            const int h = cached->height();
            if (std::max(w, h) < thumbnailPixels(size) || w >= width || h >= height) {
                source = std::move(*cached);
                fromFile = false;
            }
        }
    }
    if (fromFile) {
        try {
            // Twice the cell keeps the Linear fit sharp after a DCT-reduced decode.
            if (!settings.loader(path, source, 2 * width, 2 * height))
                return ThumbResult::Failed;
        } catch (const std::bad_alloc&) {
            return ThumbResult::Failed;
        } catch (...) {
            warnCaught("A thumbnail could not be read, trying again");
            return ThumbResult::Retry;
        }
    }
    if (source.empty() || source.width() <= 0 || source.height() <= 0)
        return ThumbResult::Failed;  // "Bad Image :" + path
    if (run.discarding())
        return ThumbResult::Retry;  // user break (a paused renderer finishes its cell)
    auto made = makeThumbnailCell(source, width, height, backColour.load() & 0xFFFFFFu);
    if (!made)
        return ThumbResult::Failed;  // "Out of memory at resizing Bitmap."
    if (fromFile && desktopCache && !run.stopRequested()) {
        // The desktop cache gets the thumbnail we just paid for, when the
        // source is large enough for its size (an embedded EXIF thumbnail
        // often is not); a failure there costs nothing but the next viewer's time.
        if (auto stored = storableThumbnailOf(source, size))
            (void)writeThumbnail(path, *stored, settings.thumbnailRoot, size);
    }
    cell = made.take();
    return ThumbResult::Made;
}

// ---------------------------------------------------------------------------
// The renderer thread

void TThumDraw::Execute()
{
    lowerThisThreadsPriority();
    try {
        if (!m_run.stopRequested())
            renderLoop();
    } catch (...) {
        // The next trigger starts a fresh renderer.
        warnCaught("The thumbnail renderer stopped");
    }
}

bool TThumDraw::needsCell(const ThumbItem& item) const
{
    return !item.folder && m_links.cache.find(item.path) < 0 && IsImageFile(item.path, m_settings.extensions);
}

void TThumDraw::publish(std::uint32_t key, QImage image, int index)
{
    // Under the lock that the cache's owner takes to raise the stop request:
    // once that has returned, nothing of this renderer reaches the list, and
    // after a discarding stop nothing reaches the cache either.
    std::lock_guard<std::mutex> guard(m_links.cache.mutex());
    const bool made = !image.isNull();
    if (m_run.discarding() || (m_run.stopRequested() && !made))
        return;  // a failure during a pause may be a file the paused command was changing
    m_links.cache.addLocked(key, std::move(image));
    if (m_run.stopRequested())
        m_run.keptIndex = index;  // announced when the renderer has ended and the pause is over
    else if (made)
        m_links.cellReady(index);
}

void TThumDraw::renderLoop()
{
    const PublishedView& view = m_links.view;
    const int width = m_settings.width;
    const int height = m_settings.height;
    auto raiseCapacity = [this](int capacity) { m_links.cache.raiseCapacity(capacity); };
    auto stopped = [this] { return m_run.stopRequested(); };

    int idle = 0;
    bool rescan = true;
    int y0 = view.originY();
    int j = 0;
    int last = 0;
    while (!stopped() && idle < kQuietCycles) {
        if (rescan) {
            // Produce the visible cells from the first visible item down.
            j = view.first();
            y0 = view.originY();
            while (!stopped() && view.originY() == y0) {
                ThumbItem item;
                if (!view.item(j, item))
                    break;  // the end of the visible items
                if (needsCell(item)) {
                    Bitmap cell;
                    const ThumbResult result = makeThumbCell(m_settings, m_run, item.path, width, height, m_links.backColour, cell);
                    if (result == ThumbResult::Made) {
                        QImage image = cellImage(cell, m_settings.dpr);
                        if (!image.isNull())
                            publish(PathHash(item.path), std::move(image), j);
                    } else if (result == ThumbResult::Failed) {
                        publish(PathHash(item.path), QImage(), j);  // not read again
                    }
                }
                ++j;
            }
        }
        rescan = false;
        if (view.originY() == y0) {
            j = view.first();
            const int capacity = view.capacity();
            last = j + capacity;
            raiseCapacity(capacity);
        }
        // Watch the visible items for missing cells and the view for scrolling.
        while (!stopped()) {
            ThumbItem item;
            if (view.item(j, item) && needsCell(item)) {
                rescan = true;
                break;
            }
            ++j;
            if (view.originY() != y0) {
                j = view.first();
                const int capacity = view.capacity();
                last = j + capacity;
                raiseCapacity(capacity);
                y0 = view.originY();
                idle = 0;
                m_run.pause(100);
                continue;
            }
            if (j > last)
                break;
            m_run.pause(1);
        }
        // A pass with nothing left to make is a quiet cycle, even when the
        // last scan was cut short by a scroll (else the loop would never end).
        if (!stopped() && !rescan) {
            m_run.pause(55);
            ++idle;
            if (view.originY() != y0) {
                idle = 0;
                rescan = true;
            }
        }
    }
}

}  // namespace vantelo
