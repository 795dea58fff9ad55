// The thumbnail cache of the image list: finished cells keyed by path hash, the
// low-priority renderer thread that makes the cells of the visible items, and
// the painting of a cell into the list's item area.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/ShellNode.h"
#include "imagefiles/bitmap.h"

class QPainter;

namespace vantelo {

/// What the cache asks of its image list. Called on the interface thread only
/// (the renderer never calls it). Rectangles are in the list's viewport
/// coordinates; "none" where the list has nothing to give.
class ThumbListHost {
public:
    virtual ~ThumbListHost() = default;
    /// The number of items in the list.
    virtual int itemCount() const = 0;
    /// The node of item index, null when there is none.
    virtual ShellNodePtr nodeAt(int index) const = 0;
    /// The icon (cell) rectangle of item index.
    virtual std::optional<QRect> iconRect(int index) const = 0;
    /// The item's icon and caption together.
    virtual std::optional<QRect> itemBounds(int index) const = 0;
    /// The visible area of the list.
    virtual QRect clientRect() const = 0;
    /// The scroll position: where the client area's top-left lies in the view.
    virtual std::optional<QPoint> viewOrigin() const = 0;
    /// The bounding rectangle of all items.
    virtual std::optional<QRect> viewRect() const = 0;
    /// Repaints item index (a cell became ready or was dropped).
    virtual void repaintItem(int index) = 0;
};

/// The loader the cache calls on its renderer thread: fills bitmap with the
/// picture of path and answers success. wantWidth x wantHeight is the size the
/// picture should still cover when a decoder can give a reduced one.
using ThumbLoader = std::function<bool(const std::string& path, Bitmap& bitmap, int wantWidth, int wantHeight)>;

/// The program's loader for cells: with useExifThumbnail a JPEG gives its
/// embedded thumbnail; JPEGs without one (and every JPEG without
/// useExifThumbnail) are decoded at the largest DCT reduction that still
/// covers the wanted size. Cells show photos upright when upright is set,
/// and in sRGB through their colour profiles.
ThumbLoader imageFileThumbLoader(bool useExifThumbnail, bool photoshopFirst = true, bool upright = true);

/// The renderer thread's name, as the system lists it.
inline constexpr const char* kThumbRendererName = "vantelo-thumbs";
/// The renderer's nice value: it gives way to the interface and to other
/// programs, yet still gets its share when the machine is busy.
inline constexpr int kThumbRendererNice = 10;

/// An item of the list as the renderer sees it (copied on the interface
/// thread: the renderer never touches the list's nodes).
struct ThumbItem {
    std::string path;
    bool folder = false;
};

/// What the renderer reads of the list, published by the interface thread.
struct ThumbViewSnapshot {
    int firstVisible = -1;                 ///< FirstVisibleIndex
    int originY = 0;                       ///< vertical scroll offset
    int visibleCapacity = 0;               ///< VisibleCapacity
    std::vector<ThumbItem> visibleItems;   ///< items firstVisible.. that are visible, in order
};

/// What one renderer works with, copied from the cache when it starts: later
/// changes of the cache's settings never reach a renderer under way.
struct ThumbRenderSettings {
    int width = 94;   ///< cell size in device pixels
    int height = 94;
    qreal dpr = 1.0;
    std::string extensions;
    bool useShellPreview = false;
    bool upright = true;
    std::string thumbnailRoot;
    ThumbLoader loader;
};

/// The stop request of one renderer: it makes no further cell and its pauses
/// end at once. A pause lets it keep the cell it is finishing (as an entry,
/// announced when the pause ends); any other stop discards it.
class RenderRun {
public:
    bool stopRequested() const { return m_stop.load() != kRunning; }
    bool discarding() const { return m_stop.load() == kDiscard; }
    /// Raises the request; a discarding stop is never lowered to a keeping one.
    void requestStop(bool keepFinished);
    /// Waits ms milliseconds or until a stop is requested.
    void pause(int ms);
    /// The item index of the cell kept after a pause, -1 when none.
    std::atomic<int> keptIndex{-1};

private:
    static constexpr int kRunning = 0, kKeep = 1, kDiscard = 2;
    std::atomic<int> m_stop{kRunning};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

class TThumView;

/// The renderer thread: one at a time, started and stopped by its cache.
class TThumDraw {
public:
    TThumDraw(TThumView& cache, RenderRun& run, ThumbRenderSettings settings)
        : m_cache(cache), m_run(run), m_settings(std::move(settings))
    {
    }
    /// The thread's body: low priority, then the render loop (its cache is
    /// told of the end by the thread's caller).
    void Execute();

private:
    void renderLoop();
    bool needsCell(const ThumbItem& item) const;
    TThumView& m_cache;
    RenderRun& m_run;
    const ThumbRenderSettings m_settings;
};

/// The result of making one cell.
enum class ThumbResult {
    Made = 0,     ///< cell made
    Failed = -1,  ///< the file cannot become a thumbnail: cache it without bitmap
    Retry = 1,    ///< stopped or another failure: try again later
};

/// The thumbnail cache bound to one image list (interface thread), with its
/// renderer thread.
class TThumView : public QObject {
public:
    explicit TThumView(QObject* parent = nullptr);
    ~TThumView() override;

