// The thumbnail cache of the image list: finished cells keyed by path hash, the
// idle-priority renderer thread that makes the cells of the visible items, and
// the painting of a cell into the list's item area.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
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
/// embedded thumbnail; without it JPEGs are decoded at the largest DCT
/// reduction that still covers the wanted size.
ThumbLoader imageFileThumbLoader(bool useExifThumbnail, bool photoshopFirst = true);

/// What the renderer reads of the list, published by the interface thread.
struct ThumbViewSnapshot {
    int firstVisible = -1;                  ///< FirstVisibleIndex
    int originY = 0;                        ///< vertical scroll offset
    int visibleCapacity = 0;                ///< VisibleCapacity
    std::vector<ShellNodePtr> visibleNodes; ///< items firstVisible.. that are visible, in order
};

class TThumView;

/// The renderer thread: one at a time, started and stopped by its cache.
class TThumDraw {
public:
    explicit TThumDraw(TThumView& cache) : m_cache(cache) {}
    /// The thread's body: idle priority, then the render loop.
    void Execute();

private:
    void renderLoop();
    TThumView& m_cache;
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
    // The setters below that the renderer reads stop it first; the next
    // trigger starts it again with the new values.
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
    /// Where the desktop thumbnail cache lives (default thumbnailRoot()).
    void setThumbnailRoot(const std::string& root);
    /// The loader (called on the renderer thread); none restores the default.
    void setOnLoadBitmap(ThumbLoader loader);

    /// True when the path's extension is one of Extensions.
    bool IsImageFile(const std::string& path) const;
    /// The list's filter: folders, and image files.
    bool FilterNode(const TShellNode& node) const;

    /// True stops the renderer and keeps it from starting; false starts it.
    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }
    /// Stops the renderer and removes every entry.
    void ClearAll();
    /// Starts the renderer unless one runs, the cache is paused or closing, or
    /// no list is bound.
    void StartRenderer();
    /// Asks the renderer to end and waits until it has.
    void StopRenderer();
    /// A renderer thread is running.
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

    void AddEntry(std::uint32_t key, QImage image);
    void RemoveEntry(int index);
    int findKey(std::uint32_t key) const;  // with m_lock held
    void PostTrigger(int code, int index);
    void threadEnded();

    // Reading the published view (renderer side).
    bool viewItem(int index, ShellNodePtr& node) const;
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
    std::string m_thumbnailRoot;
    ThumbLoader m_loader;

    mutable std::mutex m_lock;  // guards m_entries
    std::deque<Entry> m_entries;

    mutable std::mutex m_viewLock;  // guards m_view
    ThumbViewSnapshot m_view;

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_terminate{false};
    bool m_paused = false;
    bool m_closing = false;
    bool m_starting = false;
};

}  // namespace vantelo
