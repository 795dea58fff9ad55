// Tests of the thumbnail cache: capacity, cell geometry, failed files,
// transparency, the renderer's visible-first order, its priority and pausing
// that never waits for a decode, and the desktop thumbnail cache.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../core/imagefiles/exif_test_builders.h"
#include "browser/ThumViewEx.h"
#include "imagefiles/vanteloImaging.h"
#include "thumbnails/freedesktop_thumbnails.h"
#include "thumbnails/thumbnail_cell.h"
#include "test_images.h"

using namespace vantelo;

namespace {

constexpr QRgb kBack = 0xFF102030u;
constexpr QRgb kSelect = 0xFFFF00FFu;

/// A list laid out as a grid: cells of cellSide pixels every `pitch` pixels,
/// `columns` to a row, scrolled down by originY.
class GridHost : public ThumbListHost {
public:
    std::vector<ShellNodePtr> nodes;
    int columns = 4;
    int cellSide = 100;
    int pitch = 110;
    QRect client{0, 0, 400, 90};
    int originY = 0;
    std::optional<QRect> bounds = QRect(0, 0, 100, 100);
    std::vector<int> repainted;

    int itemCount() const override { return int(nodes.size()); }
    ShellNodePtr NodeAt(int i) const override { return i >= 0 && i < itemCount() ? nodes[std::size_t(i)] : nullptr; }
    std::optional<QRect> iconRect(int i) const override
    {
        if (i < 0 || i >= itemCount())
            return std::nullopt;
        return QRect((i % columns) * pitch, (i / columns) * pitch - originY, cellSide, cellSide);
    }
    std::optional<QRect> itemBounds(int i) const override { return i == 0 ? bounds : std::nullopt; }
    QRect clientRect() const override { return client; }
    std::optional<QPoint> viewOrigin() const override { return QPoint(0, originY); }
    std::optional<QRect> viewRect() const override
    {
        const int rows = (itemCount() + columns - 1) / columns;
        return QRect(0, 0, columns * pitch, rows * pitch);
    }
    void repaintItem(int index) override { repainted.push_back(index); }
};

/// Counts the loader's calls per path.
struct CountingLoader {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::map<std::string, int>> calls = std::make_shared<std::map<std::string, int>>();
    ThumbLoader loader(ThumbLoader inner = imageFileThumbLoader(false))
    {
        return [m = mutex, c = calls, inner](const std::string& path, Bitmap& bitmap, int w, int h) {
            {
                std::lock_guard<std::mutex> guard(*m);
                ++(*c)[path];
            }
            return inner(path, bitmap, w, h);
        };
    }
    int count(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(*mutex);
        return (*calls)[path];
    }
};

/// A loader that holds every call at its start until released, then decodes
/// the file for real: a decode that lasts as long as the test wants.
struct HeldLoader {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        bool released = false;
        bool timedOut = false;
    };
    static constexpr auto kLongest = std::chrono::seconds(4);
    std::shared_ptr<State> state = std::make_shared<State>();

    ThumbLoader loader()
    {
        return [st = state, inner = imageFileThumbLoader(false)](const std::string& path, Bitmap& bitmap, int w, int h) {
            {
                std::unique_lock<std::mutex> lock(st->mutex);
                ++st->entered;
                st->changed.notify_all();
                if (!st->changed.wait_for(lock, kLongest, [&] { return st->released; }))
                    st->timedOut = true;
            }
            return inner(path, bitmap, w, h);
        };
    }
    bool waitEntered(int count)
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        return state->changed.wait_for(lock, std::chrono::seconds(5), [&] { return state->entered >= count; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        state->released = true;
        state->changed.notify_all();
    }
    int entered()
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        return state->entered;
    }
    bool timedOut()
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        return state->timedOut;
    }
};

/// Binds the cache to host with the held loader and starts the renderer:
/// false unless its first decode has begun (and is held).
bool startHeld(TThumView& cache, GridHost& host, HeldLoader& held)
{
    cache.setOnLoadBitmap(held.loader());
    cache.BindListView(&host);
    cache.HandleTrigger(0, 0);
    return held.waitEntered(1);
}