    /// Binds the list; null unbinds (after stopping the renderer).
    void BindListView(ThumbListHost* host);

    /// Cell size in logical pixels; values below 64 store 64.
    void setThumbWidth(int width);
    void setThumbHeight(int height);
    int ThumbWidth() const { return m_thumbWidth; }
    int ThumbHeight() const { return m_thumbHeight; }
    /// Cells are rendered at this many device pixels per logical pixel.
    void setDevicePixelRatio(qreal ratio);
    qreal devicePixelRatio() const { return m_dpr; }
    void setBackColour(QColor colour) { m_backColour = colour.rgb(); }
    void setSelectColour(QColor colour) { m_selectColour = colour.rgb(); }
    QColor BackColour() const { return QColor::fromRgb(m_backColour); }
    QColor SelectColour() const { return QColor::fromRgb(m_selectColour); }
    // The setters below that the renderer reads stop it first (without
    // waiting); the next trigger starts one again with the new values.
    /// Lower-case extensions, each followed by ";".
    void setExtensions(const std::string& extensions);
    std::string Extensions() const;
    void setCapacity(int capacity) { m_capacity = std::max(1, capacity); }
    int Capacity() const { return m_capacity; }
    void setShowFileIcon(bool show) { m_showFileIcon = show; }
    bool ShowFileIcon() const { return m_showFileIcon; }
    /// Try the desktop's thumbnail cache before the loader (and fill it).
    void setUseShellPreview(bool use) { m_useShellPreview = use; }
    bool UseShellPreview() const { return m_useShellPreview; }
    /// Cells show photos upright (the loader's business). The desktop cache
    /// holds upright thumbnails only, so cells shown as stored never use it.
    void setShowUpright(bool upright);
    bool ShowUpright() const { return m_upright; }
    /// Where the desktop thumbnail cache lives (default thumbnailRoot()).
    void setThumbnailRoot(const std::string& root);
    /// The loader (called on the renderer thread); none restores the default.
    void setOnLoadBitmap(ThumbLoader loader);

    /// True when the path's extension is one of Extensions.
    bool IsImageFile(const std::string& path) const;
    /// The list's filter: folders, and image files.
    bool FilterNode(const TShellNode& node) const;

    /// True stops the renderer and keeps it from starting; false starts it.
    /// Never waits for the renderer: a picture it is decoding is finished in
    /// the background; from the call on it touches nothing of the list, posts
    /// no trigger and writes nothing to disk. Its cell is kept as an entry
    /// and its item repainted when the pause ends; a failure is not kept.
    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }
    /// Stops the renderer (without waiting) and removes every entry.
    void ClearAll();
    /// Starts the renderer unless one runs, the cache is paused or closing, or
    /// no list is bound. While a stopped renderer is still finishing its last
    /// picture, the start is remembered and made when it has ended.
    void StartRenderer();
    /// Asks the renderer to end and returns at once; from then on it publishes
    /// nothing. Only the destructor waits for the thread.
    void StopRenderer();
    /// A renderer thread is running (perhaps one asked to end that is still
    /// finishing its last picture).
    bool isRendering() const { return m_running; }

