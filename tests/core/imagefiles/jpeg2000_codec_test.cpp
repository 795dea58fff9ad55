// JPEG 2000 codec: our JP2 writer read back, files made by OpenJPEG directly
// (raw code streams, odd precisions, signed and sub-sampled components), and
// damaged input.
#include "imagefiles/codecs/codecs.h"

#include <gtest/gtest.h>
#include <openjpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec_cases.h"

namespace vantelo::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The length field 0x0C counts the whole box, so these twelve bytes are complete in themselves.
// They serve both as the expected start of a written file and, with nothing or junk behind them,
// as damaged input.
const Bytes kJp2Signature = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

Result<Decoded> decode(const Bytes& bytes) { return test::decodeWith(decodeJpeg2000, bytes); }

// Save through a real file and read its bytes back.
Bytes encode(const SaveImage& image, const EncodeOptions& options = {})
{
    // A tmpfile has no name to clean up, is open for reading and writing in binary mode, and
    // disappears at fclose.
    std::FILE* f = std::tmpfile();
    // ASSERT macros work only in functions returning void, so the failure is recorded here and the
    // function then returns empty bytes by hand.
    EXPECT_TRUE(f);
    if (!f)
        return {};
    const Status s = encodeJpeg2000(f, image, options);
    EXPECT_TRUE(s) << s.error().message;
    Bytes out;
    // C requires a reposition between writing and reading the same stream; without it the reads
    // below would be undefined.
    std::rewind(f);
    // c has to be an int: a byte 0xFF held in a char could be taken for EOF and cut the copy
    // short.
    for (int c; (c = std::fgetc(f)) != EOF;)
        out.push_back(std::uint8_t(c));
    std::fclose(f);
    return out;
}

// Reduces the bitmap to the save depth first, then uses the overload above. If the preparation
// fails the result is empty, but the failure is already recorded, so a caller that compares two
// empty results still ends up in a failed test.
Bytes encode(const Bitmap& bitmap, int depth, const EncodeOptions& options = {})
{
    auto image = SaveImage::prepare(bitmap, depth);
    EXPECT_TRUE(image) << image.error().message;
    return image ? encode(*image, options) : Bytes{};
}

EncodeOptions lossless()
{
    EncodeOptions o;
    o.j2kLossless = true;
    return o;
}

// The quality is passed on without a range check, which the out-of-range tests rely on.
EncodeOptions lossy(int quality)
{
    EncodeOptions o;
    o.j2kQuality = quality;
    return o;
}

Bitmap makeBitmap(int width, int height, const std::function<std::uint32_t(int, int)>& pixel)
{
    Bitmap b = Bitmap::create(width, height).take();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, pixel(x, y));
    return b;
}

// At the 17 x 5 size used below no channel wraps: red reaches 16 * 15 = 240, green 4 * 60 = 240
// and blue 16 * 4 * 3 = 192. Red therefore tells the column and green the row, and a shifted or
// swapped pixel shows up.
std::uint32_t positionColour(int x, int y)
{
    return argb(255, std::uint32_t(x * 15) & 0xFF, std::uint32_t(y * 60) & 0xFF, std::uint32_t(x * y * 3) & 0xFF);
}

// A photo-like picture: smooth shading with some edges.
Bitmap photo(int width, int height)
{
    return makeBitmap(width, height, [&](int x, int y) {
        // Stays within 28 to 228, so red needs no clamp, while green passes 255 from row 72 on and
        // gets one below.
        const double r = 128 + 100 * std::sin(x * 0.11) * std::cos(y * 0.07);
        const double g = 40 + 3.0 * y;
        const double b = (x / 8 + y / 8) % 2 ? 200 : 60;
        return argb(255, std::uint32_t(r), std::uint32_t(std::min(g, 255.0)), std::uint32_t(b));
    });
}

