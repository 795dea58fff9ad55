// Times the picture viewer from the delayed showing after "next" to the picture
// painted, for each display kernel, fitted and at size, over a folder of photos;
// and, with the default kernel, fitted steps taken once the next picture was
// made beforehand, with the longest time the interface thread spent in the
// showing itself.
//
// Usage: viewer_bench [--dir DIR] [--pictures N] [--width W --height H]
//   --dir       a folder of large JPEGs (default /tmp/vbench/jpeg12mp: 4000 x 3000)
//   --pictures  how many steps to time per figure (default 8)
//   --width/--height  the viewer's size (default 1920 x 1080)
// Run under QT_QPA_PLATFORM=offscreen. One line per figure: the median and the
// slowest step in milliseconds.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "browser/FolderListView.h"
#include "browser/ShellNode.h"
#include "imagefiles/format_table.h"
#include "ops/resample.h"
#include "imagefiles/gif_animation.h"
#include "viewer/gif_view.h"
#include "viewer/viewDlg.h"

using namespace vantelo;

namespace {

struct Options {
    QString dir = QStringLiteral("/tmp/vbench/jpeg12mp");
    int pictures = 8;
    int width = 1920;
    int height = 1080;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--dir") && hasValue)
            options.dir = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--pictures") && hasValue)
            options.pictures = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--width") && hasValue)
            options.width = std::max(64, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--height") && hasValue)
            options.height = std::max(127, std::atoi(argv[++i]));
        else
            return false;
    }
    return true;
}

struct Steps {
    std::vector<double> painted;  ///< Timer1 -> painted, ms
    std::vector<double> blocked;  ///< time inside the showing call itself, ms
};

/// Milliseconds from the delayed showing of each next picture to its paint;
/// with prefetched, each step waits until the next picture was made beforehand.
Steps timeSteps(TFolderListView& list, int kind, bool fit, const Options& options, bool prefetched = false)
{
    list.selectItem(0);
    TfrmViewDlg viewer(nullptr, &list, kind);
    viewer.setGeometry(0, 0, options.width, options.height);
    viewer.fitBox()->setChecked(fit);
    bool painted = false;
    QObject::connect(&viewer, &TfrmViewDlg::picturePainted, &viewer, [&] { painted = true; });
    viewer.show();
    QApplication::processEvents();
    viewer.Timer1Timer();  // arms the window as the first delay does
    viewer.Timer1Timer();  // the first picture laid out at this size
    while (viewer.pictureAwaited())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();

    Steps steps;
    for (int i = 0; i < options.pictures; ++i) {
        const int before = viewer.current();
        if (prefetched && before + 1 < list.itemCount()) {
            const QString next = list.NodeAt(before + 1)->FileSystemPath();
            QElapsedTimer wait;
            wait.start();
            while (!viewer.pictureReady(next) && wait.elapsed() < 20000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        viewer.nextPicture();
        if (viewer.current() == before)
            break;
        painted = false;
        QElapsedTimer clock;
        clock.start();
        viewer.Timer1Timer();
        steps.blocked.push_back(double(clock.nsecsElapsed()) / 1e6);
        while (!painted || viewer.pictureAwaited())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        steps.painted.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    viewer.done(0);
    return steps;
}

/// A moving-square animation of `frames` frames, `delay` hundredths each,
/// written with the core's GIF writer.
bool writeMovingSquare(const QString& path, int frames, int delay, int width, int height)
{
    GifAnimation a;
    a.screenWidth = width;
    a.screenHeight = height;
    a.globalPalette = {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u};
    for (int i = 0; i < frames; ++i) {
        GifFrame f;
        f.width = width;
        f.height = height;
        f.indices.assign(std::size_t(width) * std::size_t(height), 0);
        const int side = height / 4, x0 = (i * 7) % std::max(1, width - side), y0 = (i * 3) % std::max(1, height - side);
        for (int y = y0; y < y0 + side; ++y)
            for (int x = x0; x < x0 + side; ++x)
                f.indices[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint8_t(1 + i % 3);
        f.control = GifControl{GifDisposal::Keep, false, delay, -1};
        if (i == 0)
            f.extensions.push_back(GifExtension::looping(0));
        a.frames.push_back(std::move(f));
    }
    std::FILE* out = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!out)
        return false;
    const bool ok = writeGifAnimation(out, a).ok();
    return std::fclose(out) == 0 && ok;
}

/// Plays a 200-frame GIF shown at twice its size for twice its length and
/// prints the frame rate reached against the GIF's own.
void timeGifPlayback()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("moving.gif"));
    constexpr int kFrames = 200, kDelay = 2;  // 50 frames per second
    if (!writeMovingSquare(path, kFrames, kDelay, 640, 480)) {
        std::printf("gif: could not write the test animation\n");
        return;
    }
    TGifView view;
    view.resize(1280, 960);
    if (!view.loadFile(path).ok()) {
        std::printf("gif: could not load the test animation\n");
        return;
    }
    view.show();
    int shown = 0;
    QObject::connect(&view, &TGifView::frameShown, &view, [&](int) { ++shown; });
    QElapsedTimer clock;
    clock.start();
    view.start();
    const qint64 playMs = 2LL * kFrames * kDelay * 10;
    while (clock.elapsed() < playMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("gif 200 frames 640x480 shown at 1280x960, delay %d0 ms: %d frames in %.2f s = %.1f fps (own rate %.1f)\n",
                kDelay, shown, seconds, shown / seconds, 100.0 / kDelay);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: viewer_bench [--dir DIR] [--pictures N] [--width W --height H]\n");
        return 2;
    }
    if (!QFileInfo(options.dir).isDir()) {
        std::fprintf(stderr, "viewer_bench: no folder %s (make the benchmark corpus first)\n",
                     qPrintable(options.dir));
        return 1;
    }

    TFolderListView list;
    list.OnAddFolder = imageFileFilter(extensionList());
    if (!list.NavigateTo(QDir(options.dir).absolutePath()) || list.itemCount() < 2) {
        std::fprintf(stderr, "viewer_bench: %s holds fewer than two pictures\n", qPrintable(options.dir));
        return 1;
    }
    std::printf("viewer_bench: %d pictures in %s, viewer %d x %d, Timer1 -> painted\n", list.itemCount(),
                qPrintable(options.dir), options.width, options.height);

    timeGifPlayback();
    const auto report = [](const char* what, std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("%s median %7.1f ms  slowest %7.1f ms  (%zu steps)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
        std::fflush(stdout);
    };
    if (Steps ahead = timeSteps(list, kResampleLinear, true, options, true); !ahead.painted.empty()) {
        report("viewer Linear  fit=on  prefetched: Timer1 -> painted", ahead.painted);
        report("viewer Linear  fit=on  prefetched: interface thread in the showing", ahead.blocked);
    }
    for (const bool fit : {true, false}) {
        for (int kind = kResampleNone; kind <= kResampleSpline; ++kind) {
            Steps steps = timeSteps(list, kind, fit, options);
            if (steps.painted.empty())
                continue;
            const std::string label = std::string("viewer ") + kResamplerNames[kind] + (fit ? " fit=on " : " fit=off");
            report((label + "  Timer1 -> painted").c_str(), steps.painted);
            report((label + "  interface thread in the showing").c_str(), steps.blocked);
        }
    }
    return 0;
}
