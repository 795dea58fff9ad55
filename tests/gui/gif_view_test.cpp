// The animated-GIF view: frame order, delays, disposal and transparency as
// shown, loop counts, stopping, failed loads and scaled painting.
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/gif_animation.h"
#include "test_images.h"
#include "viewer/gif_view.h"

using namespace vantelo;

namespace {

// Palette entries are 0xAARRGGBB with full alpha, the same layout as QRgb, so one constant serves
// as palette entry and as expected pixel.
constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;
// All four bytes are zero, which is how a premultiplied format stores a fully see-through pixel,
// so pictures can be compared exactly.
constexpr QRgb kClear = 0x00000000u;
// Index into the four-entry palettes the tests set up: red 0, green 1, blue 2, black 3.
constexpr int kTransparent = 3;  // the black entry

// Makes a one-colour frame from a palette index. The delay is in hundredths of a second, as GIF
// stores it, so 4 stands for 40 ms.
GifFrame solid(int left, int top, int width, int height, int index, int delay, GifDisposal disposal)
{
    GifFrame f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    // One byte per pixel, row by row; pixel (x, y) is at y * width + x.
    f.indices.assign(std::size_t(width * height), std::uint8_t(index));
    // Index 3 is named as the transparent one even in frames that do not use it, so black is never
    // painted by these frames.
    f.control = GifControl{disposal, false, delay, kTransparent};
    return f;
}

// 4 x 4 screen:
//   frame 0  all red but a transparent pixel at (3, 3), 40 ms
//   frame 1  green 2 x 2 at (0, 0), cleared to the background after it, 100 ms (delay 0)
//   frame 2  blue 2 x 2 at (2, 2), over the transparent pixel, 20 ms
GifAnimation threeFrames(std::optional<int> loopCount)
{
    GifAnimation a;
    a.screenWidth = a.screenHeight = 4;
    a.globalPalette = {kRed, kGreen, kBlue, kBlack};
    // Delays 4, 0 and 2 come out as 40, 100 and 20 ms; the 0 is there to make the view put in its
    // own delay.
    a.frames = {solid(0, 0, 4, 4, 0, 4, GifDisposal::Keep), solid(0, 0, 2, 2, 1, 0, GifDisposal::RestoreBackground),
                solid(2, 2, 2, 2, 2, 2, GifDisposal::Keep)};
    // Entry 15 is 3 * 4 + 3, the last pixel of the 4 x 4 frame.
    a.frames[0].indices[15] = kTransparent;
    // Without a value no looping extension is written at all, which is a different case from a
    // written count of 0, the endless loop.
    if (loopCount)
        a.frames[0].extensions.push_back(GifExtension::looping(*loopCount));
    return a;
}

// Returns true only if both the writing and the closing succeeded.
bool writeGif(const std::string& path, const GifAnimation& animation)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = bool(writeGifAnimation(f, animation));
    // The close comes first in the condition, so the file is closed even after a failed write. Its
    // result counts too, because buffered bytes may reach the disk only now.
    return std::fclose(f) == 0 && ok;
}

// The composed pictures of the three frames, rows top-down, '.' see-through.
QImage pictureOf(const char* rows)
{
    // The same format the Recorder converts to, so that QImage's comparison sees equal pixels as
    // equal.
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 16; ++i) {
        // The added i / 4 skips the slashes passed so far: i = 5 reads rows[6], the second letter
        // of the second row, for pixel (1, 1).
        const char c = rows[i + i / 4];  // rows are split by '/'
        image.setPixel(i % 4, i / 4, c == 'R' ? kRed : c == 'G' ? kGreen : c == 'B' ? kBlue : kClear);
    }
    return image;
}

// Frame 1 paints green over the red of frame 0, and (3, 3) stays see-through. Its disposal then
// empties the upper-left 2 x 2, so frame 2 shows dots there and not the red from before, while its
// blue covers the hole at (3, 3).
const char* const kShown[3] = {"RRRR/RRRR/RRRR/RRR.", "GGRR/GGRR/RRRR/RRR.", "..RR/..RR/RRBB/RRBB"};

