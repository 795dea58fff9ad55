// GIF codec: first-frame reading onto the logical screen, transparency, damaged
// files, and the writer's colour reduction and transparent colour.
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/gif_internal.h"
#include "settings/gif_code.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace vantelo::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Hand-made GIFs: every byte written here, the LZW data "uncompressed" (one
// literal code per pixel, a clear code before the table would widen the codes).
// ---------------------------------------------------------------------------

struct HandGif {
    int screenWidth = 0;
    int screenHeight = 0;
    int background = 0;
    std::vector<std::uint32_t> globalTable;  // 0xRRGGBB, padded to a power of two; empty: none
    std::vector<std::uint32_t> localTable;   // the same for the frame
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int transparentIndex = -1;
    int gceLength = 4;     // a damaged control block has another length
    int minCodeSize = 0;   // 0: from the colour table
    std::vector<std::uint8_t> pixels;  // width x height, rows top-down

    Bytes bytes() const;
};

int tableBits(std::size_t entries)
{
    int bits = 1;
    while ((std::size_t(1) << bits) < entries)
        ++bits;
    return bits;
}

void putWord(Bytes& out, int v)
{
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t((v >> 8) & 0xFF));
}

void putTable(Bytes& out, const std::vector<std::uint32_t>& table)
{
    const std::size_t entries = std::size_t(1) << tableBits(table.size());
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint32_t c = i < table.size() ? table[i] : 0;
        out.push_back(std::uint8_t(c >> 16));
        out.push_back(std::uint8_t(c >> 8));
        out.push_back(std::uint8_t(c));
    }
}

