// The thumbnail cache, its renderer thread and the painting of cells.
#include "browser/ThumViewEx.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPainter>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/bitmap_image.h"
#include "common/caught_error.h"
#include "imagefiles/vanteloImaging.h"
#include "thumbnails/freedesktop_thumbnails.h"
#include "thumbnails/thumbnail_cell.h"

namespace vantelo {

namespace {

constexpr int kMinCellSide = 64;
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

std::string pathOf(const TShellNode& node)
{
    return node.FileSystemPath().toStdString();
}

/// Windows-style edges: right and bottom lie just past the rectangle.
int rightOf(const QRect& r) { return r.x() + r.width(); }
int bottomOf(const QRect& r) { return r.y() + r.height(); }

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
// Settings

TThumView::TThumView(QObject* parent) : QObject(parent), m_thumbnailRoot(thumbnailRoot())
{
    m_loader = imageFileThumbLoader(false);
}

TThumView::~TThumView()
{
    // The renderer uses the cache: the one thing that waits for it.
    m_closing = true;
    StopRenderer();
    if (m_thread.joinable())
        m_thread.join();
}

void TThumView::BindListView(ThumbListHost* host)
{
    StopRenderer();
    m_host = host;
    {
        std::lock_guard<std::mutex> guard(m_viewLock);
        m_view = {};
    }
    if (m_host)
        ViewChanged();
}

void TThumView::setThumbWidth(int width)
{
    StopRenderer();
    m_thumbWidth = std::max(kMinCellSide, width);
}

void TThumView::setThumbHeight(int height)
{
    StopRenderer();
    m_thumbHeight = std::max(kMinCellSide, height);
}

void TThumView::setDevicePixelRatio(qreal ratio)
{
    StopRenderer();
    m_dpr = (ratio > 0 && std::isfinite(ratio)) ? std::min<qreal>(ratio, 8.0) : 1.0;
}

void TThumView::setExtensions(const std::string& extensions)
{
    StopRenderer();
    m_extensions = extensions;
}

std::string TThumView::Extensions() const
{
    return m_extensions;
}

void TThumView::setShowUpright(bool upright)
{
    StopRenderer();
    m_upright = upright;
}

void TThumView::setThumbnailRoot(const std::string& root)
{
    StopRenderer();
    m_thumbnailRoot = root;
}

void TThumView::setOnLoadBitmap(ThumbLoader loader)
{
    StopRenderer();
    m_loader = loader ? std::move(loader) : imageFileThumbLoader(false);
}

bool TThumView::IsImageFile(const std::string& path) const
{
    return vantelo::IsImageFile(path, m_extensions);
}

bool TThumView::FilterNode(const TShellNode& node) const
{
    return node.IsFolder() || IsImageFile(pathOf(node));
}

// ---------------------------------------------------------------------------
// Entries

int TThumView::findKey(std::uint32_t key) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key == key)
            return int(i);
    return -1;
}

int TThumView::FindEntry(const std::string& path) const
{
    const std::uint32_t key = PathHash(path);
    std::lock_guard<std::mutex> guard(m_lock);
    return findKey(key);
}

QImage TThumView::entryImage(const std::string& path) const
{
    const std::uint32_t key = PathHash(path);
    std::lock_guard<std::mutex> guard(m_lock);
    const int k = findKey(key);
    return k < 0 ? QImage() : m_entries[std::size_t(k)].image;
}

int TThumView::entryCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_entries.size());
}

void TThumView::addEntryLocked(std::uint32_t key, QImage image)
{
    // Oldest out first; the capacity never drops below one screenful.
    while (!m_entries.empty() && int(m_entries.size()) >= m_capacity)
        m_entries.pop_front();
    m_entries.push_back({key, std::move(image)});
}

void TThumView::publish(RenderRun& run, std::uint32_t key, QImage image, int index)
{
    // Under the lock that stopRenderer takes to raise the stop request: once
    // that has returned, nothing of this renderer reaches the list, and after
    // a discarding stop nothing reaches the cache either.
    std::lock_guard<std::mutex> guard(m_lock);
    const bool made = !image.isNull();
    if (run.discarding() || (run.stopRequested() && !made))
        return;  // a failure during a pause may be a file the paused command was changing
    addEntryLocked(key, std::move(image));
    if (run.stopRequested())
        run.keptIndex = index;  // announced when the renderer has ended and the pause is over
    else if (made)
        PostTrigger(101, index);
}

