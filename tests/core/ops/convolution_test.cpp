// The 3 x 3 matrix filter: worked examples, the preset table, the job operation,
// and the fast paths against the plain 64-bit rule.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <string>

#include "convert/job_operations.h"
#include "convert/job_runner.h"
#include "ops/convolution.h"
#include "test_images.h"

namespace vantelo {
namespace {

// The same value in all four channels, alpha included.
constexpr std::uint32_t grey(int v) { return std::uint32_t(v) * 0x01010101u; }

// Copies the nine weights, row by row, and drops the tenth value of a preset, which is the
// divisor. Callers that need the divisor take it from element 9 themselves or pass it as a
// literal.
FilterKernel kernelOf(const std::array<std::int32_t, 10>& preset)
{
    FilterKernel k{};
    std::copy(preset.begin(), preset.begin() + 9, k.begin());
    return k;
}

// Gives the weights alone, so a test using it must supply a divisor, such as 8 for Sharpen or 16
// for Gaussian.
FilterKernel presetKernel(int index) { return kernelOf(LoadFilterPreset(index)); }

// Row numbers in the preset table. RowsAreAsTheProgramShipsThem pins the name and the values
// behind each of the three, so reordering the table fails there first.
constexpr int kNone = 0, kGaussian = 5, kSharpen = 39;
constexpr FilterKernel kIdentity = {0, 0, 0, 0, 1, 0, 0, 0, 0};

// A 3 x 3 picture, rows upper / middle / lower, each value in all four channels.
Bitmap patch(const std::array<int, 9>& values)
{
    Bitmap b = Bitmap::create(3, 3).take();
    // Index i is column i % 3 of row i / 3, the same order as the kernel entries: value 5 lands at
    // column 2, row 1, under weight 5.
    for (int i = 0; i < 9; ++i)
        b.setPixel(i % 3, i / 3, grey(values[std::size_t(i)]));
    return b;
}

// The eight neighbours share one value, so the expected sum is around times the eight outer
// weights plus centre times the middle one.
std::array<int, 9> centred(int around, int centre) { return {around, around, around, around, centre, around, around, around, around}; }

using FilterFn = Result<Bitmap> (*)(const Bitmap&, const FilterKernel&, std::int32_t, std::int32_t);

// One hand-worked case. The expected value is the weighted sum divided by the divisor, truncated
// toward zero, then the bias added, then clamped to 0..255.
struct Example {
    const char* what;
    FilterKernel kernel;
    std::int32_t divisor;
    std::int32_t bias;
    std::array<int, 9> picture;
    int centre;  // the value expected in every channel of the centre
};

// Each row isolates one step of the rule. Sharpen with 50 among 100 sums 16 * 50 - 8 * 100 = 0.
// The 2^24 + 1 row sums 2 * 1 + 65793 * 255 = 16777217; a float would round that to 16777216 and
// give 101 instead of 100. INT_MIN / -1 is 2^31, which a 32-bit integer can't hold, and the bias
// brings it back to 100.
const Example kExamples[] = {
    {"identity keeps", kIdentity, 1, 0, centred(77, 50), 50},
    {"identity, bias 20", kIdentity, 1, 20, centred(77, 50), 70},
    {"identity, bias 20 clamps", kIdentity, 1, 20, centred(77, 250), 255},
    {"divisor 0 is taken as 1", kIdentity, 0, 0, centred(77, 50), 50},
    {"divisor 0 leaves the weighted sum", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 0, 0, centred(10, 10), 160},
    {"Sharpen keeps a flat area", {-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8, 0, centred(100, 100), 100},
    {"Sharpen, 50 among 100", {-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8, 0, centred(100, 50), 0},
    {"Sharpen, dark among bright clamps to 0", {-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8, 0, centred(200, 10), 0},
    {"Gaussian, lone 255: 1020 / 16 truncated", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0, centred(0, 255), 63},
    {"High Pass 3: -17 / 16 is -1, then bias", {0, -1, 0, -1, 20, -1, 0, -1, 0}, 16, 5, {0, 17, 0, 0, 0, 0, 0, 0, 0}, 4},
    {"7 / 2 truncates to 3", kIdentity, 2, 0, centred(0, 7), 3},
    {"negative divisor: 7 / -2 is -3", kIdentity, -2, 10, centred(0, 7), 7},
    {"divisor -1 flips the sign", kIdentity, -1, 255, centred(0, 50), 205},
    {"bias comes after the division", kIdentity, 4, 3, centred(0, 10), 5},
    {"sum beyond 32 bits stays exact", {0, 0, 0, 0, 1000000000, 0, 0, 0, 0}, 1000000000, 0, centred(0, 10), 10},
    {"INT_MIN / -1 does not trap", {0, 0, 0, 0, INT_MIN, 0, 0, 0, 0}, -1, INT_MIN + 100, centred(0, 1), 100},
    {"opposite extremes cancel", {INT_MIN, 0, 0, 0, INT_MAX, 0, 0, 0, 0}, 1, 3, {1, 0, 0, 0, 1, 0, 0, 0, 0}, 2},
    {"2^24 + 1 is not rounded to 2^24", {2, 0, 0, 0, 65793, 0, 0, 0, 0}, -1, 16777217 + 100, {1, 0, 0, 0, 255, 0, 0, 0, 0}, 100},
    {"largest bias", kIdentity, 1, INT_MAX, centred(0, 0), 255},
    {"smallest bias", kIdentity, 1, INT_MIN, centred(255, 255), 0},
    {"huge weights, huge bias back into range", {0, 0, 0, 0, 8000000, 0, 0, 0, 0}, 3, -680000000 + 9, centred(0, 255), 9},
};

// The parameter is the filter function itself, so the optimised filter and the plain one must both
// meet the same hand-worked table, not merely agree with each other.
class FilterExamples : public testing::TestWithParam<FilterFn> {};

TEST_P(FilterExamples, CentreFollowsTheRuleAndTheRestIsKept)
{
    // The trace puts the name of the row into a failure message, since all rows run inside one
    // test.
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.what);
        const Bitmap source = patch(e.picture);
        auto result = GetParam()(source, e.kernel, e.divisor, e.bias);
        ASSERT_TRUE(result) << result.error().message;
        // Only (1, 1) has all eight neighbours in a 3 x 3 picture. The other eight pixels are
        // border and must come back as they were, without even the bias.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(result->pixel(x, y), x == 1 && y == 1 ? grey(e.centre) : source.pixel(x, y))
                    << "at " << x << "," << y;
    }
}

// Both functions need exactly the signature of FilterFn; a change to the parameters of one has to
// be made to the other as well.
INSTANTIATE_TEST_SUITE_P(BothPaths, FilterExamples, testing::Values(&Convolve3x3, &convolve3x3Reference));

TEST(Convolve3x3, PicturesUnderThreePixelsWideOrHighAreReturnedUnchanged)
{
    const FilterKernel laplacian = presetKernel(14);
    // The sizes 2 x 9 and 9 x 2 each fall short in one direction only, so a check of the width
    // alone or of the height alone would not pass.
    for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {2, 9}, {9, 2}, {1, 5}, {5, 1}}) {
        const Bitmap source = test::makePositional(w, h, 90);
        auto result = Convolve3x3(source, laplacian, 1, 100);
        ASSERT_TRUE(result);
        EXPECT_EQ(test::firstDifference(source, *result), "same") << w << "x" << h;
    }
    // An empty bitmap is a success with an empty result, not an error.
    auto empty = Convolve3x3(Bitmap{}, laplacian, 1, 100);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// A kernel with a single 1 picks one neighbour: entry 3r + c weighs the pixel
// at (x - 1 + c, y - 1 + r), as written (a mirrored or transposed kernel fails).
TEST(Convolve3x3, EachEntryWeighsTheNeighbourWhereItIsWritten)
{
    // Unequal sides help to expose swapped rows and columns, which a square picture could hide.
    const Bitmap source = test::makePositional(7, 5, 200);
    for (int entry = 0; entry < 9; ++entry) {
        FilterKernel k{};
        // With a single weight of 1, divisor 1 and bias 0, the output is the chosen neighbour
        // unchanged, so a wrong offset shows up as another pixel's value.
        k[std::size_t(entry)] = 1;
        auto result = Convolve3x3(source, k, 1, 0);
        ASSERT_TRUE(result);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const bool edge = x == 0 || y == 0 || x == 6 || y == 4;
                // Entry 5 has column 2 and row 1, so it must fetch (x + 1, y); entry 7 has column
                // 1 and row 2 and must fetch (x, y + 1).
                const std::uint32_t want = edge ? source.pixel(x, y) : source.pixel(x - 1 + entry % 3, y - 1 + entry / 3);
                ASSERT_EQ(result->pixel(x, y), want) << "entry " << entry << " at " << x << "," << y;
            }
    }
}

TEST(Convolve3x3, ZeroSumPresetsTurnFlatAreasIntoTheBiasInEveryChannel)
{
    // The four channels hold different bytes, so a channel that escaped the filter would not come
    // out as 42 like the rest.
    Bitmap flat = Bitmap::filled(6, 5, 0x80C0A030).take();
    for (int i = 0; i < kFilterPresetCount; ++i) {
        const FilterKernel k = presetKernel(i);
        // On a flat area every channel sums to its value times this total. When the total is 0 the
        // quotient is 0 whatever the divisor, and only the bias of 42 remains, in alpha too.
        std::int64_t total = 0;
        for (std::int32_t c : k)
            total += c;
        // A preset with another total gives a result that depends on the colour, so it has no
        // place in this check.
        if (total != 0)
            continue;
        SCOPED_TRACE(kFilterPresets[std::size_t(i)].name);
        auto result = Convolve3x3(flat, k, LoadFilterPreset(i)[9], 42);
        ASSERT_TRUE(result);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool edge = x == 0 || y == 0 || x == 5 || y == 4;
                ASSERT_EQ(result->pixel(x, y), edge ? 0x80C0A030u : grey(42)) << x << "," << y;
            }
    }
}

