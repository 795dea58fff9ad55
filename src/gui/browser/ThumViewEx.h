// The thumbnail view of the image list: binds the list to its cell cache and
// renderer thread, follows the list's visible items and paints a cell into the
// list's item area.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "browser/ShellNode.h"
#include "browser/thumbnail_cache.h"
#include "browser/thumbnail_renderer.h"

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
    virtual ShellNodePtr NodeAt(int index) const = 0;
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
    void setCapacity(int capacity) { m_cache.setCapacity(capacity); }
    int Capacity() const { return m_cache.capacity(); }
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
    void PostTrigger(int code, int index);
    ThumbRenderSettings currentSettings() const;
    /// Raises the renderer's stop request (a pause keeps its finished cell).
    void requestRendererStop(bool keepFinished);
    void threadEnded(std::shared_ptr<RenderRun> run);    // renderer side, its last step
    void rendererEnded(const std::shared_ptr<RenderRun>& run);  // interface side
    void repaintKept();

    ThumbListHost* m_host = nullptr;
    int m_thumbWidth = 94;
    int m_thumbHeight = 94;
    qreal m_dpr = 1.0;
    std::atomic<QRgb> m_backColour{0xFF808080u};
    std::atomic<QRgb> m_selectColour{0xFF0078D7u};
    std::string m_extensions = ".bmp;.jpg;.jpe;.jpeg;";
    std::atomic<bool> m_showFileIcon{true};
    std::atomic<bool> m_useShellPreview{false};
    bool m_upright = true;
    std::string m_thumbnailRoot;
    ThumbLoader m_loader;

    ThumbnailCache m_cache;
    PublishedView m_view;

    std::thread m_thread;
    std::shared_ptr<RenderRun> m_run;  // the last renderer started; set under the cache's lock
    std::atomic<bool> m_running{false};
    bool m_paused = false;
    bool m_closing = false;
    bool m_starting = false;
    bool m_startPending = false;  // a start asked for while a stopped renderer ends
    int m_keptIndex = -1;         // a kept cell's item, repainted when not paused
};

}  // namespace vantelo
