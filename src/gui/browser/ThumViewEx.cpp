// The thumbnail view: the list's cell cache and renderer, and the painting of cells.
#include "browser/ThumViewEx.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/caught_error.h"
#include "imagefiles/vanteloImaging.h"
#include "thumbnails/freedesktop_thumbnails.h"
#include "thumbnails/thumbnail_cell.h"

namespace vantelo {

namespace {

// Floor for both cell sides: setThumbWidth(10), or a zero or negative width, gives 64, so the
// sizes handed to the renderer never collapse.
constexpr int kMinCellSide = 64;

std::string pathOf(const TShellNode& node)
{
    return node.FileSystemPath().toStdString();
}

/// Windows-style edges: right and bottom lie just past the rectangle.
int rightOf(const QRect& r) { return r.x() + r.width(); }
int bottomOf(const QRect& r) { return r.y() + r.height(); }

}  // namespace

// ---------------------------------------------------------------------------
// Settings

TThumView::TThumView(QObject* parent) : QObject(parent), m_thumbnailRoot(thumbnailRoot())
{
    m_loader = imageFileThumbLoader(false);
}

// m_closing is set first so that StartRenderer refuses a new thread. The join must finish before
// the members go, because the renderer works on references to m_cache, m_view and m_backColour.
TThumView::~TThumView()
{
    // The renderer uses the cache: the one thing that waits for it.
    m_closing = true;
    StopRenderer();
    if (m_thread.joinable())
        m_thread.join();
}

// Publishing an empty snapshot drops the previous host's items. Binding does not start a renderer;
// that takes a trigger code below 100 or SetPaused(false).
void TThumView::BindListView(ThumbListHost* host)
{
    StopRenderer();
    m_host = host;
    m_view.publish({});
    if (m_host)
        ViewChanged();
}

// A renderer works on the settings copied when it started, so the setter stops it and the new
// width applies from the next StartRenderer. The setter leaves cells already in the cache alone.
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
    // Zero, negative, NaN and infinite ratios fall back to 1.0, and a ratio of 12 is capped at 8.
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
    // An empty loader restores the default one, so m_loader stays callable.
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
// Making a cell

ThumbRenderSettings TThumView::currentSettings() const
{
    // Returned by value, so the renderer thread reads its own copy and not members that the
    // interface thread may change.
    ThumbRenderSettings settings;
    settings.dpr = m_dpr;
    // Device pixels, rounded to nearest: a width of 100 at ratio 1.25 gives 125, and 65 at 1.5
    // gives 98.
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
    // This run is local, so nothing can stop it: the cell is made in the caller's thread, and the
    // result goes to `cell`, not to m_cache.
    const RenderRun unstopped;
    return makeThumbCell(currentSettings(), unstopped, path, width, height, m_backColour, cell);
}

int TThumView::FindEntry(const std::string& path) const
{
    return m_cache.find(path);
}

QImage TThumView::entryImage(const std::string& path) const
{
    return m_cache.image(path);
}

int TThumView::entryCount() const
{
    return m_cache.count();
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
    // An item counts as visible when its top or bottom edge and its left or right edge fall within
    // the client area. Limits are inclusive, so an item whose bottom edge is exactly at the
    // client's top still counts.
    return (inside(r->y(), c.y(), bottomOf(c)) || inside(bottomOf(*r), c.y(), bottomOf(c)))
           && (inside(r->x(), c.x(), rightOf(c)) || inside(rightOf(*r), c.x(), rightOf(c)));
}

// Guesses an index from the scroll position, then corrects it with ItemVisible, which avoids
// testing the list from its start. Gives -1 without a host, items or geometry, or when nothing is
// visible.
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
    // Scroll offset as a share of the whole height: origin 500 in a view 2000 high with 100 items
    // gives 25.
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
    // Everything from e up to i has just failed the test, so i already begins its run and needs no
    // walk back.
    for (int i = e; i < n; ++i)
        if (ItemVisible(i))
            return i;
    // Going backwards meets the end of a run first, hence runStart here.
    for (int i = e; i >= 0; --i)
        if (ItemVisible(i))
            return runStart(i);
    return -1;
}

// Takes item 0's bounds as the size of every item. A 500 x 300 client with 120 x 100 items gives 4
// columns and 3 rows, and with one spare column 3 * 5 = 15.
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

// Collects what the renderer needs from the host on the interface thread and publishes it as one
// snapshot. Without a host a default snapshot goes out.
void TThumView::ViewChanged()
{
    ThumbViewSnapshot view;
    if (m_host) {
        view.firstVisible = FirstVisibleIndex();
        const auto origin = m_host->viewOrigin();
        view.originY = origin ? origin->y() : 0;
        view.visibleCapacity = VisibleCapacity();
        const int n = m_host->itemCount();
        // Stops at the first item that is not visible, so entry k of visibleItems is always list
        // index firstVisible + k. A firstVisible of -1 skips the loop.
        for (int i = view.firstVisible; i >= 0 && i < n && ItemVisible(i); ++i) {
            ThumbItem item;
            if (const ShellNodePtr node = m_host->NodeAt(i)) {
                item.path = pathOf(*node);
                item.folder = node->IsFolder();
            } else {
                // The placeholder is still pushed, which keeps the later entries lined up with
                // their list indexes.
                item.folder = true;  // nothing to make
            }
            view.visibleItems.push_back(std::move(item));
        }
    }
    m_view.publish(std::move(view));
}