// Averages over all four channels, alpha included. An opaque picture that is off by 4 in each
// colour therefore gives 12 / 4 = 3, not 4. Both bitmaps must have the same size and at least one
// pixel, since b is read by a's index and the sum is divided by a's count.
double meanError(const Bitmap& a, const Bitmap& b)
{
    double total = 0;
    for (std::size_t i = 0; i < a.pixelCount(); ++i)
        for (int s = 0; s < 32; s += 8)
            total += std::abs(int((a.data()[i] >> s) & 0xFF) - int((b.data()[i] >> s) & 0xFF));
    return total / double(a.pixelCount() * 4);
}

// ---------------------------------------------------------------------------
// Files made by OpenJPEG itself
// ---------------------------------------------------------------------------

struct ComponentLayout {
    int prec = 8;
    bool sgnd = false;
    // One sample stands for dx columns and dy rows of the reference grid; 2 and 2 is the chroma of
    // 4:2:0.
    int dx = 1, dy = 1;
    std::function<int(int, int)> sample;  // at the grid position of the sample
};

// One case is both the recipe for openJpegEncode and the expectation for the decoder test, so the
// sample functions and the expected colour must describe the same picture.
struct StreamCase {
    const char* name;
    OPJ_CODEC_FORMAT codec;
    OPJ_COLOR_SPACE space;
    int x0, y0, width, height;  // the image area on the reference grid
    std::vector<ComponentLayout> components;
    int depth;      // what the decoder should report
    // Zero where 8-bit values come back unchanged, 1 where samples are scaled down or up to 8 bits
    // with rounding, 3 where the colours also pass through YCC.
    int tolerance;  // per channel
    std::function<std::uint32_t(int, int)> expected;  // at grid position x0 + x, y0 + y
};

// Lets GoogleTest print the case by name in its messages.
std::ostream& operator<<(std::ostream& os, const StreamCase& s) { return os << s.name; }

// Rounds up for a >= 0 and b > 0: 13 over 2 gives 7. A negative a would come out wrong, so image
// areas must not start below zero.
int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// Losslessly, one layer, no colour transform: the samples are stored as given.
Bytes openJpegEncode(const StreamCase& layout)
{
    const int n = int(layout.components.size());
    std::vector<opj_image_cmptparm_t> parameters(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        const ComponentLayout& cs = layout.components[std::size_t(c)];
        opj_image_cmptparm_t& p = parameters[std::size_t(c)];
        p = {};
        p.dx = OPJ_UINT32(cs.dx);
        p.dy = OPJ_UINT32(cs.dy);
        // A component owns the samples whose grid position lies inside the image area. For chroma
        // with dx = 2 and an area of 9 columns from column 4, x0 is 2, the end is ceilDiv(13, 2) =
        // 7 and w is 5: columns 4, 6, 8, 10 and 12. Rounding start and end separately matters,
        // because ceilDiv(width, dx) alone can be wrong at an offset.
        p.x0 = OPJ_UINT32(ceilDiv(layout.x0, cs.dx));
        p.y0 = OPJ_UINT32(ceilDiv(layout.y0, cs.dy));
        p.w = OPJ_UINT32(ceilDiv(layout.x0 + layout.width, cs.dx)) - p.x0;
        p.h = OPJ_UINT32(ceilDiv(layout.y0 + layout.height, cs.dy)) - p.y0;
        p.prec = OPJ_UINT32(cs.prec);
        p.sgnd = cs.sgnd;
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(n), parameters.data(), layout.space);
    if (!image)
        return {};
    // opj_image_create is given only the component sizes, so the image area on the reference grid
    // has to be set separately.
    image->x0 = OPJ_UINT32(layout.x0);
    image->y0 = OPJ_UINT32(layout.y0);
    image->x1 = OPJ_UINT32(layout.x0 + layout.width);
    image->y1 = OPJ_UINT32(layout.y0 + layout.height);
    for (int c = 0; c < n; ++c) {
        const ComponentLayout& cs = layout.components[std::size_t(c)];
        opj_image_comp_t& comp = image->comps[c];
        // Each sample function receives the grid position, not the index within the component:
        // index 0 of the sub-sampled blue has comp.x0 = 1 and dx = 3, so it is evaluated at column
        // 3.
        for (OPJ_UINT32 j = 0; j < comp.h; ++j)
            for (OPJ_UINT32 i = 0; i < comp.w; ++i)
                comp.data[j * comp.w + i] = cs.sample(int(comp.x0 + i) * cs.dx, int(comp.y0 + j) * cs.dy);
    }
    // With two or four components the last one is alpha. Without the mark the file would not say
    // that this channel is opacity.
    if (n == 2 || n == 4)
        image->comps[n - 1].alpha = 1;

    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.tcp_numlayers = 1;
    // A rate of 0 sets no size limit; together with the reversible wavelet chosen two lines down
    // this keeps every bit of the samples.
    cp.tcp_rates[0] = 0;
    cp.cp_disto_alloc = 1;
    cp.irreversible = 0;
    // Two resolutions mean a single wavelet split, enough for pictures that are only a few pixels
    // high.
    cp.numresolution = 2;
    // The transform mixes the first three components sample by sample, which cannot work when
    // chroma or blue has fewer samples than the others.
    cp.tcp_mct = 0;

    // mkstemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/vantelo_j2k_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        opj_image_destroy(image);
        return {};
    }
    // Only the reserved name is needed; OpenJPEG opens the path again by itself.
    close(fd);
    opj_codec_t* codec = opj_create_compress(layout.codec);
    opj_stream_t* stream = opj_stream_create_default_file_stream(path, OPJ_FALSE);
    // The chain stops at the first failure, so a null codec or stream is never used, and the
    // clean-up below runs either way.
    const bool ok = codec && stream && opj_setup_encoder(codec, &cp, image) &&
                    opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    // Destroying the stream closes the file and must come before the file is read back, or its
    // last bytes could still be missing.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(std::istreambuf_iterator<char>(in), {});
    std::remove(path);
    EXPECT_TRUE(ok) << "OpenJPEG could not write " << layout.name;
    // A partly written file is dropped, so callers get either a complete stream or nothing.
    return ok ? bytes : Bytes{};
}