Bytes lzwLiterals(const std::vector<std::uint8_t>& indices, int minCodeSize)
{
    const int clear = 1 << minCodeSize;
    const int width = minCodeSize + 1;
    // After a clear the decoder adds a table entry per code from the second on;
    // this many literals keep the next free code below 2^width.
    const int perClear = std::max(1, clear - 3);
    Bytes data;
    std::uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code) {
        acc |= std::uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            data.push_back(std::uint8_t(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    put(clear);
    int sinceClear = 0;
    for (std::uint8_t i : indices) {
        if (sinceClear == perClear) {
            put(clear);
            sinceClear = 0;
        }
        put(i);
        ++sinceClear;
    }
    put(clear + 1);  // end of information
    if (bits > 0)
        data.push_back(std::uint8_t(acc & 0xFF));
    return data;
}

Bytes HandGif::bytes() const
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    putWord(out, screenWidth);
    putWord(out, screenHeight);
    out.push_back(globalTable.empty() ? 0x70 : std::uint8_t(0xF0 | (tableBits(globalTable.size()) - 1)));
    out.push_back(std::uint8_t(background));
    out.push_back(0);
    if (!globalTable.empty())
        putTable(out, globalTable);
    if (transparentIndex >= 0) {
        Bytes block = {0x01, 0, 0, std::uint8_t(transparentIndex)};
        block.resize(std::size_t(gceLength), 0);
        out.insert(out.end(), {0x21, 0xF9, std::uint8_t(gceLength)});
        out.insert(out.end(), block.begin(), block.end());
        out.push_back(0);
    }
    out.push_back(0x2C);
    putWord(out, left);
    putWord(out, top);
    putWord(out, width);
    putWord(out, height);
    std::uint8_t packed = interlaced ? 0x40 : 0;
    if (!localTable.empty())
        packed |= std::uint8_t(0x80 | (tableBits(localTable.size()) - 1));
    out.push_back(packed);
    if (!localTable.empty())
        putTable(out, localTable);

    // Rows in the order they are stored; a header that lies about the size
    // gets the pixels as they are.
    std::vector<std::uint8_t> order = pixels;
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const bool sizeTrue = pixels.size() == std::size_t(width) * std::size_t(height);
    if (sizeTrue)
        order.clear();
    for (int pass = 0; sizeTrue && pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? kStart[pass] : 0; y < height; y += interlaced ? kStep[pass] : 1)
            order.insert(order.end(), pixels.begin() + std::ptrdiff_t(y) * width,
                         pixels.begin() + std::ptrdiff_t(y + 1) * width);
    const std::size_t tableSize = std::max(localTable.size(), globalTable.size());
    const int codeSize = minCodeSize ? minCodeSize : std::max(2, tableBits(std::max<std::size_t>(tableSize, 2)));
    out.push_back(std::uint8_t(codeSize));
    const Bytes data = lzwLiterals(order, codeSize);
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - i);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

// A colour per palette index that tells the index back: 0xRRGGBB.
std::uint32_t indexColour(int i) { return std::uint32_t((i * 37) & 0xFF) << 16 | std::uint32_t(255 - i) << 8 | 0x40; }

std::vector<std::uint32_t> indexTable(int entries)
{
    std::vector<std::uint32_t> t;
    for (int i = 0; i < entries; ++i)
        t.push_back(indexColour(i));
    return t;
}

std::vector<std::uint8_t> pixelsBy(int width, int height, const std::function<int(int, int)>& index)
{
    std::vector<std::uint8_t> p;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.push_back(std::uint8_t(index(x, y)));
    return p;
}

// ---------------------------------------------------------------------------
// The fixtures kept in tests/fixtures/gif, made by the builder above
// (DISABLED_WriteFixtures writes them again).
// ---------------------------------------------------------------------------

constexpr std::uint32_t kRed = 0xE01010, kGreen = 0x10C020, kBlue = 0x2030E0, kGrey = 0x808080;

HandGif backgroundDiffersGif()
{
    // Background index 1 (green); the transparent index 2 is blue.
    HandGif g;
    g.screenWidth = 5, g.screenHeight = 3, g.width = 5, g.height = 3;
    g.globalTable = {kRed, kGreen, kBlue, kGrey};
    g.background = 1;
    g.transparentIndex = 2;
    g.pixels = pixelsBy(5, 3, [](int x, int y) { return (x + y) % 3 == 0 ? 2 : (x + y) % 2 ? 0 : 3; });
    return g;
}

HandGif interlacedGif()
{
    // 7 x 11 covers every pass; each pixel has an index of its own.
    HandGif g;
    g.screenWidth = 7, g.screenHeight = 11, g.width = 7, g.height = 11;
    g.globalTable = indexTable(256);
    g.interlaced = true;
    g.pixels = pixelsBy(7, 11, [](int x, int y) { return y * 7 + x; });
    return g;
}

HandGif localTableGif()
{
    // The global table is all grey; the frame brings its own colours.
    HandGif g;
    g.screenWidth = 6, g.screenHeight = 4, g.width = 6, g.height = 4;
    g.globalTable = std::vector<std::uint32_t>(8, kGrey);
    g.localTable = indexTable(16);
    g.pixels = pixelsBy(6, 4, [](int x, int y) { return (x + 6 * y) % 16; });
    return g;
}

HandGif frameOffsetGif()
{
    // A 4 x 3 frame at (3, 2) on a 9 x 7 screen with background index 3.
    HandGif g;
    g.screenWidth = 9, g.screenHeight = 7;
    g.left = 3, g.top = 2, g.width = 4, g.height = 3;
    g.globalTable = indexTable(16);
    g.background = 3;
    g.pixels = pixelsBy(4, 3, [](int x, int y) { return 4 + x + 4 * y; });
    return g;
}

HandGif noGlobalTableGif()
{
    // Transparent, local table only: the transparent colour is the local entry.
    HandGif g;
    g.screenWidth = 4, g.screenHeight = 3, g.left = 1, g.width = 3, g.height = 3;
    g.localTable = {kRed, kGreen, kBlue, kGrey};
    g.transparentIndex = 3;
    g.pixels = pixelsBy(3, 3, [](int x, int y) { return (x + y) % 4; });
    return g;
}

struct FixtureFile {
    const char* name;
    HandGif (*make)();
};
constexpr FixtureFile kFixtureFiles[] = {
    {"background_differs.gif", backgroundDiffersGif}, {"interlaced.gif", interlacedGif},
    {"local_table.gif", localTableGif},               {"frame_offset.gif", frameOffsetGif},
    {"no_global_table.gif", noGlobalTableGif},
};

std::filesystem::path fixtureDir()
{
#ifdef VANTELO_FIXTURES_DIR
    return std::filesystem::path(VANTELO_FIXTURES_DIR) / "gif";
#else
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" / "gif";
#endif
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

Result<Decoded> decode(const Bytes& bytes, const Limits& limits = {})
{
    DecodeContext context;
    context.limits = limits;
    return decodeGif(bytes, context);
}

// Save through a real file and read its bytes back.
Bytes encode(const SaveImage& image, int gifCode = kDefaultGifCode)
{
    std::FILE* f = std::tmpfile();
    EXPECT_TRUE(f);
    if (!f)
        return {};
    EncodeOptions options;
    options.gifCode = gifCode;
    const Status s = encodeGif(f, image, options);
    EXPECT_TRUE(s) << s.error().message;
    Bytes out;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;)
        out.push_back(std::uint8_t(c));
    std::fclose(f);
    return out;
}

Bytes encode(const Bitmap& bitmap, int depth = 32, int gifCode = kDefaultGifCode)
{
    auto image = SaveImage::prepare(bitmap, depth);
    EXPECT_TRUE(image) << image.error().message;
    return image ? encode(*image, gifCode) : Bytes{};
}

// What a GIF file says about itself, read with giflib directly.
struct FileFacts {
    std::string version;
    int background = -1;
    std::vector<std::uint32_t> globalTable;  // 0xRRGGBB
    int transparentIndex = -1;
    int imageCount = 0;
};

FileFacts factsOf(const Bytes& bytes)
{
    struct Reader {
        const Bytes* b;
        std::size_t pos;
    } reader{&bytes, 0};
    auto read = [](GifFileType* gif, GifByteType* buf, int n) {
        auto* r = static_cast<Reader*>(gif->UserData);
        const std::size_t k = std::min(std::size_t(n), r->b->size() - r->pos);
        std::memcpy(buf, r->b->data() + r->pos, k);
        r->pos += k;
        return int(k);
    };
    FileFacts facts;
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read, &error);
    if (!gif)
        return facts;
    if (DGifSlurp(gif) == GIF_OK) {
        facts.version.assign(bytes.begin(), bytes.begin() + 6);
        facts.background = gif->SBackGroundColor;
        if (gif->SColorMap)
            for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
                const GifColorType& c = gif->SColorMap->Colors[i];
                facts.globalTable.push_back(std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue);
            }
        GraphicsControlBlock gcb{};
        if (gif->ImageCount > 0 && DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK)
            facts.transparentIndex = gcb.TransparentColor;
        facts.imageCount = gif->ImageCount;
    }
    DGifCloseFile(gif, &error);
    return facts;
}

