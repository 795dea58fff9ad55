// Times the browser as the main window builds it: listing a large folder, the first screenful of thumbnails, and the
// longest interface-thread event while the view scrolls and the renderer works.
//
// Usage: browser_bench --list DIR --exif DIR --bare DIR [--runs N]
//   --list  a folder of many images (listing time and scrolling)
//   --exif  camera JPEGs with embedded thumbnails
//   --bare  the same pictures without metadata
// Run under QT_QPA_PLATFORM=offscreen. The desktop thumbnail cache used is a private temporary folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include "browser/FolderListView.h"
#include "browser/FolderTreeView.h"
#include "browser/ShellNode.h"
#include "browser/ThumViewEx.h"
#include "imagefiles/format_table.h"

using namespace vantelo;

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds, so durations well below one millisecond still compare correctly.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// An application that measures how long the interface thread spends in each
/// event it dispatches (the outermost dispatch only; nested ones are part of it).
class MeteredApp : public QApplication {
public:
    using QApplication::QApplication;

    // Every event Qt delivers on this thread passes through here. An outermost dispatch is timed
    // as a whole, so work done by events sent from inside a handler is charged to the handler that
    // sent them.
    bool notify(QObject* receiver, QEvent* event) override
    {
        // The depth is kept up to date even while metering is off. Without that, metering switched
        // on inside a handler would take that handler's nested events for outermost ones.
        if (m_depth > 0 || !m_metering) {
            ++m_depth;
            const bool r = QApplication::notify(receiver, event);
            --m_depth;
            return r;
        }
        ++m_depth;
        const auto start = Clock::now();
        const bool r = QApplication::notify(receiver, event);
        const double ms = msSince(start);
        --m_depth;
        ++m_events;
        if (ms > m_longest) {
            m_longest = ms;
            m_longestType = int(event->type());
        }
        if (ms > 16.0)
            ++m_over16;
        return r;
    }

    // Clears the figures of the previous measurement but leaves the depth alone, since it
    // describes dispatches that may still be running. Call it from outside an event handler, as
    // main does: events nested in a running dispatch are not timed.
    void startMetering()
    {
        m_metering = true;
        m_longest = 0;
        m_longestType = 0;
        m_events = 0;
        m_over16 = 0;
    }
    // The figures stay readable until the next startMetering().
    void stopMetering() { m_metering = false; }
    double longest() const { return m_longest; }
    int longestType() const { return m_longestType; }
    long events() const { return m_events; }
    long over16() const { return m_over16; }

private:
    // Dispatches now on the stack; 0 means that the next one is outermost.
    int m_depth = 0;
    bool m_metering = false;
    double m_longest = 0;
    int m_longestType = 0;
    long m_events = 0;
    long m_over16 = 0;
};

/// Counts the files of one folder that anything opens (the folder itself not included).
class OpenCounter {
public:
    explicit OpenCounter(const QString& folder)
    {
        // Non-blocking, so that take() can read until the queue is empty and return instead of
        // waiting for the next open.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    /// Files opened since the last call; -1 when opens cannot be watched.
    int take()
    {
        // The negative answer keeps "cannot tell" apart from a true count of 0.
        if (m_fd < 0)
            return -1;
        int files = 0;
        // The kernel writes whole inotify_event records into the buffer, so it must be aligned for
        // that type before the cast below.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // An empty queue makes the non-blocking read fail, which is the normal way out of the
            // loop.
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event on the watched folder itself carries no name, so its len is 0; an open
                // of a subfolder has IN_ISDIR set. Neither counts. What is counted is open events,
                // so a file opened at two separate times can add 2.
                if (e->len > 0 && !(e->mask & IN_ISDIR))
                    ++files;
                // Records vary in length: len covers the name with its padding, so this lands on
                // the start of the next record.
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return files;
    }

private:
    int m_fd = -1;
};

/// Runs the event loop until done() holds (checked every 2 ms) or timeoutMs passes; answers whether it held.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    // done() runs inside a timer event of this loop, on the interface thread. While MeteredApp is
    // metering, the time done() takes is therefore part of the measured events and shows up under
    // "timer".
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    bool held = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            held = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    // A condition that already holds is answered without entering the loop, which would cost at
    // least one poll interval.
    if (done())
        return true;
    loop.exec();
    return held;
}

// Handles events for a fixed time, whatever happens meanwhile; used to let pending work run out
// before or after a measurement.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