// Full-range BT.601, the inverse of what an sYCC reader applies.
struct Ycc {
    int y, cb, cr;
};
Ycc toYcc(std::uint32_t rgb)
{
    const double r = redOf(rgb), g = greenOf(rgb), b = blueOf(rgb);
    // The clamp is needed at the edges: for pure red cr is 128 + 127.5, which rounds to 256.
    auto clamp = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
    return {clamp(0.299 * r + 0.587 * g + 0.114 * b), clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b),
            clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b)};
}

// Colours for 2 x 2 blocks of the grid, so 4:2:0 chroma loses nothing.
std::uint32_t blockColour(int x, int y)
{
    static constexpr std::uint32_t kColours[] = {0xFFE02020, 0xFF20C040, 0xFF3040D0, 0xFFF0F0F0,
                                                 0xFF101010, 0xFFC0C020, 0xFF808080};
    // Stepping one block right adds 3 to the index and one block down adds 5, modulo 7, so
    // adjoining blocks always differ in colour. At grid position (4, 2) the index is 2 * 3 + 1 * 5
    // = 11, which selects entry 4.
    return kColours[std::size_t((x / 2) * 3 + (y / 2) * 5) % std::size(kColours)];
}

int scaled(int v, int prec) { return int(std::lround(v * 255.0 / ((1 << prec) - 1))); }