// Lists the pixels as hexadecimal values, row after row, for the message of a failed picture
// comparison.
QString describe(const QImage& image)
{
    QString s;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            s += QString::asprintf("%08x ", image.pixel(x, y));
    return s;
}

// Everything the view showed while it played.
struct Recorder {
    // The three lists grow together, one entry per signal, so the same position in each belongs to
    // the same step.
    QList<int> frames;
    QList<int> heldMs;  // how long each frame was to be held, 0 for the last one
    QList<QImage> images;

    // Must be called before loadFile if the frame shown by loading is to be recorded. The
    // connection holds a pointer to this Recorder, so it has to stay where it is while the view
    // can still send signals.
    void attach(TGifView& view)
    {
        // View and receiver live in one thread, so the lambda runs inside the signal and reads
        // delay and picture as they are at that very step.
        QObject::connect(&view, &TGifView::frameShown, &view, [this, &view](int index) {
            frames.append(index);
            heldMs.append(view.currentDelayMs());
            images.append(view.currentImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
        });
    }
};

}  // namespace

// QtTest runs each private slot as a test, and a slot ending in _data first supplies the rows for
// the slot of the same name. The tests write a small animation with gifFile, load it into a fresh
// TGifView and watch it through its getters and the frameShown signal.
class GifViewTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the class, so files left by one row are still there for the next.
    test::TempDir m_dir;

    // Writes the animation into the shared folder and gives back its path. A failed write gives an
    // empty path, because QVERIFY returns without a value and cannot be used in a function that
    // returns a string.
    QString gifFile(const std::string& name, const GifAnimation& animation)
    {
        const std::string path = m_dir.file(name);
        if (!writeGif(path, animation))
            return {};
        return QString::fromStdString(path);
    }