const char* eventName(int type)
{
    switch (type) {
    case QEvent::Timer: return "timer";
    case QEvent::Paint: return "paint";
    case QEvent::UpdateRequest: return "update request";
    case QEvent::LayoutRequest: return "layout request";
    case QEvent::MetaCall: return "queued call";
    case QEvent::SockAct: return "socket notifier";
    // The item trigger type is the program's own and not a QEvent enumerator, so it is compared as
    // a number here.
    default: return type == int(ItemTriggerMessage) ? "item trigger" : "other";
    }
}

// Takes a copy because it sorts. An even count averages the middle two: 4, 1, 3, 2 sorts to 1, 2,
// 3, 4 and gives 2.5. An empty vector gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

/// The browser as the main window wires it.
struct Browser {
    // Parent of the tree and the list, which Qt deletes along with it; the two raw pointers below
    // own nothing.
    QWidget window;
    TFolderTreeView* tree;
    TFolderListView* list;
    TThumView cache;

    // The callbacks set here capture this, so the object must stay where it was built for as long
    // as the list can call them.
    Browser()
    {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        tree = new TFolderTreeView(&window);
        list = new TFolderListView(&window);
        tree->setFixedSize(240, 600);
        list->setFixedSize(800, 600);
        layout->addWidget(tree);
        layout->addWidget(list);

        list->setThumbnailMode(true, {94, 94});
        tree->setShellListView(list);
        if (const Status s = tree->setRoot(QStringLiteral("rfDesktop")); !s)
            std::fprintf(stderr, "setRoot: %s\n", s.error().message.c_str());
        list->setAutoRefresh(true);
        tree->setAutoRefresh(true);
        cache.setOnLoadBitmap(imageFileThumbLoader(false));
        cache.setExtensions(extensionList());
        cache.BindListView(list);
        // The same 94 by 94 as given to setThumbnailMode above; change both together.
        cache.setThumbWidth(94);
        cache.setThumbHeight(94);
        cache.setShowFileIcon(false);  // the main window's default
        list->SetIconSpacing(0, 0);
        cache.setCapacity(200);
        cache.setUseShellPreview(false);
        list->OnAddFolder = [this](const TShellNode& n) { return cache.FilterNode(n); };
        list->OnItemTrigger = [this](int c, int i) { cache.HandleTrigger(c, i); };
        list->OnCustomDrawItem = [this](QPainter& p, const QRect& r, int i, QStyle::State s, bool&) {
            cache.PaintCell(p, r, list->NodeAt(i), s & QStyle::State_Selected, i);
        };
        list->OnViewChanged = [this] { cache.ViewChanged(); };
        window.show();
    }

    /// The visible items, as the renderer sees them.
    std::vector<int> visibleItems() const
    {
        // Walks from the first visible index to the first item that is not visible, so it relies
        // on the visible items being one unbroken run. A negative first index is treated as 0.
        std::vector<int> items;
        const int n = list->itemCount();
        for (int i = std::max(0, cache.FirstVisibleIndex()); i < n && cache.ItemVisible(i); ++i)
            items.push_back(i);
        return items;
    }

    /// Every visible image item has an entry (a cell, or a failed file).
    bool visibleCellsReady(int* failed = nullptr) const
    {
        const std::vector<int> items = visibleItems();
        // No visible items means not ready; otherwise a wait could end before the list has
        // anything to show.
        if (items.empty())
            return false;
        int bad = 0;
        for (int i : items) {
            const ShellNodePtr node = list->NodeAt(i);
            // Folders are passed over, so a view showing only folders counts as ready at once.
            // Callers waiting for a particular folder must check shows() as well.
            if (!node || node->IsFolder())
                continue;
            const std::string path = node->FileSystemPath().toStdString();
            if (cache.FindEntry(path) < 0)
                return false;
            // An entry without an image is a file that could not be loaded. It counts as ready, or
            // one bad file would hold up the wait until its timeout.
            if (cache.entryImage(path).isNull())
                ++bad;
        }
        // Written only when all cells are ready; after a false answer the caller's number is
        // unchanged.
        if (failed)
            *failed = bad;
        return true;
    }

    bool shows(const QString& folder) const
    {
        const ShellNodePtr node = list->folderNode();
        return node && IsSameItem(node->absoluteId(), folder);
    }
};

// Comparing neighbours is enough for the whole order. Only a later item that sorts strictly before
// its predecessor fails, so equal items pass, as does a list of none or one.
bool sortedAsShown(const TFolderListView& list)
{
    for (int i = 1; i < list.itemCount(); ++i)
        if (nodeLess(*list.NodeAt(i), *list.NodeAt(i - 1)))
            return false;
    return true;
}

// Makes the path absolute and drops a trailing slash. This matters for the neutral folder in main:
// the parent of "/a/b" is "/a", but for "/a/b/" QFileInfo would answer "/a/b".
QString cleanFolder(const char* text)
{
    return QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(text)).absoluteFilePath());
}

}  // namespace