// Every sample function must stay within its component's precision, or the stored value would
// differ from the expected one. Where the formula could leave that range, a modulo brings it back.
std::vector<StreamCase> openJpegStreams()
{
    std::vector<StreamCase> streamCases;
    streamCases.push_back({"raw code stream, RGB 8 bits", OPJ_CODEC_J2K, OPJ_CLRSPC_SRGB, 0, 0, 13, 7,
                     {{8, false, 1, 1, [](int x, int) { return x * 19; }},
                      {8, false, 1, 1, [](int, int y) { return y * 36; }},
                      {8, false, 1, 1, [](int x, int y) { return (x * y * 5) % 256; }}},
                     24, 0, [](int x, int y) {
                         return argb(255, std::uint32_t(x * 19), std::uint32_t(y * 36), std::uint32_t(x * y * 5 % 256));
                     }});
    streamCases.push_back({"raw code stream, grey 12 bits", OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, 0, 0, 11, 6,
                     {{12, false, 1, 1, [](int x, int y) { return (x * 400 + y * 37) % 4096; }}}, 8, 1,
                     [](int x, int y) {
                         const std::uint32_t g = std::uint32_t(scaled((x * 400 + y * 37) % 4096, 12));
                         return argb(255, g, g, g);
                     }});
    // The samples run from -128 to 116. The decoder has to add 128 to get 0 to 244, so the
    // expected grey is the same formula without the -128.
    streamCases.push_back({"raw code stream, signed grey", OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, 0, 0, 9, 5,
                     {{8, true, 1, 1, [](int x, int y) { return x * 30 - 128 + y; }}}, 8, 0,
                     [](int x, int y) {
                         const std::uint32_t g = std::uint32_t(x * 30 + y);
                         return argb(255, g, g, g);
                     }});
    // The single bit must be stretched to the full range: 1 becomes 255, not 1.
    streamCases.push_back({"raw code stream, 1 bit", OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, 0, 0, 10, 3,
                     {{1, false, 1, 1, [](int x, int y) { return (x + y) % 2; }}}, 8, 0,
                     [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u; }});
    streamCases.push_back({"raw code stream, RGB 5 bits", OPJ_CODEC_J2K, OPJ_CLRSPC_SRGB, 0, 0, 8, 4,
                     {{5, false, 1, 1, [](int x, int) { return x * 4; }},
                      {5, false, 1, 1, [](int, int y) { return y * 10; }},
                      {5, false, 1, 1, [](int x, int y) { return 31 - x - y; }}},
                     24, 1, [](int x, int y) {
                         return argb(255, std::uint32_t(scaled(x * 4, 5)), std::uint32_t(scaled(y * 10, 5)),
                                     std::uint32_t(scaled(31 - x - y, 5)));
                     }});
    // The fourth component is alpha, hence depth 32. The largest sample outside blue is 4 * 16000
    // = 64000, just inside 16 bits.
    streamCases.push_back({"JP2, RGBA 16 bits", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 0, 0, 7, 5,
                     {{16, false, 1, 1, [](int x, int) { return x * 9000; }},
                      {16, false, 1, 1, [](int, int y) { return y * 16000; }},
                      {16, false, 1, 1, [](int x, int y) { return 65535 - x * y * 1000; }},
                      {16, false, 1, 1, [](int x, int y) { return (x + y) * 5000; }}},
                     32, 1, [](int x, int y) {
                         return argb(std::uint32_t(scaled((x + y) * 5000, 16)), std::uint32_t(scaled(x * 9000, 16)),
                                     std::uint32_t(scaled(y * 16000, 16)),
                                     std::uint32_t(scaled(65535 - x * y * 1000, 16)));
                     }});
    // There is no 8-bit grey with alpha among the reported depths here: the second component makes
    // the picture 32 bits, with the grey repeated in all three colours.
    streamCases.push_back({"JP2, grey and alpha", OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, 0, 0, 9, 6,
                     {{8, false, 1, 1, [](int x, int) { return x * 25; }},
                      {8, false, 1, 1, [](int, int y) { return y * 45; }}},
                     32, 0, [](int x, int y) {
                         const std::uint32_t g = std::uint32_t(x * 25);
                         return argb(std::uint32_t(y * 45), g, g, g);
                     }});
    {
        // 4:2:0 sYCC on an image area that starts at (4, 2): the first chroma
        // sample is number 2 of its grid, not 0.
        auto luma = [](int x, int y) { return toYcc(blockColour(x, y)).y; };
        // Evaluated only at even positions, the top left of each 2 x 2 block, where the colour
        // equals that of the whole block.
        auto cb = [](int x, int y) { return toYcc(blockColour(x, y)).cb; };
        auto cr = [](int x, int y) { return toYcc(blockColour(x, y)).cr; };
        streamCases.push_back({"JP2, sYCC 4:2:0 at an offset", OPJ_CODEC_JP2, OPJ_CLRSPC_SYCC, 4, 2, 9, 7,
                         {{8, false, 1, 1, luma}, {8, false, 2, 2, cb}, {8, false, 2, 2, cr}}, 24, 3,
                         blockColour});
    }
    // Blue has a sample every 3 columns and 2 rows; the area starts at (1, 1),
    // so column 1..2 and row 1 lie before blue's first sample (at 3, 2) and
    // repeat it.
    streamCases.push_back({"JP2, RGB with sub-sampled blue at an odd offset", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 1, 1, 9, 5,
                     {{8, false, 1, 1, [](int x, int) { return x * 20; }},
                      {8, false, 1, 1, [](int, int y) { return y * 40; }},
                      {8, false, 3, 2, [](int x, int y) { return (x / 3) * 60 + (y / 2) * 20; }}},
                     24, 0, [](int x, int y) {
                         // A blue sample is held until the next one, not interpolated. Column 7,
                         // row 4 takes the sample at (6, 4): 2 * 60 + 2 * 20 = 160. Column 1, row
                         // 1 would give index 0 in both directions, and max lifts it to the first
                         // real sample, 60 + 20 = 80.
                         return argb(255, std::uint32_t(x * 20), std::uint32_t(y * 40),
                                     std::uint32_t(std::max(x / 3, 1) * 60 + std::max(y / 2, 1) * 20));
                     }});
    return streamCases;
}