void TThumView::RemoveEntry(int index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (index >= 0 && index < int(m_entries.size()))
        m_entries.erase(m_entries.begin() + index);
}

// ---------------------------------------------------------------------------
// Making a cell

ThumbRenderSettings TThumView::currentSettings() const
{
    ThumbRenderSettings settings;
    settings.dpr = m_dpr;
    settings.width = std::max(1, int(std::lround(m_thumbWidth * m_dpr)));
    settings.height = std::max(1, int(std::lround(m_thumbHeight * m_dpr)));
    settings.extensions = m_extensions;
    settings.useShellPreview = m_useShellPreview;
    settings.upright = m_upright;
    settings.thumbnailRoot = m_thumbnailRoot;
    settings.loader = m_loader;
    return settings;
}

ThumbResult TThumView::MakeThumbnail(const std::string& path, int width, int height, Bitmap& cell)
{
    const RenderRun unstopped;
    return makeCell(currentSettings(), unstopped, path, width, height, cell);
}

ThumbResult TThumView::makeCell(const ThumbRenderSettings& settings, const RenderRun& run, const std::string& path,
                                int width, int height, Bitmap& cell) const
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
    auto made = makeThumbnailCell(source, width, height, m_backColour.load() & 0xFFFFFFu);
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
// The list's geometry (interface thread)

bool TThumView::ItemVisible(int index) const
{
    if (!m_host || index < 0)
        return false;
    const auto r = m_host->iconRect(index);
    if (!r)
        return false;
    const QRect c = m_host->clientRect();
    auto inside = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    return (inside(r->y(), c.y(), bottomOf(c)) || inside(bottomOf(*r), c.y(), bottomOf(c)))
           && (inside(r->x(), c.x(), rightOf(c)) || inside(rightOf(*r), c.x(), rightOf(c)));
}

int TThumView::FirstVisibleIndex() const
{
    if (!m_host)
        return -1;
    const int n = m_host->itemCount();
    const auto origin = m_host->viewOrigin();
    const auto view = m_host->viewRect();
    if (!origin || !view || n <= 0)
        return -1;
    int e = 0;
    if (view->height() > 0)
        e = int(std::nearbyint(double(origin->y()) / double(view->height()) * n));
    e = std::clamp(e, 0, n);
    auto runStart = [this](int i) {
        while (i > 0 && ItemVisible(i - 1))
            --i;
        return i;
    };
    if (ItemVisible(e))
        return runStart(e);
    for (int i = e; i < n; ++i)
        if (ItemVisible(i))
            return i;
    for (int i = e; i >= 0; --i)
        if (ItemVisible(i))
            return runStart(i);
    return -1;
}

int TThumView::VisibleCapacity() const
{
    if (!m_host)
        return 0;
    const auto item = m_host->itemBounds(0);
    if (!item || item->width() <= 0 || item->height() <= 0)
        return 0;
    const QRect c = m_host->clientRect();
    const int columns = int(std::nearbyint(double(c.width()) / item->width()));
    const int rows = int(std::nearbyint(double(c.height()) / item->height()));
    return rows * (columns + 1);
}

void TThumView::ViewChanged()
{
    ThumbViewSnapshot view;
    if (m_host) {
        view.firstVisible = FirstVisibleIndex();
        const auto origin = m_host->viewOrigin();
        view.originY = origin ? origin->y() : 0;
        view.visibleCapacity = VisibleCapacity();
        const int n = m_host->itemCount();
        for (int i = view.firstVisible; i >= 0 && i < n && ItemVisible(i); ++i) {
            ThumbItem item;
            if (const ShellNodePtr node = m_host->nodeAt(i)) {
                item.path = pathOf(*node);
                item.folder = node->IsFolder();
            } else {
                item.folder = true;  // nothing to make
            }
            view.visibleItems.push_back(std::move(item));
        }
    }
    std::lock_guard<std::mutex> guard(m_viewLock);
    m_view = std::move(view);
}

