// Megapixels per second of each image operation on a 24-megapixel picture,
// one thread. Usage: ops_bench [repeats]
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "ops/blend.h"
#include "ops/convolution.h"
#include "ops/resample.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/round_corners.h"
#include "ops/text_overlay.h"
#include "ops/tone.h"
#include "ops/turns.h"

using namespace vantelo;

namespace {

// A photograph-like picture: smooth gradients with noise.
Bitmap picture(int width, int height)
{
    Bitmap b = Bitmap::create(width, height).take();
    // The fixed seed gives the same pixels on every run, and two calls with the same size give
    // equal pictures.
    std::mt19937 random(1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // One noise value from 0 to 31 is added to all three colours. The first two can pass
            // 255 and wrap: at x = 5999 of 6000 the gradient is 254, and 254 + 31 = 285 becomes
            // 29. The third stays at 158 or less.
            const int noise = int(random() % 32);
            b.setPixel(x, y, argb(255, (x * 255 / width + noise) & 0xFF, (y * 255 / height + noise) & 0xFF,
                                  ((x + y) * 128 / (width + height) + noise) & 0xFF));
        }
    return b;
}

// Keeps the fastest repeat, since other load on the machine can only add time. As an example, 24
// megapixels in 0.05 s prints 50.0 ms and 480.0 MP/s.
void time(const char* name, double megapixels, int repeats, const std::function<void()>& run)
{
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, s);
    }
    std::printf("%-34s %8.1f ms %9.1f MP/s\n", name, best * 1000, megapixels / best);
}

}  // namespace

int main(int argc, char** argv)
{
    // As in the converter: freed pictures stay in the heap, so a result's memory
    // is not faulted in afresh each time (that costs more than most operations).
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    const int w = 6000, h = 4000;
    // 6000 x 4000 is 24 megapixels. The rates count source pixels, so halving the size is also
    // rated at 24.
    const double mp = w * double(h) / 1e6;
    const Bitmap source = picture(w, h);
    const Bitmap overlay = picture(w, h);
    // A separate copy for the operations that write into an existing picture, so that source stays
    // unchanged for the others.
    Bitmap work = source.clone().take();

    for (int kind : {kResampleLanczos, kResampleLinear, kResampleCubic})
        time((std::string("resize 50% ") + kResamplerNames[kind]).c_str(), mp, repeats,
             [&] { (void)ResampleTo(source, w / 2, h / 2, kind); });
    // Half the width and half the height, 6 megapixels, hence mp / 4 below.
    const Bitmap quarter = picture(w / 2, h / 2);
    time("resize 200% Lanczos (source MP)", mp / 4, repeats,
         [&] { (void)ResampleTo(quarter, w, h, kResampleLanczos); });
    time("rotate 10 degrees Linear", mp, repeats, [&] { (void)rotatedBitmap(source, 10, kResampleLinear); });
    // The first element spells out std::pair so that the type can be deduced; the rest may then be
    // plain braces.
    for (auto [kind, name] : {std::pair{TurnKind::Left, "turn left"}, {TurnKind::Right, "turn right"},
                              {TurnKind::FlipH, "flip horizontal"}, {TurnKind::FlipV, "flip vertical"}})
        time(name, mp, repeats, [&] { (void)turnBitmap(source, kind); });
    // Works in place, so each repeat starts from the result of the one before.
    time("colour (contrast, brightness, sat.)", mp, repeats, [&] { adjustColour(work, {40, 20, 400}); });
    // Building the table is part of the measured time.
    time("gamma", mp, repeats, [&] { (void)applyGammaTable(buildGammaTable(0.7), source, work); });
    time("greyscale", mp, repeats, [&] { (void)greyscaleBitmap(source); });
    for (int mode : {kBlendNormal, kBlendMultiply, kBlendDivision})
        time((std::string("blend ") + kBlendModeNames[mode]).c_str(), mp, repeats,
             [&] { (void)ComposeOverlay(mode, source, overlay, 0, 0, 200); });
    for (int preset : {39, 5, 14}) {
        const auto values = LoadFilterPreset(preset);
        FilterKernel k;
        // The first nine values are the kernel; the tenth is passed to Convolve3x3 separately.
        std::copy(values.begin(), values.begin() + 9, k.begin());
        time((std::string("filter ") + kFilterPresets[std::size_t(preset)].name).c_str(), mp, repeats,
             [&] { (void)Convolve3x3(source, k, values[9], 0); });
    }
    RoundCornerParams corners;
    corners.radius = 300;
    corners.borderWidth = 20;
    time("round corners r300 border 20", mp, repeats, [&] { (void)RoundCornerImage(source, corners); });
    TextOverlayParams text;
    text.text = "Vantelo 텍스트 Text";
    text.shadow = true;
    // There is no source picture, so the size is a token single pixel. Only the milliseconds mean
    // anything: a call of 2 ms would show 0.0 MP/s.
    time("text overlay render (per call)", 1e-6, repeats, [&] { (void)RenderTextOverlay(text); });
    return 0;
}