class OpenJpegStream : public testing::TestWithParam<StreamCase> {};

// The input comes from OpenJPEG directly and not from our writer, so an error that our writer and
// reader share cannot cancel out here.
TEST_P(OpenJpegStream, DecodesEveryPixel)
{
    const StreamCase& layout = GetParam();
    const Bytes bytes = openJpegEncode(layout);
    ASSERT_FALSE(bytes.empty());
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap& b = decoded->bitmap;
    EXPECT_EQ(decoded->bitDepth, layout.depth);
    ASSERT_EQ(b.width(), layout.width);
    ASSERT_EQ(b.height(), layout.height);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            // The expectation is asked at the grid position, the bitmap at the position within the
            // picture; the two differ whenever the area has an offset.
            const std::uint32_t want = layout.expected(layout.x0 + x, layout.y0 + y), got = b.pixel(x, y);
            for (int s = 0; s < 32; s += 8)
                ASSERT_LE(std::abs(int((want >> s) & 0xFF) - int((got >> s) & 0xFF)), layout.tolerance)
                    << "at " << x << "," << y << ": want " << std::hex << want << ", got " << got;
        }
}

INSTANTIATE_TEST_SUITE_P(Variants, OpenJpegStream, testing::ValuesIn(openJpegStreams()));

// ---------------------------------------------------------------------------
// Our writer
// ---------------------------------------------------------------------------

struct LosslessCase {
    // Also becomes the test name, so two cases must still differ after everything but letters and
    // digits is replaced by underscores.
    const char* what;
    int depth;  // the save depth
    int width, height;
    std::function<std::uint32_t(int, int)> pixel;
    // Can differ from the save depth, because a palette does not survive: 4 bits come back as 24,
    // and 1 bit comes back as 8.
    int reportedDepth;
};

std::ostream& operator<<(std::ostream& os, const LosslessCase& c) { return os << c.what; }

class Jpeg2000Lossless : public testing::TestWithParam<LosslessCase> {};