bool TThumView::viewItem(int index, ThumbItem& item) const
{
    std::lock_guard<std::mutex> guard(m_viewLock);
    const long long at = (long long)index - m_view.firstVisible;
    if (m_view.firstVisible < 0 || at < 0 || at >= (long long)m_view.visibleItems.size())
        return false;
    item = m_view.visibleItems[std::size_t(at)];
    return true;
}

int TThumView::viewFirst() const
{
    std::lock_guard<std::mutex> guard(m_viewLock);
    return m_view.firstVisible;
}

int TThumView::viewOriginY() const
{
    std::lock_guard<std::mutex> guard(m_viewLock);
    return m_view.originY;
}

int TThumView::viewCapacity() const
{
    std::lock_guard<std::mutex> guard(m_viewLock);
    return m_view.visibleCapacity;
}

// ---------------------------------------------------------------------------
// Triggers, start and stop (interface thread)

void TThumView::PostTrigger(int code, int index)
{
    // Queued to the interface thread; dropped if the cache is gone by then.
    QMetaObject::invokeMethod(this, [this, code, index] { HandleTrigger(code, index); }, Qt::QueuedConnection);
}

void TThumView::HandleTrigger(int code, int index)
{
    if (!m_host)
        return;
    if (code < 100) {
        ViewChanged();
        StartRenderer();
        return;
    }
    if (code == 100) {
        if (const ShellNodePtr node = m_host->nodeAt(index)) {
            const int k = FindEntry(pathOf(*node));
            if (k >= 0)
                RemoveEntry(k);
        }
    }
    m_host->repaintItem(index);
}

void TThumView::SetPaused(bool paused)
{
    m_paused = paused;
    if (paused) {
        stopRenderer(true);
    } else {
        repaintKept();
        StartRenderer();
    }
}

void TThumView::ClearAll()
{
    m_closing = true;
    StopRenderer();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.clear();
    }
    m_closing = false;
}

void TThumView::StartRenderer()
{
    if (!m_host || m_paused || m_closing || m_starting)
        return;
    if (m_running) {
        // One renderer at a time: a stopped one still finishing its last
        // picture hands over when it has ended (rendererEnded).
        if (m_run && m_run->stopRequested())
            m_startPending = true;
        return;
    }
    if (m_thread.joinable())
        m_thread.join();  // it has ended: returns at once
    m_starting = true;
    m_startPending = false;
    auto run = std::make_shared<RenderRun>();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_run = run;
    }
    m_running = true;
    try {
        m_thread = std::thread([this, run, settings = currentSettings()]() mutable {
            TThumDraw(*this, *run, std::move(settings)).Execute();
            threadEnded(std::move(run));
        });
    } catch (...) {
        warnCaught("The thumbnail renderer could not start");
        m_running = false;
    }
    m_starting = false;
}

void TThumView::StopRenderer()
{
    stopRenderer(false);
}

void TThumView::stopRenderer(bool keepFinished)
{
    // Raised under the entries' lock, which the renderer holds while it
    // publishes a result: after this, it posts nothing more. Nothing here
    // waits for it; a decode under way ends in the background.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_run)
        m_run->requestStop(keepFinished);
}

void TThumView::threadEnded(std::shared_ptr<RenderRun> run)
{
    m_running = false;
    QMetaObject::invokeMethod(this, [this, run = std::move(run)] { rendererEnded(run); }, Qt::QueuedConnection);
}

void TThumView::rendererEnded(const std::shared_ptr<RenderRun>& run)
{
    if (!m_running && m_thread.joinable())
        m_thread.join();
    if (const int kept = run->keptIndex.exchange(-1); kept >= 0)
        m_keptIndex = kept;
    if (!m_paused)
        repaintKept();
    if (std::exchange(m_startPending, false) && m_host) {
        ViewChanged();
        StartRenderer();
    }
}

void TThumView::repaintKept()
{
    const int index = std::exchange(m_keptIndex, -1);
    if (index >= 0 && m_host && !m_closing)
        m_host->repaintItem(index);
}

// ---------------------------------------------------------------------------
// Painting (interface thread)