/// A JPEG file whose EXIF block holds a side x (side * 3 / 4) thumbnail and
/// whose main picture cannot be decoded.
void writeExifThumbnailJpeg(const std::string& path, int side)
{
    using namespace exiftest;
    const Bytes file = jpegFile({app1Exif(cameraTiff(true, true, makeJpeg(side, side * 3 / 4)))});
    QFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", path.c_str());
    out.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
}

/// A picture with detail, large enough that its decode and fit take a while.
std::string writeBusy(const QTemporaryDir& dir, const QString& name, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255));
    const QString path = dir.filePath(name);
    if (!image.save(path, "PNG"))
        qFatal("cannot write %s", qPrintable(path));
    return path.toStdString();
}

/// The system's id of the thread named name in this process, 0 when none.
pid_t threadNamed(const QString& name)
{
    const QDir tasks("/proc/self/task");
    for (const QString& entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(entry + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            return pid_t(entry.toInt());
    }
    return 0;
}

std::string writeSolid(const QTemporaryDir& dir, const QString& name, int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    if (!image.save(path, "PNG"))
        qFatal("cannot write %s", qPrintable(path));
    return path.toStdString();
}

ShellNodePtr nodeOf(const std::string& path)
{
    auto node = TShellNode::NodeFromAbsoluteId(QString::fromStdString(path));
    if (!node)
        qFatal("no node for %s", path.c_str());
    return node;
}

void configure(TThumView& cache)
{
    cache.setBackColour(QColor::fromRgb(kBack));
    cache.setSelectColour(QColor::fromRgb(kSelect));
    cache.setExtensions(".bmp;.png;.jpg;.jpeg;");
    cache.setShowFileIcon(false);
    cache.setThumbnailRoot("");
}

/// The bounding box of the pixels that are not the background.
QRect pictureBox(const QImage& cell)
{
    QRect box;
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            if ((cell.pixel(x, y) | 0xFF000000u) != kBack)
                box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

class ThumViewExTest : public QObject {
    Q_OBJECT

private slots:
    void cellGeometry();
    void cellGeometryThroughRendererAtDoubleDensity();
    void fifoEvictsOldestAndCapacityRisesToScreenful();
    void damagedFileIsCachedWithoutCellAndNotReadAgain();
    void rendererMakesVisibleItemsFirstAndStopsWhenPaused();
    void desktopThumbnailUsedWhenCurrentAndWrittenWhenMade();
    void paintCellDrawsBackgroundCellAndFrame();
    void loaderDecodesJpegsReducedToTwiceTheCell();
    void rendererRunsNicedInTheOrdinaryClass();
    void stoppingNeverWaitsForADecode_data();
    void stoppingNeverWaitsForADecode();
    void desktopCacheGetsOnlyThumbnailsLargeEnough_data();
    void desktopCacheGetsOnlyThumbnailsLargeEnough();
    void transparentPicturesBlendWithTheBackground();
};

void ThumViewExTest::cellGeometry()
{
    // Larger pictures are fitted with their aspect ratio, smaller ones are
    // centred and never enlarged.
    struct Case {
        int w, h;
        QRect box;
    };
    const Case cases[] = {
        {300, 200, QRect(0, 15, 94, 63)},
        {50, 40, QRect(22, 27, 50, 40)},
        {94, 94, QRect(0, 0, 94, 94)},
        {95, 94, QRect(0, 0, 94, 93)},
        {200, 300, QRect(15, 0, 63, 94)},
        {1, 1, QRect(46, 46, 1, 1)},
    };
    QTemporaryDir dir;
    TThumView cache;
    configure(cache);
    for (const Case& c : cases) {
        const std::string path = writeSolid(dir, QString("p%1x%2.png").arg(c.w).arg(c.h), c.w, c.h, 0xFF00C000u);
        Bitmap cell;
        QCOMPARE(int(cache.MakeThumbnail(path, 94, 94, cell)), int(ThumbResult::Made));
        QCOMPARE(cell.width(), 94);
        QCOMPARE(cell.height(), 94);
        QImage image(94, 94, QImage::Format_RGB32);
        for (int y = 0; y < 94; ++y)
            std::memcpy(image.scanLine(y), cell.row(y), 94 * 4);
        QCOMPARE(pictureBox(image), c.box);
        QCOMPARE(image.pixel(c.box.center()) | 0xFF000000u, 0xFF00C000u);
    }
}

void ThumViewExTest::cellGeometryThroughRendererAtDoubleDensity()
{
    QTemporaryDir dir;
    GridHost host;
    host.nodes.push_back(nodeOf(writeSolid(dir, "wide.png", 300, 200, 0xFF00C000u)));
    TThumView cache;
    configure(cache);
    cache.setDevicePixelRatio(2.0);
    cache.BindListView(&host);
    cache.HandleTrigger(0, 0);
    const std::string path = host.nodes[0]->FileSystemPath().toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(!cache.entryImage(path).isNull(), 5000);
    const QImage cell = cache.entryImage(path);
    QCOMPARE(cell.size(), QSize(188, 188));
    QCOMPARE(cell.devicePixelRatio(), 2.0);
    QCOMPARE(pictureBox(cell), QRect(0, 31, 188, 125));
    QTRY_COMPARE(host.repainted, std::vector<int>{0});
}

void ThumViewExTest::fifoEvictsOldestAndCapacityRisesToScreenful()
{
    QTemporaryDir dir;
    GridHost host;  // one row of 4 shows at a time: screenful 1 x (4 + 1) = 5
    for (int i = 0; i < 12; ++i)
        host.nodes.push_back(nodeOf(writeSolid(dir, QString("f%1.png").arg(i, 2, 10, QChar('0')), 8, 8, 0xFF0000FFu)));
    auto pathOf = [&](int i) { return host.nodes[std::size_t(i)]->FileSystemPath().toStdString(); };
    TThumView cache;
    configure(cache);
    cache.setCapacity(4);
    cache.BindListView(&host);
    cache.HandleTrigger(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(cache.entryCount(), 4, 5000);
    QTRY_COMPARE(cache.Capacity(), 5);

    host.originY = 110;  // the second row
    cache.ViewChanged();
    QTRY_VERIFY_WITH_TIMEOUT(cache.FindEntry(pathOf(7)) >= 0, 5000);
    // 8 made, 5 kept: the three oldest went, oldest first.
    QCOMPARE(cache.entryCount(), 5);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(cache.FindEntry(pathOf(i)), -1);
    for (int i = 3; i < 8; ++i)
        QCOMPARE(cache.FindEntry(pathOf(i)), i - 3);

    // 10 rows of 12 cells: the screenful 10 x 13 = 130 lifts a capacity of 100.
    TThumView big;
    configure(big);
    big.setCapacity(100);
    GridHost wide;
    wide.nodes = host.nodes;
    wide.client = QRect(0, 0, 1200, 1000);
    big.BindListView(&wide);
    QCOMPARE(big.VisibleCapacity(), 130);
    big.HandleTrigger(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(big.Capacity(), 130, 5000);
    big.setCapacity(100);  // only the owner lowers it
    QCOMPARE(big.Capacity(), 100);
}

void ThumViewExTest::damagedFileIsCachedWithoutCellAndNotReadAgain()
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("broken.jpg");
    {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00garbage-garbage-garbage", 33));
    }
    GridHost host;
    host.nodes.push_back(nodeOf(bad.toStdString()));
    host.nodes.push_back(nodeOf(writeSolid(dir, "good.png", 20, 20, 0xFFFF0000u)));
    const std::string badPath = host.nodes[0]->FileSystemPath().toStdString();
    CountingLoader counter;
    TThumView cache;
    configure(cache);
    cache.setOnLoadBitmap(counter.loader());
    cache.BindListView(&host);
    cache.HandleTrigger(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(cache.entryCount(), 2, 5000);
    QCOMPARE(cache.FindEntry(badPath), 0);
    QVERIFY(cache.entryImage(badPath).isNull());
    // Only the good file's cell is announced.
    QTRY_COMPARE(host.repainted, std::vector<int>{1});

    // Scrolling away and back, and painting the empty cell, read nothing again.
    host.originY = 300;
    cache.ViewChanged();
    QTest::qWait(150);
    host.originY = 0;
    cache.ViewChanged();
    QImage target(120, 120, QImage::Format_RGB32);
    {
        QPainter painter(&target);
        cache.PaintCell(painter, QRect(0, 0, 100, 100), host.nodes[0], false, 0);
    }
    QCOMPARE(target.pixel(50, 50), kBack);
    QTest::qWait(300);
    QCOMPARE(counter.count(badPath), 1);
    QCOMPARE(cache.entryCount(), 2);
}

void ThumViewExTest::rendererMakesVisibleItemsFirstAndStopsWhenPaused()
{
    QTemporaryDir dir;
    GridHost host;
    for (int i = 0; i < 12; ++i)
        host.nodes.push_back(nodeOf(writeSolid(dir, QString("r%1.png").arg(i, 2, 10, QChar('0')), 30, 30, 0xFF00FF00u)));
    // A folder among the items gets no entry.
    host.nodes[5] = nodeOf(dir.path().toStdString());
    host.originY = 110;  // the second row (items 4..7) is the visible one
    auto pathOf = [&](int i) { return host.nodes[std::size_t(i)]->FileSystemPath().toStdString(); };
    TThumView cache;
    configure(cache);
    cache.BindListView(&host);
    QCOMPARE(cache.FirstVisibleIndex(), 4);
    cache.HandleTrigger(0, 0);
    QVERIFY(cache.isRendering());
    QTRY_COMPARE_WITH_TIMEOUT(host.repainted, (std::vector<int>{4, 6, 7}), 5000);
    for (int i : {0, 1, 2, 3, 5, 8, 9, 10, 11})
        QCOMPARE(cache.FindEntry(pathOf(i)), -1);

    // Paused: the renderer ends and no trigger starts it.
    cache.SetPaused(true);
    QTRY_VERIFY(!cache.isRendering());
    host.originY = 220;
    cache.HandleTrigger(0, 0);
    QVERIFY(!cache.isRendering());
    QTest::qWait(200);
    QCOMPARE(cache.FindEntry(pathOf(8)), -1);

    // Resumed: it goes on with what is visible now, then ends by itself
    // once nothing is left to do.
    cache.SetPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(cache.FindEntry(pathOf(11)) >= 0, 5000);
    QCOMPARE(cache.FindEntry(pathOf(0)), -1);
    QTRY_VERIFY_WITH_TIMEOUT(!cache.isRendering(), 10000);

    // ClearAll empties the cache; a repaint trigger with code 100 drops one entry.
    cache.HandleTrigger(100, 8);
    QCOMPARE(cache.FindEntry(pathOf(8)), -1);
    QCOMPARE(cache.entryCount(), 6);
    cache.ClearAll();
    QCOMPARE(cache.entryCount(), 0);
}

void ThumViewExTest::desktopThumbnailUsedWhenCurrentAndWrittenWhenMade()
{
    QTemporaryDir dir;
    QTemporaryDir root;
    const std::string rootPath = root.path().toStdString();
    CountingLoader counter;
    TThumView cache;
    configure(cache);
    cache.setThumbnailRoot(rootPath);
    cache.setUseShellPreview(true);
    cache.setOnLoadBitmap(counter.loader());

    // Made from the file: the normal thumbnail is written beside.
    const std::string made = writeSolid(dir, "made.png", 300, 200, 0xFF0000FFu);
    Bitmap cell;
    QCOMPARE(int(cache.MakeThumbnail(made, 94, 94, cell)), int(ThumbResult::Made));
    QCOMPARE(counter.count(made), 1);
    QVERIFY(hasCurrentThumbnail(made, rootPath));
    auto written = readCurrentThumbnail(made, rootPath);
    QVERIFY(written.has_value());
    QCOMPARE(written->width(), 128);
    QCOMPARE(written->height(), 85);

    // A current thumbnail is taken instead of the file (red here, blue in the file).
    const std::string cached = writeSolid(dir, "cached.png", 300, 200, 0xFF0000FFu);
    auto red = Bitmap::filled(128, 85, 0xFFFF0000u);
    QVERIFY(red.ok());
    QVERIFY(writeThumbnail(cached, *red, rootPath).ok());
    QCOMPARE(int(cache.MakeThumbnail(cached, 94, 94, cell)), int(ThumbResult::Made));
    QCOMPARE(counter.count(cached), 0);
    QCOMPARE(cell.pixel(47, 47) | 0xFF000000u, 0xFFFF0000u);
    QCOMPARE(cell.pixel(47, 5) | 0xFF000000u, kBack);  // fitted to 94 x 62, centred

    // Too small for a 200-pixel cell: the file itself serves.
    QCOMPARE(int(cache.MakeThumbnail(cached, 200, 200, cell)), int(ThumbResult::Made));
    QCOMPARE(counter.count(cached), 1);
    QCOMPARE(cell.pixel(100, 100) | 0xFF000000u, 0xFF0000FFu);

    // Without the setting the desktop cache is neither read nor written.
    cache.setUseShellPreview(false);
    const std::string plain = writeSolid(dir, "plain.png", 300, 200, 0xFF0000FFu);
    QCOMPARE(int(cache.MakeThumbnail(plain, 94, 94, cell)), int(ThumbResult::Made));
    QVERIFY(!hasCurrentThumbnail(plain, rootPath));
}

void ThumViewExTest::paintCellDrawsBackgroundCellAndFrame()
{
    QTemporaryDir dir;
    GridHost host;
    host.nodes.push_back(nodeOf(writeSolid(dir, "small.png", 50, 40, 0xFF00C000u)));
    TThumView cache;
    configure(cache);
    cache.BindListView(&host);
    cache.HandleTrigger(0, 0);
    const std::string path = host.nodes[0]->FileSystemPath().toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(!cache.entryImage(path).isNull(), 5000);

    QImage target(120, 120, QImage::Format_RGB32);
    target.fill(0xFFFFFFFFu);
    {
        QPainter painter(&target);
        cache.PaintCell(painter, QRect(10, 10, 100, 100), host.nodes[0], true, 0);
    }
    // A 3-pixel frame, the background, and the picture centred at
    // (10 + 3 + 22, 10 + 3 + 27).
    for (int inset : {0, 1, 2})
        QCOMPARE(target.pixel(10 + inset, 60), kSelect);
    QCOMPARE(target.pixel(109, 60), kSelect);
    QCOMPARE(target.pixel(13, 60), kBack);
    QCOMPARE(target.pixel(9, 60), 0xFFFFFFFFu);
    QCOMPARE(target.pixel(35, 40), 0xFF00C000u);
    QCOMPARE(target.pixel(34, 40), kBack);
    QCOMPARE(target.pixel(84, 79), 0xFF00C000u);
    QCOMPARE(target.pixel(85, 79), kBack);

    // At double density the cell is made at device pixels and fills the same
    // logical area.
    TThumView dense;
    configure(dense);
    dense.setDevicePixelRatio(2.0);
    dense.BindListView(&host);
    dense.HandleTrigger(0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!dense.entryImage(path).isNull(), 5000);
    QImage hidpi(240, 240, QImage::Format_RGB32);
    hidpi.setDevicePixelRatio(2.0);
    hidpi.fill(0xFFFFFFFFu);
    {
        QPainter painter(&hidpi);
        dense.PaintCell(painter, QRect(10, 10, 100, 100), host.nodes[0], false, 0);
    }
    // The 188 x 188 cell sits at device (26, 26); the 50 x 40 picture keeps
    // its own pixels (never enlarged) at (69, 74) inside it.
    QCOMPARE(hidpi.pixel(95, 100), 0xFF00C000u);
    QCOMPARE(hidpi.pixel(144, 139), 0xFF00C000u);
    QCOMPARE(hidpi.pixel(94, 100), kBack);
    QCOMPARE(hidpi.pixel(145, 139), kBack);
    QCOMPARE(hidpi.pixel(26, 26), kBack);
    QCOMPARE(hidpi.pixel(213, 213), kBack);
    QCOMPARE(hidpi.pixel(20, 60), kBack);
    QCOMPARE(hidpi.pixel(19, 60), 0xFFFFFFFFu);
}

void ThumViewExTest::loaderDecodesJpegsReducedToTwiceTheCell()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("big.jpg").toStdString();
    auto picture = Bitmap::filled(1600, 1200, 0xFF4080C0u);
    QVERIFY(picture.ok());
    QVERIFY(writeImageFile(path, *picture, 24, test::withJpegQuality(90)).ok());

    // A 94-pixel cell wants 188: 1/4 (400 x 300) still covers it, 1/8 would not.
    Bitmap reduced;
    QVERIFY(imageFileThumbLoader(false)(path, reduced, 188, 188));
    QCOMPARE(reduced.width(), 400);
    QCOMPARE(reduced.height(), 300);

    // With the EXIF thumbnail asked for and none there, the same reduced decode.
    Bitmap withoutThumb;
    QVERIFY(imageFileThumbLoader(true)(path, withoutThumb, 188, 188));
    QCOMPARE(withoutThumb.width(), 400);
    QCOMPARE(withoutThumb.height(), 300);
    QCOMPARE(maxDifference(withoutThumb, reduced), 0);

    // With one there, the embedded thumbnail whatever the wanted size.
    const std::string withThumb = dir.filePath("thumb.jpg").toStdString();
    writeExifThumbnailJpeg(withThumb, 160);
    Bitmap embedded;
    QVERIFY(imageFileThumbLoader(true)(withThumb, embedded, 188, 188));
    QCOMPARE(embedded.width(), 160);
    QCOMPARE(embedded.height(), 120);

    // Through the cache, with either loader: the cell of the reduced decode.
    for (const bool exif : {false, true}) {
        TThumView cache;
        configure(cache);
        cache.setOnLoadBitmap(imageFileThumbLoader(exif));
        Bitmap cell;
        QCOMPARE(int(cache.MakeThumbnail(path, 94, 94, cell)), int(ThumbResult::Made));
        QCOMPARE(cell.width(), 94);
        QCOMPARE(cell.pixel(47, 11) | 0xFF000000u, kBack);  // 94 x 70 (70.5 to even) at y = 12
        QCOMPARE(cell.pixel(47, 12) & 0xFFFFFFu, 0x4080C0u);
        QCOMPARE(cell.pixel(47, 47) & 0xFFFFFFu, 0x4080C0u);
        auto expected = makeThumbnailCell(reduced, 94, 94, kBack & 0xFFFFFFu);
        QVERIFY(expected.ok());
        QCOMPARE(maxDifference(cell, *expected), 0);
    }
}

void ThumViewExTest::rendererRunsNicedInTheOrdinaryClass()
{
    // Held in its first decode, the renderer can be looked at from outside.
    QTemporaryDir dir;
    GridHost host;
    host.nodes.push_back(nodeOf(writeSolid(dir, "a.png", 20, 20, 0xFF00FF00u)));
    HeldLoader held;
    TThumView cache;
    configure(cache);
    QVERIFY(startHeld(cache, host, held));

    const pid_t renderer = threadNamed(kThumbRendererName);
    QVERIFY(renderer > 0);
    QVERIFY(renderer != pid_t(syscall(SYS_gettid)));
    // Time-sharing like every other thread (the idle class gets nothing on a
    // busy machine), with a high nice value; the interface thread keeps its own.
    QCOMPARE(sched_getscheduler(renderer), SCHED_OTHER);
    const int own = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    QCOMPARE(getpriority(PRIO_PROCESS, id_t(renderer)), std::max(own, kThumbRendererNice));
    QVERIFY(own < kThumbRendererNice || own == getpriority(PRIO_PROCESS, 0));

    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(cache.FindEntry(host.nodes[0]->FileSystemPath().toStdString()) >= 0, 5000);
}

void ThumViewExTest::stoppingNeverWaitsForADecode_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("pause, resume later") << "pause";
    QTest::newRow("pause and resume while the decode goes on") << "pause+resume";
    QTest::newRow("clear the cache") << "clear";
    QTest::newRow("change the cell size") << "size";
}

void ThumViewExTest::stoppingNeverWaitsForADecode()
{
    // The interface thread stops the renderer while it decodes a large picture
    // that the test holds: the call must come back while the decode is still
    // held. Paused, the renderer keeps the cell it finishes without a word to
    // the list until the pause ends; cleared or changed, it drops it.
    QFETCH(QString, action);
    QTemporaryDir dir;
    GridHost host;
    host.nodes.push_back(nodeOf(writeBusy(dir, "big.png", 2400, 1800)));
    const std::string path = host.nodes[0]->FileSystemPath().toStdString();
    HeldLoader held;
    TThumView cache;
    configure(cache);
    QVERIFY(startHeld(cache, host, held));

    QElapsedTimer clock;
    clock.start();
    if (action.startsWith("pause"))
        cache.SetPaused(true);
    if (action == "pause+resume")
        cache.SetPaused(false);
    if (action == "clear")
        cache.ClearAll();
    if (action == "size")
        cache.setThumbWidth(120);
    const qint64 took = clock.elapsed();
    qInfo("%s returned after %lld ms", qPrintable(action), took);
    // Had it waited for the decode, it would have waited for the loader to give up.
    QVERIFY(!held.timedOut());
    QVERIFY(took < 2000);
    QVERIFY(cache.isRendering());  // the decode goes on in the background
    QCOMPARE(held.entered(), 1);

    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(!cache.isRendering(), 10000);
    QTest::qWait(50);  // anything posted would have arrived
    const bool kept = action.startsWith("pause");
    QCOMPARE(cache.FindEntry(path) >= 0, kept);
    if (action == "pause") {
        QVERIFY(host.repainted.empty());  // still paused: the list hears nothing
        cache.SetPaused(false);
    } else if (!kept) {
        QVERIFY(host.repainted.empty());
        cache.HandleTrigger(0, 0);  // triggered again: the cell is made after all
    }
    QTRY_VERIFY_WITH_TIMEOUT(!cache.entryImage(path).isNull(), 10000);
    QTRY_COMPARE(host.repainted, std::vector<int>{0});
    QCOMPARE(held.entered(), kept ? 1 : 2);  // a kept cell is not made again
    QCOMPARE(cache.entryImage(path).width(), action == "size" ? 120 : 94);
}

void ThumViewExTest::desktopCacheGetsOnlyThumbnailsLargeEnough_data()
{
    // What the cell is made from, the cell's device size, and what the
    // desktop cache gets: no thumbnail, or one of that size in that folder.
    QTest::addColumn<QString>("source");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QSize>("stored");
    QTest::newRow("small EXIF thumbnail") << "exif100" << 1.0 << "" << QSize();
    QTest::newRow("EXIF thumbnail of 160") << "exif160" << 1.0 << "normal" << QSize(128, 96);
    QTest::newRow("EXIF thumbnail of 160, double density") << "exif160" << 2.0 << "" << QSize();
    QTest::newRow("photo, double density") << "photo" << 2.0 << "large" << QSize(256, 154);
    QTest::newRow("photo") << "photo" << 1.0 << "normal" << QSize(128, 77);
    QTest::newRow("small picture") << "small" << 1.0 << "" << QSize();
}

void ThumViewExTest::desktopCacheGetsOnlyThumbnailsLargeEnough()
{
    QFETCH(QString, source);
    QFETCH(qreal, dpr);
    QFETCH(QString, folder);
    QFETCH(QSize, stored);
    QTemporaryDir dir;
    QTemporaryDir root;
    const std::string rootPath = root.path().toStdString();
    const std::string path = dir.filePath("picture.jpg").toStdString();
    if (source.startsWith("exif")) {
        // The main picture cannot be decoded: only the thumbnail can serve.
        writeExifThumbnailJpeg(path, source == "exif100" ? 100 : 160);
    } else {
        auto picture = source == "photo" ? Bitmap::filled(1000, 600, 0xFF4080C0u) : Bitmap::filled(90, 60, 0xFF4080C0u);
        QVERIFY(picture.ok());
        QVERIFY(writeImageFile(path, *picture, 24, test::withJpegQuality(90)).ok());
    }
    CountingLoader counter;
    TThumView cache;
    configure(cache);
    cache.setThumbnailRoot(rootPath);
    cache.setUseShellPreview(true);
    cache.setDevicePixelRatio(dpr);
    cache.setOnLoadBitmap(counter.loader(imageFileThumbLoader(true)));
    const int side = int(std::lround(94 * dpr));
    Bitmap cell;
    QCOMPARE(int(cache.MakeThumbnail(path, side, side, cell)), int(ThumbResult::Made));
    QCOMPARE(counter.count(path), 1);

    for (const ThumbnailSize size : {ThumbnailSize::Normal, ThumbnailSize::Large}) {
        const bool expected = folder == thumbnailFolder(size);
        QCOMPARE(QFile::exists(QString::fromStdString(thumbnailPathFor(path, rootPath, thumbnailFolder(size)))),
                 expected);
        if (expected) {
            auto back = readCurrentThumbnail(path, rootPath, size);
            QVERIFY(back.has_value());
            QCOMPARE(QSize(back->width(), back->height()), stored);
        }
    }
    // A stored thumbnail that fills the cell serves the next time: the file is
    // not read again.
    QCOMPARE(int(cache.MakeThumbnail(path, side, side, cell)), int(ThumbResult::Made));
    QCOMPARE(counter.count(path), folder.isEmpty() ? 2 : 1);
}

void ThumViewExTest::transparentPicturesBlendWithTheBackground()
{
    // Left half transparent (black underneath), right half red at alpha 128.
    QTemporaryDir dir;
    QImage picture(40, 30, QImage::Format_ARGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            picture.setPixel(x, y, x < 20 ? qRgba(0, 0, 0, 0) : qRgba(255, 0, 0, 128));
    const QString file = dir.filePath("half.png");
    QVERIFY(picture.save(file, "PNG"));
    // The same, large enough to be fitted into the cell.
    const QString large = dir.filePath("large.png");
    QVERIFY(picture.scaled(400, 300).save(large, "PNG"));

    TThumView cache;
    configure(cache);
    auto near = [](std::uint32_t actual, double r, double g, double b) {
        return std::abs(int(redOf(actual)) - r) <= 1 && std::abs(int(greenOf(actual)) - g) <= 1 &&
               std::abs(int(blueOf(actual)) - b) <= 1;
    };
    // red over the background 0x102030 at 128/255
    const double a = 128.0 / 255.0;
    const double r = 255 * a + 0x10 * (1 - a), g = 0x20 * (1 - a), b = 0x30 * (1 - a);
    for (const QString& path : {file, large}) {
        Bitmap cell;
        QCOMPARE(int(cache.MakeThumbnail(path.toStdString(), 94, 94, cell)), int(ThumbResult::Made));
        // 40 x 30 centred at (27, 32); 400 x 300 fitted to 94 x 70 at (0, 12).
        const bool fitted = path == large;
        const int left = fitted ? 10 : 30, right = fitted ? 80 : 60, y = 47;
        QCOMPARE(cell.pixel(left, y), kBack);
        QVERIFY2(near(cell.pixel(right, y), r, g, b), qPrintable(QString::number(cell.pixel(right, y), 16)));
        QCOMPARE(alphaOf(cell.pixel(right, y)), 255u);
    }

    // A GIF whose transparent colour is its background colour, red, which
    // its visible pixel has too: the transparent pixel shows the cell's
    // background, the red one stays.
    const QString gif = dir.filePath("keyed.gif");
    {
        static const char kBytes[] = "GIF89a\x02\x00\x01\x00\x80\x00\x00"  // 2 x 1, two colours, background 0
                                     "\xFF\x00\x00\x00\x00\x00"             // red, black
                                     "\x21\xF9\x04\x01\x00\x00\x01\x00"   // transparent index 1
                                     "\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00"
                                     "\x02\x02\x44\x0A\x00\x3B";            // pixels 0, 1
        QFile out(gif);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(kBytes, sizeof kBytes - 1);
    }
    Bitmap cell;
    QCOMPARE(int(cache.MakeThumbnail(gif.toStdString(), 94, 94, cell)), int(ThumbResult::Made));
    QCOMPARE(cell.pixel(46, 46), 0xFFFF0000u);
    QCOMPARE(cell.pixel(47, 46), kBack);
}

QTEST_MAIN(ThumViewExTest)
#include "ThumViewEx_test.moc"