TEST_P(Jpeg2000Lossless, RoundTripIsExact)
{
    const LosslessCase& c = GetParam();
    const Bitmap source = makeBitmap(c.width, c.height, c.pixel);
    // Prepared here and not through the bitmap overload of encode, because the same SaveImage
    // later supplies the expected pixels. At 15 bits the source itself would be the wrong
    // reference.
    auto image = SaveImage::prepare(source, c.depth);
    ASSERT_TRUE(image);
    const Bytes bytes = encode(*image, lossless());
    ASSERT_GE(bytes.size(), kJp2Signature.size());
    EXPECT_TRUE(std::equal(kJp2Signature.begin(), kJp2Signature.end(), bytes.begin()));
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitDepth, c.reportedDepth);
    const Bitmap& back = decoded->bitmap;
    ASSERT_EQ(back.width(), c.width);
    ASSERT_EQ(back.height(), c.height);
    // The pixels as the save depth reduced them.
    std::vector<std::uint8_t> rgba(std::size_t(c.width) * 4);
    for (int y = 0; y < c.height; ++y) {
        image->rgbaRow(y, rgba.data());
        for (int x = 0; x < c.width; ++x) {
            // rgbaRow delivers red, green, blue, alpha, while argb takes alpha first.
            const std::uint8_t* p = rgba.data() + 4 * x;
            ASSERT_EQ(back.pixel(x, y), argb(p[3], p[0], p[1], p[2])) << "at " << x << "," << y;
        }
    }
}

// At 17 x 5 this gives 85 different greys up to 244, few enough for an 8-bit palette to hold
// exactly.
std::uint32_t greyAt(int x, int y)
{
    const std::uint32_t g = std::uint32_t(x * 15 + y);
    return argb(255, g, g, g);
}

// The pictures are chosen to fit their depth. The RGBA case has alpha from 0 to 244, so it is
// truly translucent, while the opaque 32-bit case must come back as 24. The 4-bit case has 4 * 4 =
// 16 colours, as many as 4 bits can index.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Jpeg2000Lossless,
    testing::Values(
        LosslessCase{"RGB", 24, 17, 5, positionColour, 24},
        LosslessCase{"RGBA", 32, 17, 5,
                     [](int x, int y) { return (positionColour(x, y) & 0xFFFFFF) | std::uint32_t(x * 15 + y) << 24; },
                     32},
        LosslessCase{"opaque 32 bits", 32, 17, 5, positionColour, 24},
        LosslessCase{"grey, 8-bit palette", 8, 17, 5, greyAt, 8},
        LosslessCase{"black and white, 1 bit", 1, 17, 5,
                     [](int x, int y) { return (x + 2 * y) % 3 ? 0xFFFFFFFFu : 0xFF000000u; }, 8},
        LosslessCase{"grey at 24 bits stays RGB", 24, 17, 5, greyAt, 24},
        LosslessCase{"colour palette, 4 bits", 4, 17, 5,
                     [](int x, int y) { return argb(255, std::uint32_t(x % 4) * 80, std::uint32_t(y % 4) * 80, 40); },
                     24},
        LosslessCase{"15 bits", 15, 17, 5, positionColour, 24},
        // More than one tile each way (2 x 2 tiles of 516 x 515).
        LosslessCase{"several tiles", 24, 1031, 1029,
                     [](int x, int y) {
                         // Red and green repeat every 251 columns and 241 rows, and blue changes
                         // with each repeat: (0, 0) has blue 0 and (251, 0) has blue 31. Every
                         // pixel thus has its own colour, and a misplaced tile cannot go
                         // unnoticed.
                         return argb(255, std::uint32_t(x % 251), std::uint32_t(y % 241),
                                     std::uint32_t(x / 251 * 31 + y / 241 * 17) & 0xFF);
                     },
                     24}),
    [](const testing::TestParamInfo<LosslessCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in names, so "grey, 8-bit
        // palette" becomes "grey__8_bit_palette".
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(Jpeg2000Lossy, IsCloseToTheSourceAndSmallerThanLossless)
{
    const Bitmap source = photo(64, 48);
    const Bytes small = encode(source, 24, lossy(80));
    const Bytes exact = encode(source, 24, lossless());
    ASSERT_GE(small.size(), kJp2Signature.size());
    EXPECT_TRUE(std::equal(kJp2Signature.begin(), kJp2Signature.end(), small.begin()));
    EXPECT_LT(small.size(), exact.size());
    auto decoded = decode(small);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitDepth, 24);
    // A single channel at an edge may be well off, so the worst case gets a wide limit and the
    // mean below a tight one.
    EXPECT_LE(maxDifference(decoded->bitmap, source), 24);
    EXPECT_LT(meanError(decoded->bitmap, source), 1.5);
}