    /// The list's item trigger: a code below 100 publishes the view and starts
    /// the renderer; 100 drops the item's entry; 100 and above repaint the item.
    void HandleTrigger(int code, int index);
    /// The list calls this after every scroll, resize or change of its items:
    /// the renderer sees the new visible items.
    void ViewChanged();

    /// Paints item index's cell into rect: background, the centred cell (or the
    /// folder's icon), the file icon when enabled and a 3-pixel selection frame.
    /// A cell still missing posts a start trigger.
    void PaintCell(QPainter& painter, const QRect& rect, const ShellNodePtr& node, bool selected, int index);

    /// Makes the cell of one file at width x height device pixels.
    ThumbResult MakeThumbnail(const std::string& path, int width, int height, Bitmap& cell);

    /// Index of the entry of path (oldest first), -1 when none.
    int FindEntry(const std::string& path) const;
    /// The entry's cell (null for an entry without bitmap or none).
    QImage entryImage(const std::string& path) const;
    /// The number of entries.
    int entryCount() const;

    // Pieces of the list's geometry, on the interface thread.
    bool ItemVisible(int index) const;
    int FirstVisibleIndex() const;
    int VisibleCapacity() const;

private:
    friend class TThumDraw;
    struct Entry {
        std::uint32_t key = 0;
        QImage image;  // null: the file failed
    };

    void addEntryLocked(std::uint32_t key, QImage image);  // with m_lock held
    void RemoveEntry(int index);
    int findKey(std::uint32_t key) const;  // with m_lock held
    void PostTrigger(int code, int index);
    /// The renderer's result, unless run was asked to stop: the entry, and
    /// for a cell the repaint trigger of item index.
    void publish(RenderRun& run, std::uint32_t key, QImage image, int index);
    ThumbRenderSettings currentSettings() const;
    ThumbResult makeCell(const ThumbRenderSettings& settings, const RenderRun& run, const std::string& path,
                         int width, int height, Bitmap& cell) const;
    void stopRenderer(bool keepFinished);
    void threadEnded(std::shared_ptr<RenderRun> run);    // renderer side, its last step
    void rendererEnded(const std::shared_ptr<RenderRun>& run);  // interface side
    void repaintKept();

    // Reading the published view (renderer side).
    bool viewItem(int index, ThumbItem& item) const;
    int viewFirst() const;
    int viewOriginY() const;
    int viewCapacity() const;

    ThumbListHost* m_host = nullptr;
    int m_thumbWidth = 94;
    int m_thumbHeight = 94;
    qreal m_dpr = 1.0;
    std::atomic<QRgb> m_backColour{0xFF808080u};
    std::atomic<QRgb> m_selectColour{0xFF0078D7u};
    std::string m_extensions = ".bmp;.jpg;.jpe;.jpeg;";
    std::atomic<int> m_capacity{300};
    std::atomic<bool> m_showFileIcon{true};
    std::atomic<bool> m_useShellPreview{false};
    bool m_upright = true;
    std::string m_thumbnailRoot;
    ThumbLoader m_loader;

    mutable std::mutex m_lock;  // guards m_entries
    std::deque<Entry> m_entries;

    mutable std::mutex m_viewLock;  // guards m_view
    ThumbViewSnapshot m_view;

    std::thread m_thread;
    std::shared_ptr<RenderRun> m_run;  // the last renderer started; set under m_lock
    std::atomic<bool> m_running{false};
    bool m_paused = false;
    bool m_closing = false;
    bool m_starting = false;
    bool m_startPending = false;  // a start asked for while a stopped renderer ends
    int m_keptIndex = -1;         // a kept cell's item, repainted when not paused
};

}  // namespace vantelo