TEST(Convolve3x3, KeepsTheTransparencyMarks)
{
    // A 4 x 4 picture has interior pixels, so this goes through the filter itself and not the
    // unchanged return for small pictures. The marks belong to the bitmap, not to its pixels, and
    // must be carried over separately.
    Bitmap source = test::makePositional(4, 4);
    source.transparent = true;
    source.transparentColour = 0x123456;
    auto result = Convolve3x3(source, presetKernel(kSharpen), 8, 0);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->transparent);
    EXPECT_EQ(result->transparentColour, 0x123456u);
}

// ---- The preset table ----

struct PresetRow {
    int index;
    const char* name;
    // The nine weights in reading order, then the divisor at index 9.
    std::array<std::int32_t, 10> values;
};

TEST(FilterPresets, RowsAreAsTheProgramShipsThem)
{
    const PresetRow rows[] = {
        {0, "None", {0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {1, "Low Pass Average", {1, 1, 1, 1, 1, 1, 1, 1, 1, 9}},
        {5, "Low Pass Gaussian", {1, 2, 1, 2, 4, 2, 1, 2, 1, 16}},
        {9, "High Pass 3", {0, -1, 0, -1, 20, -1, 0, -1, 0, 16}},
        {19, "East Grad Dir", {-1, 1, 1, -1, -2, 1, -1, 1, 1, 1}},
        {28, "South East Emboss", {-1, -1, 0, -1, 1, 1, 0, 1, 1, 1}},
        {36, "Vert Sobel Contour", {1, 0, -1, 2, 0, -2, 1, 0, -1, 1}},
        {39, "Sharpen", {-1, -1, -1, -1, 16, -1, -1, -1, -1, 8}},
        {41, "Soften Less", {0, 1, 0, 1, 2, 1, 0, 1, 0, 6}},
        {42, "Color Emboss", {1, 0, 1, 0, 0, 0, 1, 0, -2, 1}},
        {44, "Emboss", {1, 1, -1, 1, 3, -1, 1, -1, -1, 3}},
        {46, "Emboss Vert", {1, 0, -1, 1, 1, -1, 1, 0, -1, 1}},
    };
    // The name is read from the table and the values through LoadFilterPreset, so the test also
    // ties the loader's index to the table's row. EXPECT_STREQ compares the characters; comparing
    // the pointers would prove nothing.
    for (const PresetRow& row : rows) {
        EXPECT_STREQ(kFilterPresets[std::size_t(row.index)].name, row.name);
        EXPECT_EQ(LoadFilterPreset(row.index), row.values) << row.name;
    }
}

TEST(FilterPresets, NamesAreDistinctDivisorsPositiveAndOutOfRangeGivesNone)
{
    std::set<std::string> names;
    for (const FilterPreset& p : kFilterPresets) {
        // The insertion reports false for a name already in the set, which is how a duplicate is
        // found.
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        // A positive divisor keeps the presets away from the two special cases of the rule, 0
        // taken as 1 and a negative divisor flipping the sign.
        EXPECT_GT(p.values[9], 0) << p.name;
    }
    // kFilterPresetCount is the first index past the end. A bad index falls back to the identity
    // weights with divisor 1, a filter that changes nothing.
    for (int index : {-1, kFilterPresetCount, INT_MAX, INT_MIN})
        EXPECT_EQ(LoadFilterPreset(index), LoadFilterPreset(kNone)) << index;
}

// ---- The job operation ----

class SilentSink : public JobSink {
public:
    // Drops each message, because these tests look only at the return value and the pixels.
    void addmsg(const std::string&, LogKind) override {}
};

TEST(DomtxFilter, ReplacesTheBitmapByTheFilteredPicture)
{
    ConversionJob job;
    job.pauses = false;
    job.matrixFilter.kernel = presetKernel(kSharpen);
    job.matrixFilter.divisor = 8;
    job.matrixFilter.bias = 3;
    const Bitmap source = test::makeGradient(19, 11);
    // The expected picture comes from calling the filter directly, so this test checks that the
    // operation passes on the job's kernel, divisor and bias; the arithmetic is tested above.
    const Bitmap expected = Convolve3x3(source, job.matrixFilter.kernel, 8, 3).take();

    // The operation replaces the bitmap it is given, so each call gets its own clone and the
    // source stays whole for the second run.
    Bitmap preview = source.clone().take();
    // A null worker is a valid argument: the operation then runs with nobody to ask for a stop.
    EXPECT_TRUE(DomtxFilter(job, preview, nullptr));
    EXPECT_EQ(test::firstDifference(expected, preview), "same");

    SilentSink sink;
    ConversionWorker worker(job, sink);
    Bitmap converted = source.clone().take();
    EXPECT_TRUE(DomtxFilter(job, converted, &worker));
    EXPECT_EQ(test::firstDifference(expected, converted), "same");
}

TEST(DomtxFilter, StopRequestFailsAndLeavesTheBitmapAlone)
{
    ConversionJob job;
    job.matrixFilter.kernel = presetKernel(kGaussian);
    job.matrixFilter.divisor = 16;
    SilentSink sink;
    ConversionWorker worker(job, sink);
    // The stop is set before the operation starts, so the outcome does not depend on timing.
    worker.requestStop();
    const Bitmap source = test::makeGradient(9, 7);
    Bitmap bitmap = source.clone().take();
    EXPECT_FALSE(DomtxFilter(job, bitmap, &worker));
    // A stopped operation returns false with the original pixels still in place, not a partly
    // filtered picture.
    EXPECT_EQ(test::firstDifference(source, bitmap), "same");
}

// ---- Fast paths against the plain rule ----

// A kernel whose |coefficients| add up to total, spread at random with random signs.
FilterKernel kernelWithWeight(std::int64_t total, std::mt19937& rng)
{
    FilterKernel k{};
    std::int64_t left = total;
    // Each round takes a random part of what is left, which may be all of it. Several parts may
    // land on one coefficient, so the total has to fit in 32 bits.
    for (int i = 0; i < 8 && left > 0; ++i) {
        const auto part = std::int64_t(std::uniform_int_distribution<std::int64_t>(0, left)(rng));
        k[std::size_t(rng() % 9)] += std::int32_t(part);
        left -= part;
    }
    k[std::size_t(rng() % 9)] += std::int32_t(left);
    // Signs are flipped only after all parts are placed. Signed parts meeting on one coefficient
    // would cancel and lower the weight below the total asked for.
    for (std::int32_t& c : k)
        if (rng() & 1)
            c = -c;
    return k;
}

FilterKernel anyKernel(std::mt19937& rng)
{
    FilterKernel k{};
    for (std::int32_t& c : k) {
        // Two of the four outcomes fall to the default, so about half of the coefficients are
        // arbitrary 32-bit values and the rest are the extremes.
        switch (rng() % 4) {
        case 0: c = INT_MIN; break;
        case 1: c = INT_MAX; break;
        default: c = std::int32_t(rng());
        }
    }
    return k;
}

Bitmap randomPicture(int w, int h, std::mt19937& rng)
{
    Bitmap b = Bitmap::create(w, h).take();
    // Drawn once for the whole picture, so that neighbouring pixels are extreme together and their
    // sums can reach the limits.
    const bool extremes = rng() % 3 == 0;  // only 0, 1, 254 and 255: the largest sums
    for (std::size_t i = 0; i < b.pixelCount(); ++i) {
        std::uint32_t p = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t v = extremes ? std::array<std::uint32_t, 4>{0, 1, 254, 255}[rng() % 4] : rng() & 0xFF;
            p |= v << shift;
        }
        b.data()[i] = p;
    }
    return b;
}

// A bias that brings the quotient of one interior channel into 0..255, so large
// kernels give values other than 0 and 255.
std::int32_t biasIntoRange(const Bitmap& picture, const FilterKernel& k, std::int32_t divisor, std::mt19937& rng)
{
    // Sums the lowest channel for pixel (1, 1), whose neighbourhood is the top left 3 x 3 block;
    // the picture must therefore be at least 3 x 3. Nine products of a 32-bit weight and a byte
    // need 64 bits.
    std::int64_t sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += std::int64_t(k[std::size_t(i)]) * (picture.pixel(i % 3, i / 3) & 0xFF);
    const std::int64_t quotient = (divisor == 0 || divisor == 1) ? sum : sum / divisor;
    // With a quotient of 5000 and a draw of 100 the bias is -4900 and the channel becomes 100. A
    // quotient too large for a 32-bit bias is clamped, and that channel may then stay out of
    // range.
    return std::int32_t(std::clamp<std::int64_t>(-quotient + std::int64_t(rng() % 256), INT_MIN, INT_MAX));
}

TEST(Convolve3x3, FastPathsGiveTheBytesOfThePlainRule)
{
    // A fixed seed makes a failure repeat on the next run.
    std::mt19937 rng(20240607);
    // The interior is two pixels narrower than the picture: 15, 31, 65 and 128 for the last four
    // sizes, so rows end both on and off round group sizes. The 1 x 1 picture has no interior.
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 3}, {3, 7}, {7, 3}, {4, 4}, {9, 5}, {17, 6}, {33, 4}, {67, 5}, {130, 3}};
    // Weights on both sides of each change of lanes or of division (sums of
    // 16128, 32767, 2^24, 2^30 - 256 and 2^31 - 1 over 255), then ordinary ones.
    const std::int64_t weights[] = {63, 64, 128, 129, 65793, 65794, 4210751, 4210752, 8421504, 8421505, 1, 5, 24, 40};
    const std::int32_t divisors[] = {0, 1, -1, 2, 3, 7, 16, -5, -16, 255, 65537, INT_MAX, INT_MIN};
    // Values just around 2^14 and just beyond 2^30 in both directions, then the two ends of the
    // 32-bit range.
    const std::int32_t biases[] = {0, 20, -20, 16383, 16384, 16385, -16385, (1 << 30) + 1, -(1 << 30) - 1, INT_MAX, INT_MIN};

    for (auto [w, h] : sizes) {
        for (int trial = 0; trial < 40; ++trial) {
            const Bitmap picture = randomPicture(w, h, rng);
            // There are two more families than weights. Trials 0 to 13 walk through the weights,
            // 14 and 15 use arbitrary kernels, and 16 starts again.
            const std::size_t family = std::size_t(trial) % (std::size(weights) + 2);
            const FilterKernel k = family < std::size(weights) ? kernelWithWeight(weights[family], rng) : anyKernel(rng);
            const std::int32_t divisor = trial % 5 == 4 ? std::int32_t(rng()) : divisors[rng() % std::size(divisors)];
            std::int32_t bias = biases[rng() % std::size(biases)];
            // Smaller pictures have no pixel (1, 1) with a full neighbourhood to aim the bias at.
            if (rng() % 2 && w >= 3 && h >= 3)
                bias = biasIntoRange(picture, k, divisor, rng);

            auto fast = Convolve3x3(picture, k, divisor, bias);
            auto plain = convolve3x3Reference(picture, k, divisor, bias);
            ASSERT_TRUE(fast && plain);
            ASSERT_EQ(test::firstDifference(*plain, *fast), "same")
                << w << "x" << h << " kernel " << testing::PrintToString(k) << " divisor " << divisor << " bias " << bias;
        }
    }
}

TEST(Convolve3x3, PresetsOnRandomPicturesMatchThePlainRule)
{
    std::mt19937 rng(7);
    const Bitmap picture = randomPicture(45, 13, rng);
    for (int i = 0; i < kFilterPresetCount; ++i) {
        const auto values = LoadFilterPreset(i);
        // No bias, one that lifts negative results into view, and one that pushes small results
        // below 0 to be clamped.
        for (std::int32_t bias : {0, 128, -64}) {
            auto fast = Convolve3x3(picture, kernelOf(values), values[9], bias);
            auto plain = convolve3x3Reference(picture, kernelOf(values), values[9], bias);
            ASSERT_TRUE(fast && plain);
            ASSERT_EQ(test::firstDifference(*plain, *fast), "same") << kFilterPresets[std::size_t(i)].name;
        }
    }
}

}  // namespace
}  // namespace vantelo