TEST(Jpeg2000Lossy, HigherQualityCostsBytesAndGivesFidelity)
{
    const Bitmap source = photo(64, 48);
    std::size_t lastSize = 0;
    double lastError = 1e9;
    // Must stay in ascending order, since each quality is compared with the one before it. The
    // starting values 0 and 1e9 let the first pass succeed.
    for (int quality : {5, 40, 70, 95}) {
        const Bytes bytes = encode(source, 24, lossy(quality));
        auto decoded = decode(bytes);
        ASSERT_TRUE(decoded) << decoded.error().message;
        const double error = meanError(decoded->bitmap, source);
        EXPECT_GT(bytes.size(), lastSize) << "quality " << quality;
        EXPECT_LT(error, lastError) << "quality " << quality;
        lastSize = bytes.size();
        lastError = error;
    }
}

TEST(Jpeg2000Lossy, KeepsAlpha)
{
    const Bitmap colour = photo(33, 21);
    // Alpha runs from 0 to 32 * 7 + 20 = 244, so no pixel is opaque. The colours come from photo
    // and stay unpremultiplied; meanError counts them even where alpha is 0.
    const Bitmap source = makeBitmap(33, 21, [&](int x, int y) {
        return (colour.pixel(x, y) & 0xFFFFFF) | std::uint32_t(x * 7 + y) << 24;
    });
    auto decoded = decode(encode(source, 32, lossy(80)));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitDepth, 32);
    EXPECT_LE(maxDifference(decoded->bitmap, source), 40);
    EXPECT_LT(meanError(decoded->bitmap, source), 2.0);
}

class Jpeg2000FlatColour : public testing::TestWithParam<std::pair<int, int>> {};

// A solid picture keeps its colour at the default quality whatever its size.
// OpenJPEG's quality search is coarse on flat pictures (all the error lies in
// the lowest band): a few levels off happen, but not the 40 or so it loses
// when that band shrinks to a single sample.
TEST_P(Jpeg2000FlatColour, KeepsItsColour)
{
    const auto [width, height] = GetParam();
    for (std::uint32_t colour : {0xFF336699u, 0xFFC08040u, 0xFF102030u, 0xFFEEDDCCu}) {
        const Bitmap source = Bitmap::filled(width, height, colour).take();
        auto decoded = decode(encode(source, 24, lossy(80)));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_LE(maxDifference(decoded->bitmap, source), 16) << std::hex << colour;
    }
}

// Besides squares, the sizes include pictures that are short in one direction and long in the
// other.
INSTANTIATE_TEST_SUITE_P(Sizes, Jpeg2000FlatColour,
                         testing::Values(std::pair{1, 1}, std::pair{2, 2}, std::pair{4, 4}, std::pair{7, 300},
                                         std::pair{16, 16}, std::pair{32, 32}, std::pair{64, 64},
                                         std::pair{300, 200}, std::pair{1030, 20}));

class Jpeg2000QualityOutOfRange : public testing::TestWithParam<int> {};

// Compares the files byte by byte, which also requires that encoding the same picture twice gives
// the same bytes.
TEST_P(Jpeg2000QualityOutOfRange, SavesLikeQuality80)
{
    const Bitmap source = photo(40, 30);
    EXPECT_EQ(encode(source, 24, lossy(GetParam())), encode(source, 24, lossy(80)));
}

// 0 and 101 lie directly outside the valid range of 1 to 100; the other two are far out on either
// side.
INSTANTIATE_TEST_SUITE_P(Qualities, Jpeg2000QualityOutOfRange, testing::Values(0, 101, -7, 1000));

// ---------------------------------------------------------------------------
// Damaged input
// ---------------------------------------------------------------------------

StreamCase smallRgbStream(OPJ_CODEC_FORMAT codec, int components = 3)
{
    // There is no expected colour function, so these streams are for decoding and damaging only,
    // not for the pixel comparison above.
    StreamCase s{"", codec, OPJ_CLRSPC_SRGB, 0, 0, 24, 16, {}, 24, 0, nullptr};
    // c is captured by value because the function outlives the loop. The offset of 50 per
    // component keeps the components different, and the modulo keeps them within 8 bits.
    for (int c = 0; c < components; ++c)
        s.components.push_back({8, false, 1, 1, [c](int x, int y) { return (x * 10 + y * 7 + c * 50) % 256; }});
    return s;
}