private slots:
    void loadShowsTheFirstFrame()
    {
        TGifView view;
        QCOMPARE(view.logicalSize(), QSize(0, 0));
        QCOMPARE(view.frameCount(), 0);
        // Set up before the load, since the one signal expected below is sent by loadFile itself.
        QSignalSpy shown(&view, &TGifView::frameShown);
        const QString path = gifFile("first.gif", threeFrames(std::nullopt));
        const Status s = view.loadFile(path);
        QVERIFY2(s.ok(), s.error().message.c_str());
        QCOMPARE(view.logicalSize(), QSize(4, 4));
        QCOMPARE(view.frameCount(), 3);
        QCOMPARE(view.currentFrame(), 0);
        QVERIFY(!view.isPlaying());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(view.currentImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), pictureOf(kShown[0]));
    }

    void delaysAsPlayed()
    {
        GifAnimation a = threeFrames(0);
        // A delay of 1 probes the lower limit: the 2 of the third frame is kept as 20 ms, but 1 is
        // played as 100 ms and not as 10.
        a.frames.push_back(solid(0, 0, 1, 1, 0, 1, GifDisposal::Keep));
        a.frames.push_back(solid(0, 0, 1, 1, 0, 250, GifDisposal::Keep));
        a.frames.push_back(solid(0, 0, 1, 1, 0, 0, GifDisposal::Keep));
        a.frames.back().control.reset();  // no control block: no delay
        TGifView view;
        QVERIFY(view.loadFile(gifFile("delays.gif", a)).ok());
        // By frame, from stored delays 4, 0, 2, 1, 250 and none: 0, 1 and a missing control block
        // become 100 ms, the others are multiplied by ten.
        const int expected[] = {40, 100, 20, 100, 2500, 100};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(view.frameDelayMs(i), expected[i]);
    }

    void playsFramesInOrderWithTheirDelaysAndLoopCount_data()
    {
        QTest::addColumn<int>("loopCount");  // -1: no looping extension
        // The stored count is the number of repeats, so the animation plays count + 1 times.
        QTest::addColumn<int>("plays");
        QTest::newRow("no looping extension: once") << -1 << 1;
        QTest::newRow("count 1: twice") << 1 << 2;
        QTest::newRow("count 2: three times") << 2 << 3;
    }

    void playsFramesInOrderWithTheirDelaysAndLoopCount()
    {
        QFETCH(int, loopCount);
        QFETCH(int, plays);
        TGifView view;
        Recorder seen;
        seen.attach(view);
        std::optional<int> count;
        if (loopCount >= 0)
            count = loopCount;
        QVERIFY(view.loadFile(gifFile("loops.gif", threeFrames(count))).ok());
        view.start();
        QVERIFY(view.isPlaying());
        // Starting puts frame 0, already on show from the load, under its own delay.
        QCOMPARE(view.currentDelayMs(), 40);
        QTRY_VERIFY_WITH_TIMEOUT(!view.isPlaying(), 10000);
        QTest::qWait(150);  // longer than any delay: nothing more comes

        QList<int> frames;
        // Frame 0 from the load stands for the start of the first play; start() does not announce
        // it again, so one play gives exactly 0, 1, 2.
        for (int p = 0; p < plays; ++p)
            frames << 0 << 1 << 2;
        QCOMPARE(seen.frames, frames);
        QCOMPARE(view.currentFrame(), 2);
        for (qsizetype i = 0; i < seen.frames.size(); ++i) {
            // With two plays the steps are 0 1 2 0 1 2 and the delays 0, 100, 20, 40, 100, 0. The
            // last is 0 because nothing follows it.
            const int index = seen.frames[i];
            // Loading shows the first frame without playing it.
            const bool held = i > 0 && i < seen.frames.size() - 1;
            QCOMPARE(seen.heldMs[i], held ? view.frameDelayMs(index) : 0);
            // In a later play, frame 0 must have its hole at (3, 3) again. That holds only if the
            // screen is emptied before the repeat, as frame 2 left blue there.
            QVERIFY2(seen.images[i] == pictureOf(kShown[index]),
                     qPrintable(QString("step %1: %2").arg(i).arg(describe(seen.images[i]))));
        }
        // Over: starting again shows nothing new.
        view.start();
        QVERIFY(!view.isPlaying());
    }

    void loopsForeverWithCountZero()
    {
        TGifView view;
        Recorder seen;
        seen.attach(view);
        QVERIFY(view.loadFile(gifFile("forever.gif", threeFrames(0))).ok());
        view.start();
        // Eight steps cover two whole plays and the beginning of a third, so the jump from frame 2
        // back to 0 is seen twice.
        QTRY_VERIFY_WITH_TIMEOUT(seen.frames.size() >= 8, 10000);
        QVERIFY(view.isPlaying());
        view.stop();
        for (qsizetype i = 0; i < seen.frames.size(); ++i) {
            QCOMPARE(seen.frames[i], int(i % 3));
            QVERIFY(seen.images[i] == pictureOf(kShown[i % 3]));
        }
    }

    void stopHoldsTheFrame()
    {
        TGifView view;
        Recorder seen;
        seen.attach(view);
        QVERIFY(view.loadFile(gifFile("stop.gif", threeFrames(0))).ok());
        view.start();
        // The second step can come only from the timer, so the animation is really running when it
        // is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(seen.frames.size() >= 2, 10000);
        view.stop();
        QVERIFY(!view.isPlaying());
        QCOMPARE(view.currentDelayMs(), 0);
        // Which frame is held depends on timing, so the checks compare with this value and not
        // with a fixed index.
        const int held = view.currentFrame();
        const QImage image = view.currentImage();
        const qsizetype count = seen.frames.size();
        QCOMPARE(held, seen.frames.last());
        // Three times the longest delay of 100 ms; a timer still running would show another frame
        // in that time.
        QTest::qWait(300);
        QCOMPARE(view.currentFrame(), held);
        QCOMPARE(view.currentImage(), image);
        QCOMPARE(seen.frames.size(), count);

        // Playing on goes from the held frame.
        view.start();
        QTRY_VERIFY_WITH_TIMEOUT(seen.frames.size() > count, 10000);
        view.stop();
        // The first new entry is the following frame, not the held one again; after frame 2 it is
        // frame 0.
        QCOMPARE(seen.frames[count], (held + 1) % 3);
    }

    void failedLoadLeavesTheView_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // empty: no file at all
        QTest::addColumn<bool>("exists");
        const std::vector<std::uint8_t> good = test::readFile(gifFile("good.gif", threeFrames(0)).toStdString());
        // QByteArray copies the bytes here, so the rows do not depend on the vector.
        const QByteArray whole(reinterpret_cast<const char*>(good.data()), qsizetype(good.size()));
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("not a GIF") << QByteArray("just some text, no picture") << true;
        QTest::newRow("cut in the middle") << whole.left(whole.size() / 2) << true;
        // 13 bytes are the 6-byte signature and the 7-byte screen description; palette and frames
        // are missing.
        QTest::newRow("header only") << whole.left(13) << true;
        // A 1 x 1 frame on a screen of 16384 x 8192: too large to be shown.
        GifAnimation huge = threeFrames(0);
        // 16384 x 8192 is 134,217,728 pixels, or 512 MiB at four bytes each. The single frame is
        // small and well formed, so only the screen size can be the ground for refusing it.
        huge.screenWidth = 16384;
        huge.screenHeight = 8192;
        huge.frames.resize(1);
        huge.frames[0] = solid(0, 0, 1, 1, 0, 4, GifDisposal::Keep);
        const std::vector<std::uint8_t> big = test::readFile(gifFile("huge.gif", huge).toStdString());
        QTest::newRow("huge screen") << QByteArray(reinterpret_cast<const char*>(big.data()), qsizetype(big.size()))
                                     << true;
    }

    void failedLoadLeavesTheView()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        TGifView view;
        QVERIFY(view.loadFile(gifFile("shown.gif", threeFrames(0))).ok());
        view.start();
        // Frame 1 is held for 100 ms, the longest of the three, which gives the repeated check
        // time to meet it.
        QTRY_COMPARE_WITH_TIMEOUT(view.currentFrame(), 1, 10000);
        // Counting starts only now, so the frames already shown are left out and any signal from
        // the stop or the failed load would be noticed.
        QSignalSpy shown(&view, &TGifView::frameShown);
        view.stop();
        const QImage before = view.currentImage();

        const std::string path = m_dir.file("broken.gif");
        // An earlier row may have left its file here, and the row for the missing file needs the
        // path to be free.
        std::remove(path.c_str());
        if (exists)
            test::writeFile(path, std::string(bytes.constData(), std::size_t(bytes.size())));
        const Status s = view.loadFile(QString::fromStdString(path));
        QVERIFY(!s.ok());
        QVERIFY(!s.error().message.empty());
        QCOMPARE(view.logicalSize(), QSize(4, 4));
        QCOMPARE(view.frameCount(), 3);
        QCOMPARE(view.currentFrame(), 1);
        QCOMPARE(view.currentImage(), before);
        QCOMPARE(shown.count(), 0);
        // The old animation still plays.
        view.start();
        QTRY_COMPARE_WITH_TIMEOUT(view.currentFrame(), 2, 10000);
    }

    void paintsScaledToTheWidget_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("logical size") << QSize(8, 8);
        QTest::newRow("smaller") << QSize(4, 4);
        QTest::newRow("smaller, other aspect") << QSize(6, 4);
        QTest::newRow("larger") << QSize(24, 20);
    }

    void paintsScaledToTheWidget()
    {
        QFETCH(QSize, size);
        // 8 x 8: top half red on the left, blue on the right; bottom half see-through.
        GifAnimation a;
        a.screenWidth = a.screenHeight = 8;
        a.globalPalette = {kRed, kGreen, kBlue, kBlack};
        GifFrame f = solid(0, 0, 8, 8, kTransparent, 10, GifDisposal::Keep);
        // Only the top four rows are painted: index 0, red, for x below 4 and index 2, blue,
        // beyond. The rest keeps the transparent index.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                f.indices[std::size_t(y * 8 + x)] = x < 4 ? 0 : 2;
        a.frames = {f};
        TGifView view;
        QVERIFY(view.loadFile(gifFile("paint.gif", a)).ok());
        view.resize(size);
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        // Without the window background, so see-through pixels show the canvas.
        view.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);

        // Allows 8 steps per channel, as scaling may mix neighbouring pixels a little.
        auto near = [](QRgb got, QRgb want) {
            return qAbs(qRed(got) - qRed(want)) <= 8 && qAbs(qGreen(got) - qGreen(want)) <= 8 &&
                   qAbs(qBlue(got) - qBlue(want)) <= 8;
        };
        const int w = size.width(), h = size.height();
        // The points keep off the colour borders. At 6 x 4 they are (0, 0), (1, 1), (5, 0), (4,
        // 1), (0, 3) and (5, 3). The corners are among them because the picture must fill the
        // widget: with its aspect kept, it would leave a strip of white at the side.
        const struct {
            QPoint at;
            QRgb want;
        } probes[] = {{{0, 0}, kRed},
                      {{w / 4, h / 4}, kRed},
                      {{w - 1, 0}, kBlue},
                      {{3 * w / 4, h / 4}, kBlue},
                      {{0, h - 1}, qRgb(255, 255, 255)},
                      {{w - 1, h - 1}, qRgb(255, 255, 255)}};
        for (const auto& p : probes)
            QVERIFY2(near(canvas.pixel(p.at), p.want),
                     qPrintable(QString("at %1,%2: %3").arg(p.at.x()).arg(p.at.y()).arg(canvas.pixel(p.at), 8, 16)));
    }

    // An animated WebP (made by img2webp, see the fixtures' README) plays the
    // same way: three frames of 100, 250 and 50 ms, loop count 2 (two plays).
    void playsAnAnimatedWebp()
    {
        TGifView view;
        const Status s = view.loadFile(QString::fromStdString(test::fixture("modern/animated.webp")));
        QVERIFY2(s.ok(), s.error().message.c_str());
        QCOMPARE(view.logicalSize(), QSize(16, 12));
        QCOMPARE(view.frameCount(), 3);
        QCOMPARE(view.frameDelayMs(0), 100);
        QCOMPARE(view.frameDelayMs(1), 250);
        QCOMPARE(view.frameDelayMs(2), 50);
        // Frame 3 is the alpha source flipped: see-through on the left.
        const QImage first = view.currentImage();
        QCOMPARE(qAlpha(first.pixel(0, 0)), 255);

        // Connected after the load, so frame 0 of the first play is not in the list and two plays
        // give five entries, not six.
        QList<int> order;
        connect(&view, &TGifView::frameShown, &view, [&order](int index) { order.append(index); });
        view.start();
        QVERIFY(view.isPlaying());
        QCOMPARE(view.currentDelayMs(), 100);
        // The fifth signal is due after 100 + 250 + 50 + 100 + 250 = 750 ms.
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 5, 5000);
        // Waited for separately, so the test does not depend on whether the last signal or the end
        // of playing comes first.
        QTRY_VERIFY_WITH_TIMEOUT(!view.isPlaying(), 2000);
        QCOMPARE(order, (QList<int>{1, 2, 0, 1, 2}));
        QCOMPARE(view.currentFrame(), 2);
        QVERIFY(qAlpha(view.currentImage().pixel(0, 0)) < 40);
    }
};

// Builds main() with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(GifViewTest)
#include "gif_view_test.moc"
