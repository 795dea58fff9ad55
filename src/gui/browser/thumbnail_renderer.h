// The thumbnail renderer: one low-priority thread that makes the cells of the
// visible items of an image list, as the list last published them.
#pragma once

#include <QImage>
#include <QRgb>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "imagefiles/bitmap.h"

namespace vantelo {

class ThumbnailCache;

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

/// The list's view as last published: written by the interface thread, read
/// by the renderer.
class PublishedView {
public:
    void publish(ThumbViewSnapshot view);
    /// Item index of the visible items; false outside them.
    bool item(int index, ThumbItem& item) const;
    int first() const;
    int originY() const;
    int capacity() const;

private:
    mutable std::mutex m_lock;  // guards m_view
    ThumbViewSnapshot m_view;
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

/// The result of making one cell.
enum class ThumbResult {
    Made = 0,     ///< cell made
    Failed = -1,  ///< the file cannot become a thumbnail: cache it without bitmap
    Retry = 1,    ///< stopped or another failure: try again later
};

/// Makes the cell of one file at width x height device pixels on the
/// background colour (read when the cell is laid out), through the desktop's
/// thumbnail cache when the settings allow it.
ThumbResult makeThumbCell(const ThumbRenderSettings& settings, const RenderRun& run, const std::string& path,
                          int width, int height, const std::atomic<QRgb>& backColour, Bitmap& cell);

/// What a renderer shares with its list's cache; all of it outlives the renderer.
struct ThumbRendererLinks {
    ThumbnailCache& cache;
    const PublishedView& view;
    const std::atomic<QRgb>& backColour;
    /// Announces a new cell of item index (posts its repaint to the interface thread).
    std::function<void(int index)> cellReady;
};

/// The renderer thread: one at a time, started and stopped by its cache.
class TThumDraw {
public:
    TThumDraw(ThumbRendererLinks links, RenderRun& run, ThumbRenderSettings settings)
        : m_links(std::move(links)), m_run(run), m_settings(std::move(settings))
    {
    }
    /// The thread's body: low priority, then the render loop (its cache is
    /// told of the end by the thread's caller).
    void Execute();

private:
    void renderLoop();
    bool needsCell(const ThumbItem& item) const;
    /// The result, unless the run was asked to stop: the entry, and for a
    /// cell the announcement of item index.
    void publish(std::uint32_t key, QImage image, int index);

    ThumbRendererLinks m_links;
    RenderRun& m_run;
    const ThumbRenderSettings m_settings;
};

}  // namespace vantelo