// Overwrites four bytes in place, highest first, so 0x00100000 is stored as 00 10 00 00. The
// caller must make sure that at + 4 does not pass the end.
void putBigEndian32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

TEST(Jpeg2000Broken, EveryShortPrefixFailsCleanly)
{
    for (OPJ_CODEC_FORMAT codec : {OPJ_CODEC_J2K, OPJ_CODEC_JP2}) {
        const Bytes good = openJpegEncode(smallRgbStream(codec));
        // The undamaged stream must decode first; otherwise the failures below would prove nothing
        // about the truncation.
        ASSERT_TRUE(decode(good));
        // Everything but the closing EOC marker is needed.
        for (std::size_t n = 0; n + 2 < good.size(); ++n)
            EXPECT_FALSE(decode(test::truncated(good, n))) << n << " of " << good.size() << " bytes";
    }
}

}  // namespace

// Lies outside the unnamed namespace, so other source files can link to it. The damaged files are
// cut or patched from streams that OpenJPEG wrote.
std::vector<test::BrokenFile> jpeg2000BrokenFiles()
{
    const Bytes codeStream = openJpegEncode(smallRgbStream(OPJ_CODEC_J2K));
    const Bytes jp2 = openJpegEncode(smallRgbStream(OPJ_CODEC_JP2));
    std::vector<test::BrokenCase> cases;
    cases.push_back({"empty", "", {}});
    // The start marker of a code stream and half of the next marker.
    cases.push_back({"three bytes", "", {0xFF, 0x4F, 0xFF}});
    // Twelve bytes, as many as the JP2 signature, so the length alone does not give it away.
    cases.push_back({"a PNG signature", "", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D}});
    cases.push_back({"JP2 signature box only", "", kJp2Signature});
    cases.push_back({"code stream markers only", "", {0xFF, 0x4F, 0xFF, 0x51}});
    {
        Bytes b = kJp2Signature;
        // A fixed formula gives the same junk on every run. It starts 0B 54 9D E6, which as a box
        // length is far more than the bytes that follow.
        for (int i = 0; i < 200; ++i)
            b.push_back(std::uint8_t(i * 73 + 11));
        cases.push_back({"JP2 signature and junk", "", b});
    }
    cases.push_back({"code stream cut in half", "", test::truncated(codeStream, codeStream.size() / 2)});
    // With YTsiz at offset 28, a cut after 30 bytes leaves only half of that field.
    cases.push_back({"code stream cut inside the main header", "", test::truncated(codeStream, 30)});
    cases.push_back({"JP2 cut in half", "", test::truncated(jp2, jp2.size() / 2)});
    cases.push_back({"JP2 cut inside its header boxes", "", test::truncated(jp2, 60)});
    {
        // SIZ: Xsiz at 8, Ysiz at 12, XTsiz at 24, YTsiz at 28 (one tile).
        Bytes b = codeStream;
        // Image and tile size change together, so the header still describes one tile. The picture
        // then claims 2^20 * 2^20 = 2^40 pixels, more than a 32-bit count can hold.
        for (std::size_t at : {8u, 12u, 24u, 28u})
            putBigEndian32(b, at, 0x00100000);
        cases.push_back({"1M x 1M pixels in the header", "out of range", b});
    }
    // The stream itself is intact; the limit of 383 is one less than its 384 pixels, so only the
    // limit can refuse it.
    cases.push_back({"more pixels than the limit", "out of range", codeStream, Limits{24 * 16 - 1}});
    cases.push_back({"five components", "5 image components", openJpegEncode(smallRgbStream(OPJ_CODEC_J2K, 5))});
    return test::brokenFiles("jpeg2000", decodeJpeg2000, std::move(cases));
}

}  // namespace vantelo::codecs
