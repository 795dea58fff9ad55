// Times the overlay, filter and corner dialogs on a large first file in a
// full-HD work area: opening each dialog (reading the first file and the first
// preview), one step of dragging the overlay layer (the layer blended again
// against the displayed picture and painted), and the refresh of the filter
// and corner previews, which run their operation on the full-size picture.
//
// Usage: overlay_preview_bench [--file PATH] [--runs N] [--width W --height H]
//   --file    the first file (default: a 4000 x 3000 JPEG made in a temporary folder)
//   --runs    steps or refreshes timed per dialog (default 10)
//   --width/--height  the desktop work area (default 1920 x 1080)
// Run under QT_QPA_PLATFORM=offscreen. One line per measurement: the median and
// the slowest in milliseconds.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSlider>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/blenddlg.h"
#include "dialogs/blendround.h"
#include "dialogs/blendtxtdlg.h"
#include "dialogs/layer_preview.h"
#include "dialogs/mFilterDlg.h"
#include "imagefiles/vanteloImaging.h"
#include "preview_bench_common.h"

using namespace vantelo;
using namespace vantelo::bench;

namespace {

double msSince(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

void report(const char* what, const std::vector<double>& times)
{
    std::printf("%-34s median %7.1f ms, slowest %7.1f ms\n", what, median(times),
                *std::max_element(times.begin(), times.end()));
}

template <class Dialog>
std::unique_ptr<Dialog> open(ConversionJob& job, const Options& options, double& ms)
{
    QElapsedTimer clock;
    clock.start();
    auto dialog = std::make_unique<Dialog>(nullptr, job);
    ms = msSince(clock);
    dialog->setGeometry(0, 0, options.width, options.height);
    dialog->show();
    QApplication::processEvents();
    return dialog;
}

// Steps of a drag: each moves the layer and paints the preview again.
void timeDrag(const char* what, LayerPreview* preview, int runs)
{
    std::vector<double> times;
    const QPoint start = preview->layerPlace();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        preview->placeLayer(start + QPoint(7 * (i + 1), 5 * (i + 1)));
        preview->repaint();
        times.push_back(msSince(clock));
    }
    report(what, times);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Options options;
    QTemporaryDir dir;
    int status = 0;
    const std::string file = startRun(argc, argv, "overlay_preview_bench", dir, options, status);
    if (file.empty())
        return status;
    const std::string stamp = dir.filePath(QStringLiteral("stamp.png")).toStdString();
    auto flat = Bitmap::filled(1200, 800, 0xFFE03020u);
    if (!flat || !writeImageFile(stamp, *flat, 24, EncodeOptions{}).ok()) {
        std::fprintf(stderr, "cannot write %s\n", stamp.c_str());
        return 1;
    }
    double ms = 0;
    {
        ConversionJob job;
        job.files = {file};
        auto dialog = open<TBlenddialog>(job, options, ms);
        std::printf("%-34s %7.1f ms\n", "blend: open", ms);
        dialog->pickImage = [&] { return QString::fromStdString(stamp); };
        QElapsedTimer clock;
        clock.start();
        dialog->chooseOverlay();
        dialog->preview()->repaint();
        std::printf("%-34s %7.1f ms\n", "blend: choose a 1200x800 overlay", msSince(clock));
        timeDrag("blend: drag step (Normal)", dialog->preview(), options.runs);
        dialog->modeList()->setCurrentIndex(kBlendDifference);
        dialog->refreshLayers();
        timeDrag("blend: drag step (Difference)", dialog->preview(), options.runs);
    }
    {
        ConversionJob job;
        job.files = {file};
        auto dialog = open<TBlendtxtdialog>(job, options, ms);
        std::printf("%-34s %7.1f ms\n", "text: open", ms);
        std::vector<double> times;
        for (int i = 0; i < options.runs; ++i) {
            job.textOverlay.fontHeight = 50 + 10 * i;
            QElapsedTimer clock;
            clock.start();
            dialog->refreshLayers();
            dialog->preview()->repaint();
            times.push_back(msSince(clock));
        }
        report("text: refresh (render + layer)", times);
        timeDrag("text: drag step", dialog->preview(), options.runs);
    }
    {
        ConversionJob job;
        job.files = {file};
        auto dialog = open<TMTXFilterDlg>(job, options, ms);
        std::printf("%-34s %7.1f ms\n", "filter: open", ms);
        std::vector<double> times;
        for (int i = 0; i < options.runs; ++i) {
            dialog->presetList()->setCurrentIndex(1 + i % (kFilterPresetCount - 1));
            dialog->refreshTimer().stop();
            const int before = dialog->redrawCount();
            QElapsedTimer clock;
            clock.start();
            dialog->refreshTimer().start(0);
            while (dialog->redrawCount() == before)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            times.push_back(msSince(clock));
        }
        report("filter: refresh (full size + fit)", times);
    }
    {
        ConversionJob job;
        job.files = {file};
        auto dialog = open<TFormBlendRound>(job, options, ms);
        std::printf("%-34s %7.1f ms\n", "corners: open", ms);
        std::vector<double> times;
        for (int i = 0; i < options.runs; ++i) {
            dialog->borderBar()->setValue(5 * i);
            dialog->refreshTimer().stop();
            QElapsedTimer clock;
            clock.start();
            dialog->refreshPreview();
            dialog->preview()->repaint();
            times.push_back(msSince(clock));
        }
        report("corners: refresh (full size + view)", times);
    }
    return 0;
}
