// Times the effect dialogs' preview refresh on a large first file fitted into
// a full-HD work area: for the turn/flip, colour and gamma dialogs the refresh
// itself (fresh copy, operation, painting); for the rotate dialog the time from
// the end of the refresh interval to the rotated picture shown, and the longest
// the interface thread went without handling an event meanwhile.
//
// Usage: effect_preview_bench [--file PATH] [--runs N] [--width W --height H]
//   --file    the first file (default: a 4000 x 3000 JPEG made in a temporary folder)
//   --runs    refreshes timed per dialog (default 10)
//   --width/--height  the desktop work area (default 1920 x 1080)
// Run under QT_QPA_PLATFORM=offscreen. One line per dialog: the median and the
// slowest refresh in milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/effect_setup.h"
#include "dialogs/effect_dialog.h"
#include "dialogs/rotatedlg.h"
#include "imagefiles/vanteloImaging.h"
#include "preview_bench_common.h"

using namespace vantelo;
using namespace vantelo::bench;

namespace {

// Makes the dialog cover the work area and fits its preview source to the area.
std::unique_ptr<TEffectDialog> openDialog(OperationKind code, ConversionJob& job, const Options& options,
                                          double& loadMs)
{
    auto dialog = makeEffectDialog(code, nullptr, job);
    dialog->setGeometry(0, 0, options.width, options.height);
    dialog->show();
    dialog->layout()->activate();
    QApplication::processEvents();
    auto* preview = dialog->findChild<PreviewArea*>(QStringLiteral("preview"));
    QElapsedTimer clock;
    clock.start();
    dialog->setPreviewArea(preview->size());
    loadMs = double(clock.nsecsElapsed()) / 1e6;
    return dialog;
}

void timeRefresh(const char* name, OperationKind code, const Options& options, const std::string& file,
                 void (*change)(ConversionJob&, int))
{
    ConversionJob job;
    job.files = {file};
    job.operation = code;
    double loadMs = 0;
    auto dialog = openDialog(code, job, options, loadMs);
    auto* preview = dialog->findChild<PreviewArea*>(QStringLiteral("preview"));
    std::vector<double> times;
    for (int i = 0; i < options.runs; ++i) {
        change(job, i);
        QElapsedTimer clock;
        clock.start();
        dialog->refreshNow();
        preview->repaint();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("%-10s source %4dx%-4d (load+fit %6.1f ms)  refresh median %6.1f ms, slowest %6.1f ms\n", name,
                dialog->previewSource().width(), dialog->previewSource().height(), loadMs, median(times),
                *std::max_element(times.begin(), times.end()));
}

void timeRotate(const Options& options, const std::string& file)
{
    ConversionJob job;
    job.files = {file};
    double loadMs = 0;
    auto dialog = openDialog(OperationKind::Rotate, job, options, loadMs);
    auto& rotate = static_cast<TRotatedlg1&>(*dialog);
    // A heartbeat on the interface thread: the longest gap between two beats
    // is the longest the thread was busy.
    QElapsedTimer beatClock;
    beatClock.start();
    qint64 lastBeat = 0;
    double longestGap = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = beatClock.nsecsElapsed();
        longestGap = std::max(longestGap, double(now - lastBeat) / 1e6);
        lastBeat = now;
    });
    std::vector<double> latencies;
    for (int i = 0; i < options.runs; ++i) {
        const int before = dialog->redrawCount();
        QElapsedTimer clock;
        bool fired = false;
        const auto connection = QObject::connect(&dialog->refreshTimer(), &QTimer::timeout, [&] {
            clock.start();
            fired = true;
        });
        rotate.bar()->setValue(100 * (i % 2 ? -(15 + i) : 15 + i));
        lastBeat = beatClock.nsecsElapsed();
        heartbeat.start();
        while (dialog->redrawCount() == before)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        heartbeat.stop();
        QObject::disconnect(connection);
        if (fired)
            latencies.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("%-10s source %4dx%-4d (load+fit %6.1f ms)  shown after the interval: median %6.1f ms, slowest "
                "%6.1f ms; interface thread busy at most %.1f ms at a time\n",
                "rotate", dialog->previewSource().width(), dialog->previewSource().height(), loadMs,
                median(latencies), *std::max_element(latencies.begin(), latencies.end()), longestGap);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Options options;
    QTemporaryDir dir;
    int status = 0;
    const std::string file = startRun(argc, argv, "effect_preview_bench", dir, options, status);
    if (file.empty())
        return status;
    timeRefresh("turn/flip", OperationKind::TurnLeft, options, file, [](ConversionJob& job, int i) {
        job.operation = OperationKind(int(OperationKind::TurnLeft) + i % 4);
    });
    timeRefresh("colour", OperationKind::Colour, options, file, [](ConversionJob& job, int i) {
        job.colour = {50 + i, -20 - i, 100 + 10 * i};
    });
    timeRefresh("gamma", OperationKind::Gamma, options, file,
                [](ConversionJob& job, int i) { job.gamma.gammaPercent = 120 + i; });
    timeRotate(options, file);
    return 0;
}