int main(int argc, char** argv)
{
    QString listDir, exifDir, bareDir;
    int runs = 3;
    // Options come in pairs of name and value. An unknown name is skipped along with its value,
    // and a last argument without a partner is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--list")
            listDir = cleanFolder(argv[i + 1]);
        else if (a == "--exif")
            exifDir = cleanFolder(argv[i + 1]);
        else if (a == "--bare")
            bareDir = cleanFolder(argv[i + 1]);
        else if (a == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    if (listDir.isEmpty() || exifDir.isEmpty() || bareDir.isEmpty()) {
        std::fprintf(stderr, "usage: browser_bench --list DIR --exif DIR --bare DIR [--runs N]\n");
        return 2;
    }

    // The desktop thumbnail cache goes to a private folder; the user's is never touched.
    QTemporaryDir cacheHome;
    if (!cacheHome.isValid())
        return 1;
    // Set before the application and the browser exist, so that whatever looks up the cache
    // location finds the private one. The temporary folder is declared before both and so is
    // removed after they are gone.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));

    MeteredApp app(argc, argv);
    Browser b;
    settle(200);
    std::printf("window: list %dx%d, grid %dx%d, %s platform\n", b.list->viewport()->width(),
                b.list->viewport()->height(), b.list->gridSize().width(), b.list->gridSize().height(),
                qPrintable(QGuiApplication::platformName()));

    // A neutral place to go between runs: the folder above the corpus folders.
    const QString neutral = QFileInfo(listDir).absolutePath();
    // Leaves the folder under test, so that each timed SelectPath is a real change of folder.
    auto goNeutral = [&] {
        (void)b.tree->SelectPath(neutral);
        settle(30);
    };

    // --- listing ---------------------------------------------------------------------------
    {
        b.cache.SetPaused(true);  // nothing but listing and painting
        OpenCounter opens(listDir);
        std::vector<double> populated, painted;
        int count = 0;
        bool sorted = true, treeFollows = true;
        int filesOpened = 0;
        // Makes runs + 1 visits: with 3 runs there are 4, the first printed by itself and the
        // other 3 going into the medians.
        for (int r = 0; r <= runs; ++r) {
            // The first visit starts from the Desktop, so the tree opens every folder on the way.
            if (r > 0)
                goNeutral();
            (void)opens.take();
            const auto t0 = Clock::now();
            const Status s = b.tree->SelectPath(listDir);
            const double tList = msSince(t0);
            QCoreApplication::processEvents();  // the first paint of the list
            const double tPaint = msSince(t0);
            if (!s) {
                std::fprintf(stderr, "SelectPath: %s\n", s.error().message.c_str());
                return 1;
            }
            // Read after painting, so it covers files opened by the listing and by the first
            // paint; take() before the clock started threw away earlier opens.
            const int opened = opens.take();
            filesOpened = std::max(filesOpened, opened);
            count = b.list->itemCount();
            sorted = sorted && sortedAsShown(*b.list);
            const ShellNodePtr sel = b.tree->SelectedNode();
            treeFollows = treeFollows && sel && IsSameItem(sel->absoluteId(), listDir) && b.shows(listDir);
            if (r == 0) {
                std::printf("listing %d items, first visit (tree opens its path): %.1f ms, painted %.1f ms\n", count,
                            tList, tPaint);
            } else {
                populated.push_back(tList);
                painted.push_back(tPaint);
            }
        }
        std::printf("listing %d items, again (median of %d): %.1f ms, painted %.1f ms; sorted %s, tree selected %s, "
                    "files opened %d\n",
                    count, runs, median(populated), median(painted), sorted ? "yes" : "NO",
                    treeFollows ? "yes" : "NO", filesOpened);
        b.cache.SetPaused(false);
    }

    // --- first screenful -------------------------------------------------------------------
    struct Config {
        const char* label;
        QString folder;
        bool exif;
        bool shell;
        bool coldShell;
    };
    // The order matters: each warm entry follows the cold one for the same folder and leaves the
    // thumbnail folder alone, so it starts with whatever the cold runs stored there.
    const std::vector<Config> configs = {
        {"EXIF on, shell preview off", exifDir, true, false, false},
        {"EXIF off, shell preview off", bareDir, false, false, false},
        {"EXIF off, shell preview on, cold", bareDir, false, true, true},
        {"EXIF off, shell preview on, warm", bareDir, false, true, false},
        {"EXIF on, shell preview on, cold", exifDir, true, true, true},
        {"EXIF on, shell preview on, warm", exifDir, true, true, false},
    };
    const QString thumbs = cacheHome.path() + QStringLiteral("/thumbnails");
    for (const Config& c : configs) {
        std::vector<double> times;
        double longest = 0;
        int visible = 0, failed = 0;
        bool complete = true;
        for (int r = 0; r < runs; ++r) {
            goNeutral();
            // Drops the cells of the previous run; otherwise the wait below could be met by old
            // entries.
            b.cache.ClearAll();
            b.cache.setOnLoadBitmap(imageFileThumbLoader(c.exif));
            b.cache.setUseShellPreview(c.shell);
            if (c.coldShell)
                QDir(thumbs).removeRecursively();
            settle(20);
            app.startMetering();
            const auto t0 = Clock::now();
            (void)b.tree->SelectPath(c.folder);
            // shows() is needed because the neutral folder may display nothing but folders, which
            // visibleCellsReady() accepts at once.
            const bool done = runUntil([&] { return b.shows(c.folder) && b.visibleCellsReady(&failed); }, 60000);
            const double t = msSince(t0);
            app.stopMetering();
            complete = complete && done;
            // A run that hits the 60-second limit is kept in the times too, and the line is then
            // marked INCOMPLETE.
            times.push_back(t);
            longest = std::max(longest, app.longest());
            visible = int(b.visibleItems().size());
        }
        std::printf("first screenful, %-34s %7.0f ms (median of %d, best %.0f), %d cells%s%s; longest event %.1f ms\n",
                    c.label, median(times), runs, *std::min_element(times.begin(), times.end()), visible,
                    failed ? " (some failed)" : "", complete ? "" : " INCOMPLETE", longest);
    }

    // --- scrolling -------------------------------------------------------------------------
    struct Scroll {
        bool paused;
        int rows;    // rows per step
        int stepMs;  // time between steps
    };
    const int rowHeight = b.list->gridSize().height();
    // The paused pass gives the cost of scrolling alone. The others add the renderer, first at 2
    // rows every 40 ms (50 rows a second), then at 4 rows every 250 ms (16 a second).
    for (const Scroll sc : {Scroll{true, 2, 40}, Scroll{false, 2, 40}, Scroll{false, 4, 250}}) {
        const bool paused = sc.paused;
        goNeutral();
        b.cache.ClearAll();
        // Shared ownership, because the cache keeps the loader after this pass ends; atomic, so
        // that counting and reading may happen on different threads.
        auto decoded = std::make_shared<std::atomic<int>>(0);
        b.cache.setOnLoadBitmap([decoded, inner = imageFileThumbLoader(false)](const std::string& path, Bitmap& bitmap,
                                                                               int w, int h) {
            // Counted before loading, so files that fail are included.
            ++*decoded;
            return inner(path, bitmap, w, h);
        });
        b.cache.setUseShellPreview(false);
        b.cache.SetPaused(paused);
        (void)b.tree->SelectPath(listDir);
        settle(paused ? 50 : 1500);  // the renderer is busy with the first screenful
        QScrollBar* bar = b.list->verticalScrollBar();
        const int step = sc.rows * rowHeight;
        const int stepMs = sc.stepMs;
        app.startMetering();
        // Leaves out the files decoded for the first screenful, before scrolling began.
        const int decodedBefore = *decoded;
        const auto t0 = Clock::now();
        int steps = 0;
        auto next = Clock::now();
        runUntil(
            [&] {
                if (Clock::now() < next)
                    return false;
                // Counted from now and not from the previous due time, so a late step delays the
                // following ones instead of causing a burst to catch up.
                next = Clock::now() + std::chrono::milliseconds(stepMs);
                // A list that fits the view has a maximum of 0 and ends here with 0 steps.
                if (bar->value() >= bar->maximum())
                    return true;
                bar->setValue(std::min(bar->maximum(), bar->value() + step));
                ++steps;
                return false;
            },
            120000);
        // The scrolling time stops here, while metering and the decoded count run on through the
        // wait below.
        const double t = msSince(t0);
        // The renderer finishes the last screen while the view stands still.
        settle(paused ? 50 : 1500);
        app.stopMetering();
        std::printf("scrolling %d items top to bottom (%d steps of %d px every %d ms, %.1f s), renderer %s: longest "
                    "event %.1f ms (%s), %ld of %ld events over 16 ms, %d files decoded meanwhile\n",
                    b.list->itemCount(), steps, step, stepMs, t / 1000, paused ? "paused" : "working", app.longest(),
                    eventName(app.longestType()), app.over16(), app.events(), *decoded - decodedBefore);
        b.cache.SetPaused(false);
    }
    b.cache.SetPaused(true);
    return 0;
}