// ---------------------------------------------------------------------------
// Triggers, start and stop (interface thread)

void TThumView::PostTrigger(int code, int index)
{
    // Queued to the interface thread; dropped if the cache is gone by then.
    QMetaObject::invokeMethod(this, [this, code, index] { HandleTrigger(code, index); }, Qt::QueuedConnection);
}

// Codes below 100 refresh the snapshot and start the renderer. Code 100 drops the item's cell and
// repaints, and that repaint misses the cache, so PaintCell posts code 0 to have it made again.
// Other codes, such as the renderer's 101, only repaint.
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
        if (const ShellNodePtr node = m_host->NodeAt(index)) {
            const int k = m_cache.find(pathOf(*node));
            if (k >= 0)
                m_cache.remove(k);
        }
    }
    m_host->repaintItem(index);
}

// Pausing asks the run to keep a picture it finishes. Its index waits in m_keptIndex and is
// repainted on resuming, before a new run starts.
void TThumView::SetPaused(bool paused)
{
    m_paused = paused;
    if (paused) {
        requestRendererStop(true);
    } else {
        repaintKept();
        StartRenderer();
    }
}

void TThumView::ClearAll()
{
    // While set, PaintCell and StartRenderer return at once. The stop comes before the clear so
    // that the old run cannot publish into the emptied cache.
    m_closing = true;
    StopRenderer();
    m_cache.clear();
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
        // m_run is replaced under the same lock requestRendererStop takes to read it.
        std::lock_guard<std::mutex> guard(m_cache.mutex());
        m_run = run;
    }
    // Must be set before the thread exists: a short run could otherwise clear it in threadEnded
    // first, and it would then stay true with no renderer alive.
    m_running = true;
    try {
        ThumbRendererLinks links{m_cache, m_view, m_backColour, [this](int index) { PostTrigger(101, index); }};
        m_thread = std::thread([this, run, links = std::move(links), settings = currentSettings()]() mutable {
            TThumDraw(std::move(links), *run, std::move(settings)).Execute();
            threadEnded(std::move(run));
        });
    } catch (...) {
        warnCaught("The thumbnail renderer could not start");
        // Creating a thread can throw; clearing the flag lets a later trigger try again.
        m_running = false;
    }
    m_starting = false;
}

void TThumView::StopRenderer()
{
    requestRendererStop(false);
}

void TThumView::requestRendererStop(bool keepFinished)
{
    // Raised under the entries' lock, which the renderer holds while it
    // publishes a result: after this, it posts nothing more. Nothing here
    // waits for it; a decode under way ends in the background.
    std::lock_guard<std::mutex> guard(m_cache.mutex());
    if (m_run)
        m_run->requestStop(keepFinished);
}

// Runs on the renderer thread, so it only clears the flag and queues the rest to the interface
// thread. The queued call holds the run, keeping keptIndex readable.
void TThumView::threadEnded(std::shared_ptr<RenderRun> run)
{
    m_running = false;
    QMetaObject::invokeMethod(this, [this, run = std::move(run)] { rendererEnded(run); }, Qt::QueuedConnection);
}

void TThumView::rendererEnded(const std::shared_ptr<RenderRun>& run)
{
    // A newer renderer may have started before this queued call arrived. m_thread is then that
    // one, and joining it would block the interface thread for its whole run.
    if (!m_running && m_thread.joinable())
        m_thread.join();
    if (const int kept = run->keptIndex.exchange(-1); kept >= 0)
        m_keptIndex = kept;
    if (!m_paused)
        repaintKept();
    // Carries out the start that StartRenderer put off while this run was ending, with a fresh
    // snapshot because the list may have scrolled meanwhile.
    if (std::exchange(m_startPending, false) && m_host) {
        ViewChanged();
        StartRenderer();
    }
}

void TThumView::repaintKept()
{
    // Taking the index resets it to -1, so a kept picture is repainted once at most.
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
            QImage image;
            // On a miss the background is left unpainted and code 0 asks for the cell. An entry
            // with a null image gets the background and the same request.
            if (!m_cache.lookup(PathHash(path), image)) {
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
            // A 16-pixel icon 7 pixels in from the right and bottom edges: in a 120 x 100 cell at
            // the origin it starts at (97, 77).
            if (m_showFileIcon)
                node->icon().paint(&painter, QRect(rightOf(rect) - 23, bottomOf(rect) - 23, 16, 16));
        }
        if (selected) {
            const QColor frame = QColor::fromRgb(m_selectColour);
            const int w = rect.width();
            const int h = rect.height();
            // The frame is 3 pixels thick but never more than the cell: a cell 2 wide gets 2.
            const int t = std::min({3, w, h});
            painter.fillRect(QRect(rect.x(), rect.y(), w, t), frame);
            painter.fillRect(QRect(rect.x(), rect.y() + h - t, w, t), frame);
            painter.fillRect(QRect(rect.x(), rect.y(), t, h), frame);
            painter.fillRect(QRect(rect.x() + w - t, rect.y(), t, h), frame);
        }
    } catch (...) {
        // Nothing thrown here reaches the caller's paint code; the cell is requested again
        // instead.
        warnCaught("A thumbnail cell could not be painted");
        PostTrigger(0, index);
    }
}

}  // namespace vantelo