void TThumView::PaintCell(QPainter& painter, const QRect& rect, const ShellNodePtr& node, bool selected, int index)
{
    if (index < 0 || m_closing || !node)
        return;
    const QColor back = QColor::fromRgb(m_backColour);
    try {
        const std::string path = pathOf(*node);
        if (node->IsFolder() || !IsImageFile(path)) {
            painter.fillRect(rect, back);
            node->icon().paint(&painter, QRect(rect.x() + rect.width() / 2 - 16, rect.y() + rect.height() / 2 - 16, 32, 32));
        } else {
            const std::uint32_t key = PathHash(path);
            bool found = false;
            QImage image;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                const int k = findKey(key);
                if (k >= 0) {
                    found = true;
                    image = m_entries[std::size_t(k)].image;  // shared, not copied
                }
            }
            if (!found) {
                PostTrigger(0, index);
            } else {
                painter.fillRect(rect, back);
                if (image.isNull()) {
                    PostTrigger(0, index);
                } else {
                    const int x = rect.x() + (rect.width() - m_thumbWidth) / 2;
                    const int y = rect.y() + (rect.height() - m_thumbHeight) / 2;
                    // The cell carries its device pixel ratio: it covers
                    // ThumbWidth x ThumbHeight logical pixels.
                    painter.drawImage(QPoint(x, y), image);
                }
            }
            if (m_showFileIcon)
                node->icon().paint(&painter, QRect(rightOf(rect) - 23, bottomOf(rect) - 23, 16, 16));
        }
        if (selected) {
            const QColor frame = QColor::fromRgb(m_selectColour);
            const int w = rect.width();
            const int h = rect.height();
            const int t = std::min({3, w, h});
            painter.fillRect(QRect(rect.x(), rect.y(), w, t), frame);
            painter.fillRect(QRect(rect.x(), rect.y() + h - t, w, t), frame);
            painter.fillRect(QRect(rect.x(), rect.y(), t, h), frame);
            painter.fillRect(QRect(rect.x() + w - t, rect.y(), t, h), frame);
        }
    } catch (...) {
        warnCaught("A thumbnail cell could not be painted");
        PostTrigger(0, index);
    }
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
    return !item.folder && m_cache.FindEntry(item.path) < 0 && IsImageFile(item.path, m_settings.extensions);
}

void TThumDraw::renderLoop()
{
    TThumView& c = m_cache;
    const int width = m_settings.width;
    const int height = m_settings.height;
    auto raiseCapacity = [&c](int capacity) {
        if (c.m_capacity < capacity)
            c.m_capacity = capacity;
    };
    auto stopped = [this] { return m_run.stopRequested(); };

    int idle = 0;
    bool rescan = true;
    int y0 = c.viewOriginY();
    int j = 0;
    int last = 0;
    while (!stopped() && idle < kQuietCycles) {
        if (rescan) {
            // Produce the visible cells from the first visible item down.
            j = c.viewFirst();
            y0 = c.viewOriginY();
            while (!stopped() && c.viewOriginY() == y0) {
                ThumbItem item;
                if (!c.viewItem(j, item))
                    break;  // the end of the visible items
                if (needsCell(item)) {
                    Bitmap cell;
                    const ThumbResult result = c.makeCell(m_settings, m_run, item.path, width, height, cell);
                    if (result == ThumbResult::Made) {
                        QImage image = cellImage(cell, m_settings.dpr);
                        if (!image.isNull())
                            c.publish(m_run, PathHash(item.path), std::move(image), j);
                    } else if (result == ThumbResult::Failed) {
                        c.publish(m_run, PathHash(item.path), QImage(), j);  // not read again
                    }
                }
                ++j;
            }
        }
        rescan = false;
        if (c.viewOriginY() == y0) {
            j = c.viewFirst();
            const int capacity = c.viewCapacity();
            last = j + capacity;
            raiseCapacity(capacity);
        }
        // Watch the visible items for missing cells and the view for scrolling.
        while (!stopped()) {
            ThumbItem item;
            if (c.viewItem(j, item) && needsCell(item)) {
                rescan = true;
                break;
            }
            ++j;
            if (c.viewOriginY() != y0) {
                j = c.viewFirst();
                const int capacity = c.viewCapacity();
                last = j + capacity;
                raiseCapacity(capacity);
                y0 = c.viewOriginY();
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
            if (c.viewOriginY() != y0) {
                idle = 0;
                rescan = true;
            }
        }
    }
}

}  // namespace vantelo