std::set<std::uint32_t> coloursOf(const Bitmap& b)
{
    std::set<std::uint32_t> s;
    for (std::size_t i = 0; i < b.pixelCount(); ++i)
        s.insert(b.data()[i] & 0xFFFFFF);
    return s;
}

Bitmap makeBitmap(int width, int height, const std::function<std::uint32_t(int, int)>& pixel)
{
    Bitmap b = Bitmap::create(width, height).take();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, pixel(x, y));
    return b;
}

constexpr std::uint32_t opaque(std::uint32_t rgb) { return rgb | 0xFF000000u; }

// ---------------------------------------------------------------------------
// Reading the fixtures
// ---------------------------------------------------------------------------

struct FixtureCase {
    const char* file;
    int width, height;
    bool transparent;
    std::uint32_t transparentColour;
    std::function<std::uint32_t(int, int)> pixel;  // the expected 0xAARRGGBB
};

std::ostream& operator<<(std::ostream& os, const FixtureCase& c) { return os << c.file; }

class GifFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(GifFixture, DecodesAsTheViewerShowsIt)
{
    const FixtureCase& c = GetParam();
    const Bytes bytes = readFile(fixtureDir() / c.file);
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << (fixtureDir() / c.file);
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap& b = decoded->bitmap;
    EXPECT_EQ(decoded->bitDepth, 8);
    ASSERT_EQ(b.width(), c.width);
    ASSERT_EQ(b.height(), c.height);
    EXPECT_EQ(b.transparent, c.transparent);
    if (c.transparent) {
        EXPECT_EQ(b.transparentColour, c.transparentColour);
    }
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(b.pixel(x, y), c.pixel(x, y)) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, GifFixture,
    testing::Values(
        // The transparent colour is the background entry (green), not the
        // transparent index's own blue.
        FixtureCase{"background_differs.gif", 5, 3, true, kGreen,
                    [](int x, int y) -> std::uint32_t {
                        return (x + y) % 3 == 0 ? kGreen : opaque((x + y) % 2 ? kRed : kGrey);
                    }},
        FixtureCase{"interlaced.gif", 7, 11, false, 0,
                    [](int x, int y) { return opaque(indexColour(y * 7 + x)); }},
        FixtureCase{"local_table.gif", 6, 4, false, 0,
                    [](int x, int y) { return opaque(indexColour((x + 6 * y) % 16)); }},
        FixtureCase{"frame_offset.gif", 9, 7, false, 0,
                    [](int x, int y) {
                        const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
                        return opaque(indexColour(inside ? 4 + (x - 3) + 4 * (y - 2) : 3));
                    }},
        // No global table: transparent colour from the local table; the column
        // the frame leaves uncovered is transparent too.
        FixtureCase{"no_global_table.gif", 4, 3, true, kGrey,
                    [](int x, int y) -> std::uint32_t {
                        if (x == 0 || (x - 1 + y) % 4 == 3)
                            return kGrey;
                        static constexpr std::uint32_t kColours[] = {kRed, kGreen, kBlue};
                        return opaque(kColours[(x - 1 + y) % 4]);
                    }}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

TEST(GifFixtureFiles, MatchTheirGenerator)
{
    for (const FixtureFile& f : kFixtureFiles)
        EXPECT_EQ(readFile(fixtureDir() / f.name), f.make().bytes()) << f.name;
}

// Writes the fixtures again: --gtest_also_run_disabled_tests --gtest_filter=*WriteFixtures
TEST(GifFixtureFiles, DISABLED_WriteFixtures)
{
    std::filesystem::create_directories(fixtureDir());
    for (const FixtureFile& f : kFixtureFiles) {
        const Bytes bytes = f.make().bytes();
        std::ofstream(fixtureDir() / f.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

// ---------------------------------------------------------------------------
// Damaged and odd files
// ---------------------------------------------------------------------------

HandGif plainGif(int width, int height)
{
    HandGif g;
    g.screenWidth = width, g.screenHeight = height, g.width = width, g.height = height;
    g.globalTable = indexTable(256);
    g.pixels = pixelsBy(width, height, [](int x, int y) { return (x * 13 + y * 7) & 0xFF; });
    return g;
}

Bytes truncated(Bytes b, std::size_t keep)
{
    b.resize(std::min(keep, b.size()));
    return b;
}

struct BrokenGif {
    const char* what;
    Bytes bytes;
    Limits limits = {};
};

std::ostream& operator<<(std::ostream& os, const BrokenGif& c) { return os << c.what; }

std::vector<BrokenGif> brokenGifs()
{
    const Bytes good = plainGif(20, 20).bytes();
    std::vector<BrokenGif> cases;
    cases.push_back({"five bytes", {'G', 'I', 'F', '8', '9'}});
    cases.push_back({"not a GIF", {'P', 'N', 'G', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}});
    cases.push_back({"cut inside the colour table", truncated(good, 13 + 100)});
    cases.push_back({"cut after the image descriptor", truncated(good, 13 + 768 + 10)});
    cases.push_back({"LZW data cut in the middle", truncated(good, good.size() - 200)});
    cases.push_back({"LZW data without its last sub-blocks", truncated(good, good.size() - 3)});
    {
        Bytes b(good.begin(), good.begin() + 13 + 768);
        b.push_back(0x3B);
        cases.push_back({"trailer before any image", b});
    }
    {
        Bytes b(good.begin(), good.begin() + 13 + 768);
        b.push_back(0x00);
        cases.push_back({"unknown record type", b});
    }
    {
        HandGif g = plainGif(2, 2);
        g.screenWidth = g.screenHeight = 65535;
        cases.push_back({"screen of 65535 x 65535 for a 2 x 2 frame", g.bytes()});
    }
    {
        HandGif g = plainGif(2, 2);
        g.width = g.height = 16000;  // within the pixel limit, but a few bytes of data
        cases.push_back({"16000 x 16000 frame over 2 x 2 pixels of data", g.bytes()});
    }
    {
        HandGif g = plainGif(2, 2);
        g.width = g.height = 65535;
        cases.push_back({"65535 x 65535 frame", g.bytes()});
    }
    {
        HandGif g = plainGif(2, 2);
        g.width = 0;
        cases.push_back({"frame of width 0", g.bytes()});
    }
    cases.push_back({"frame larger than the limit", plainGif(20, 20).bytes(), Limits{399}});
    {
        HandGif g = plainGif(5, 5);
        g.screenWidth = g.screenHeight = 20;
        cases.push_back({"screen larger than the limit", g.bytes(), Limits{399}});
    }
    {
        Bytes b = plainGif(4, 4).bytes();
        b[13 + 768 + 10] = 12;  // LZW minimum code size beyond 8
        cases.push_back({"LZW code size 12", b});
    }
    return cases;
}

class GifBroken : public testing::TestWithParam<BrokenGif> {};

TEST_P(GifBroken, FailsWithAMessage)
{
    auto decoded = decode(GetParam().bytes, GetParam().limits);
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(Damaged, GifBroken, testing::ValuesIn(brokenGifs()));

TEST(GifBroken, EveryPrefixOfAGoodFileFailsCleanly)
{
    const Bytes good = frameOffsetGif().bytes();
    for (std::size_t n = 0; n + 2 < good.size(); ++n)
        EXPECT_FALSE(decode(truncated(good, n))) << n << " bytes";
    // The trailer is not needed: reading stops after the first image.
    EXPECT_TRUE(decode(truncated(good, good.size() - 1)));
}

struct OddGif {
    const char* what;
    HandGif gif;
    int width, height;
    std::function<std::uint32_t(int, int)> pixel;
};

std::ostream& operator<<(std::ostream& os, const OddGif& c) { return os << c.what; }

std::vector<OddGif> oddGifs()
{
    std::vector<OddGif> cases;
    {
        // The screen grows to cover a frame placed outside it.
        HandGif g;
        g.screenWidth = 4, g.screenHeight = 4, g.left = 10, g.top = 6, g.width = 3, g.height = 2;
        g.globalTable = indexTable(8);
        g.background = 5;
        g.pixels = pixelsBy(3, 2, [](int x, int y) { return x + 3 * y; });
        cases.push_back({"frame outside the screen", g, 13, 8, [](int x, int y) {
                             const bool inside = x >= 10 && y >= 6;
                             return opaque(indexColour(inside ? (x - 10) + 3 * (y - 6) : 5));
                         }});
    }
    {
        HandGif g;
        g.screenWidth = 0, g.screenHeight = 0, g.left = 1, g.top = 1, g.width = 3, g.height = 2;
        g.globalTable = indexTable(8);
        g.pixels = pixelsBy(3, 2, [](int x, int y) { return 1 + x + 3 * y; });
        cases.push_back({"screen size zero", g, 4, 3, [](int x, int y) {
                             return opaque(indexColour(x >= 1 && y >= 1 ? x + 3 * (y - 1) : 0));
                         }});
    }
    {
        // Two colours in the map, 8-bit codes in the data: 2..255 come out black.
        HandGif g;
        g.screenWidth = 4, g.screenHeight = 1, g.width = 4, g.height = 1;
        g.globalTable = {kRed, kBlue};
        g.minCodeSize = 8;
        g.pixels = {0, 1, 5, 255};
        cases.push_back({"colour index beyond the map", g, 4, 1, [](int x, int) {
                             static constexpr std::uint32_t kWant[] = {kRed, kBlue, 0, 0};
                             return opaque(kWant[x]);
                         }});
    }
    {
        HandGif g;
        g.screenWidth = 3, g.screenHeight = 1, g.width = 3, g.height = 1;
        g.pixels = {0, 1, 2};
        cases.push_back({"no colour table at all", g, 3, 1, [](int, int) { return opaque(0); }});
    }
    {
        // A graphic control block of the wrong length is ignored.
        HandGif g = backgroundDiffersGif();
        g.gceLength = 3;
        cases.push_back({"malformed control block", g, 5, 3, [](int x, int y) {
                             return opaque((x + y) % 3 == 0 ? kBlue : (x + y) % 2 ? kRed : kGrey);
                         }});
    }
    {
        // The background index lies beyond the global table: black.
        HandGif g = frameOffsetGif();
        g.globalTable = indexTable(2);
        g.background = 200;
        g.pixels = pixelsBy(4, 3, [](int x, int) { return x % 2; });
        cases.push_back({"background index beyond the table", g, 9, 7, [](int x, int y) {
                             const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
                             return opaque(inside ? indexColour((x - 3) % 2) : 0);
                         }});
    }
    return cases;
}

class GifOdd : public testing::TestWithParam<OddGif> {};

TEST_P(GifOdd, DecodesToADefinedPicture)
{
    const OddGif& c = GetParam();
    auto decoded = decode(c.gif.bytes());
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap& b = decoded->bitmap;
    ASSERT_EQ(b.width(), c.width);
    ASSERT_EQ(b.height(), c.height);
    EXPECT_FALSE(b.transparent);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(b.pixel(x, y), c.pixel(x, y)) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Odd, GifOdd, testing::ValuesIn(oddGifs()));

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

struct ExactCase {
    int depth;
    int width, height;
    std::function<std::uint32_t(int, int)> pixel;
};

std::ostream& operator<<(std::ostream& os, const ExactCase& c) { return os << c.depth << " bits"; }

class GifExactRoundTrip : public testing::TestWithParam<ExactCase> {};

TEST_P(GifExactRoundTrip, KeepsEveryColourAndPixel)
{
    const ExactCase& c = GetParam();
    const Bitmap source = makeBitmap(c.width, c.height, c.pixel);
    auto image = SaveImage::prepare(source, c.depth);
    ASSERT_TRUE(image);
    const Bytes bytes = encode(*image);
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap& back = decoded->bitmap;
    ASSERT_EQ(back.width(), c.width);
    ASSERT_EQ(back.height(), c.height);
    EXPECT_FALSE(back.transparent);

    // The pixels as the save depth reduced them, opaque.
    std::vector<std::uint32_t> row(std::size_t(c.width));
    std::set<std::uint32_t> colours;
    for (int y = 0; y < c.height; ++y) {
        image->pixelRow(y, row.data());
        for (int x = 0; x < c.width; ++x) {
            ASSERT_EQ(back.pixel(x, y), row[std::size_t(x)] | 0xFF000000u) << "at " << x << "," << y;
            colours.insert(row[std::size_t(x)] & 0xFFFFFF);
        }
    }
    // The colour table holds those colours and padding only.
    const FileFacts facts = factsOf(bytes);
    EXPECT_EQ(facts.version, "GIF87a");
    EXPECT_EQ(int(facts.globalTable.size()), gif::gifTableSize(int(colours.size())));
    const std::set<std::uint32_t> used(facts.globalTable.begin(),
                                       facts.globalTable.begin() + std::ptrdiff_t(colours.size()));
    EXPECT_EQ(used, colours);
}

std::uint32_t positionColour(int x, int y) { return argb(255, std::uint32_t(x * 15), std::uint32_t(y * 60), 0x33); }

INSTANTIATE_TEST_SUITE_P(
    Depths, GifExactRoundTrip,
    testing::Values(
        ExactCase{1, 17, 5, [](int x, int y) { return (x + 2 * y) % 3 ? 0xFF102030u : 0xFFE0D0C0u; }},
        ExactCase{4, 17, 5,
                  [](int x, int y) {
                      const std::uint32_t k = std::uint32_t(x + 3 * y) % 16;
                      return argb(255, k * 16, 255 - k * 16, k * 5);
                  }},
        ExactCase{15, 17, 5, positionColour}, ExactCase{16, 17, 5, positionColour},
        ExactCase{24, 17, 5, positionColour},
        // Alpha of a picture that is not transparent does not reach the GIF.
        ExactCase{32, 17, 5,
                  [](int x, int y) { return (positionColour(x, y) & 0xFFFFFF) | std::uint32_t(x * 15) << 24; }}));

class GifTableSize : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(GifTableSize, IsThePowerOfTwoThatHoldsTheColours)
{
    const auto [colours, tableSize] = GetParam();
    EXPECT_EQ(gif::gifTableSize(colours), tableSize);
    // A 16 x 16 picture with exactly that many colours, coded by position.
    const Bitmap source = makeBitmap(16, 16, [&](int x, int y) {
        return argb(255, std::uint32_t((x + 16 * y) % colours), 0x80, 0x20);
    });
    const Bytes bytes = encode(source);
    EXPECT_EQ(int(factsOf(bytes).globalTable.size()), tableSize);
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(maxDifference(decoded->bitmap, source), 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, GifTableSize,
                         testing::Values(std::pair{1, 2}, std::pair{2, 2}, std::pair{3, 4}, std::pair{5, 8},
                                         std::pair{128, 128}, std::pair{129, 256}, std::pair{256, 256}));

Bitmap gradient(int width, int height)
{
    return makeBitmap(width, height, [&](int x, int y) {
        return argb(255, std::uint32_t(x * 255 / (width - 1)), std::uint32_t(y * 255 / (height - 1)),
                    std::uint32_t((x + y) * 255 / (width + height - 2)));
    });
}

class GifManyColours : public testing::TestWithParam<int> {};

TEST_P(GifManyColours, GetAnAdaptivePaletteCloseToTheSource)
{
    const Bitmap source = gradient(61, 37);  // 2257 colours
    ASSERT_GT(coloursOf(source).size(), 256u);
    auto decoded = decode(encode(source, 32, GetParam()));
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap& back = decoded->bitmap;
    EXPECT_LE(coloursOf(back).size(), 256u);
    EXPECT_LE(maxDifference(back, source), 32);
    double total = 0;
    for (std::size_t i = 0; i < source.pixelCount(); ++i)
        for (int s = 0; s < 24; s += 8)
            total += std::abs(int((source.data()[i] >> s) & 0xFF) - int((back.data()[i] >> s) & 0xFF));
    EXPECT_LT(total / double(source.pixelCount() * 3), 6.0);
}

INSTANTIATE_TEST_SUITE_P(Dithers, GifManyColours,
                         testing::Values(makeGifCode(int(GifDither::FloydSteinberg), 2),
                                         makeGifCode(int(GifDither::Nearest), 2),
                                         makeGifCode(int(GifDither::Stucki), int(GifReduction::Quantize))));

TEST(GifCode, NoneAndOutOfRangeCodesSaveLikeWindows256WithFloydSteinberg)
{
    const Bitmap source = gradient(29, 13);
    const Bytes reference = encode(source, 32, 0x0201);
    EXPECT_EQ(encode(source, 32, 0x0001), reference);  // reduction "None"
    EXPECT_EQ(encode(source, 32, 0x0A05), reference);  // reduction 10, dither 5
}

// ---------------------------------------------------------------------------
// Transparent pictures
// ---------------------------------------------------------------------------

constexpr std::uint32_t kMagenta = 0xFF00FF;

struct TransparentCase {
    const char* what;
    int depth;
    int width, height;
    int maxDiff;  // for opaque pixels
    std::function<std::uint32_t(int, int)> pixel;
};

std::ostream& operator<<(std::ostream& os, const TransparentCase& c) { return os << c.what; }

class GifTransparent : public testing::TestWithParam<TransparentCase> {};

TEST_P(GifTransparent, RoundTripKeepsTheTransparentColourAsBackground)
{
    const TransparentCase& c = GetParam();
    Bitmap source = makeBitmap(c.width, c.height, c.pixel);
    source.transparent = true;
    source.transparentColour = kMagenta;
    const Bytes bytes = encode(source, c.depth);

    const FileFacts facts = factsOf(bytes);
    EXPECT_EQ(facts.version, "GIF89a");
    ASSERT_GE(facts.transparentIndex, 0);
    EXPECT_EQ(facts.background, facts.transparentIndex);
    ASSERT_LT(facts.background, int(facts.globalTable.size()));
    EXPECT_EQ(facts.globalTable[std::size_t(facts.background)], kMagenta);

    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap& back = decoded->bitmap;
    EXPECT_TRUE(back.transparent);
    EXPECT_EQ(back.transparentColour, kMagenta);
    int worst = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::uint32_t p = source.pixel(x, y);
            if (alphaOf(p) == 0 || (p & 0xFFFFFF) == kMagenta) {
                ASSERT_EQ(back.pixel(x, y), kMagenta) << "transparent at " << x << "," << y;
            } else {
                ASSERT_EQ(alphaOf(back.pixel(x, y)), 255u) << "at " << x << "," << y;
                for (int s = 0; s < 24; s += 8)
                    worst = std::max(worst, std::abs(int((p >> s) & 0xFF) - int((back.pixel(x, y) >> s) & 0xFF)));
            }
        }
    EXPECT_LE(worst, c.maxDiff);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifTransparent,
    testing::Values(
        TransparentCase{"colour present and alpha 0", 32, 17, 5, 0,
                        [](int x, int y) {
                            if (x == y)
                                return 0x00123456u;  // alpha 0, any colour
                            if (x == 2 * y + 1)
                                return opaque(kMagenta);
                            return positionColour(x, y);
                        }},
        TransparentCase{"alpha 0 only", 32, 17, 5, 0,
                        [](int x, int y) { return x % 5 == y ? 0x00000000u : positionColour(x, y); }},
        TransparentCase{"no transparent pixel", 32, 17, 5, 0, positionColour},
        TransparentCase{"24-bit save keeps alpha 0 as transparent", 24, 17, 5, 0,
                        [](int x, int y) { return x == 16 - y ? 0x00FFFFFFu : positionColour(x, y); }},
        TransparentCase{"4-bit palette", 4, 17, 5, 0,
                        [](int x, int y) {
                            if ((x + y) % 7 == 0)
                                return opaque(kMagenta);
                            return argb(255, std::uint32_t(x % 4) * 60, std::uint32_t(y % 3) * 100, 0);
                        }},
        // 390 opaque colours: reduced to 255 plus the transparent entry.
        TransparentCase{"more than 255 opaque colours", 32, 40, 10, 32, [](int x, int y) {
                            if (x == 8)
                                return 0x00000000u;
                            return argb(255, std::uint32_t(x * 6), std::uint32_t(y * 25),
                                        std::uint32_t((x * y) % 4) * 80);
                        }}));

TEST(GifTransparent, LoadedTransparentGifSavesWithItsBackgroundColour)
{
    auto first = decode(backgroundDiffersGif().bytes());
    ASSERT_TRUE(first);
    const Bytes saved = encode(first->bitmap);
    const FileFacts facts = factsOf(saved);
    ASSERT_GE(facts.transparentIndex, 0);
    EXPECT_EQ(facts.background, facts.transparentIndex);
    EXPECT_EQ(facts.globalTable[std::size_t(facts.background)], kGreen);
    auto second = decode(saved);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->bitmap.transparent);
    EXPECT_EQ(second->bitmap.transparentColour, kGreen);
    EXPECT_EQ(maxDifference(second->bitmap, first->bitmap), 0);
}

// ---------------------------------------------------------------------------
// Writer failures
// ---------------------------------------------------------------------------

TEST(GifWriter, RefusesPicturesWiderThanAGifAllows)
{
    const Bitmap wide = Bitmap::filled(70000, 1, 0xFF000000u).take();
    auto image = SaveImage::prepare(wide, 32);
    ASSERT_TRUE(image);
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    const Status s = encodeGif(f, *image, EncodeOptions{});
    EXPECT_FALSE(s);
    EXPECT_FALSE(s.error().message.empty());
    std::fclose(f);
}

TEST(GifWriter, ReportsAStreamThatCannotBeWritten)
{
    const Bitmap source = gradient(17, 5);
    auto image = SaveImage::prepare(source, 32);
    ASSERT_TRUE(image);
    std::FILE* f = std::fopen("/dev/null", "rb");  // open for reading only
    ASSERT_TRUE(f);
    const Status s = encodeGif(f, *image, EncodeOptions{});
    EXPECT_FALSE(s);
    std::fclose(f);
}

}  // namespace
}  // namespace vantelo::codecs
