// Builders and checks for the GIF codec's tests: hand-made GIFs written byte by
// byte, the fixture files, and facts read back from written files.
#pragma once

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/gif_internal.h"
#include "imagefiles/gif_code.h"
#include "codec_fixtures.h"
#include "test_images.h"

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

namespace vantelo::codecs::giftest {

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

inline int tableBits(std::size_t entries)
{
    int bits = 1;
    while ((std::size_t(1) << bits) < entries)
        ++bits;
    return bits;
}

inline void putWord(Bytes& out, int v)
{
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t((v >> 8) & 0xFF));
}

inline void putTable(Bytes& out, const std::vector<std::uint32_t>& table)
{
    const std::size_t entries = std::size_t(1) << tableBits(table.size());
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint32_t c = i < table.size() ? table[i] : 0;
        out.push_back(std::uint8_t(c >> 16));
        out.push_back(std::uint8_t(c >> 8));
        out.push_back(std::uint8_t(c));
    }
}

inline Bytes lzwLiterals(const std::vector<std::uint8_t>& indices, int minCodeSize)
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

inline Bytes HandGif::bytes() const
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
inline std::uint32_t indexColour(int i) { return std::uint32_t((i * 37) & 0xFF) << 16 | std::uint32_t(255 - i) << 8 | 0x40; }

inline std::vector<std::uint32_t> indexTable(int entries)
{
    std::vector<std::uint32_t> t;
    for (int i = 0; i < entries; ++i)
        t.push_back(indexColour(i));
    return t;
}

inline std::vector<std::uint8_t> pixelsBy(int width, int height, const std::function<int(int, int)>& index)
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

inline HandGif backgroundDiffersGif()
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

inline HandGif interlacedGif()
{
    // 7 x 11 covers every pass; each pixel has an index of its own.
    HandGif g;
    g.screenWidth = 7, g.screenHeight = 11, g.width = 7, g.height = 11;
    g.globalTable = indexTable(256);
    g.interlaced = true;
    g.pixels = pixelsBy(7, 11, [](int x, int y) { return y * 7 + x; });
    return g;
}

inline HandGif localTableGif()
{
    // The global table is all grey; the frame brings its own colours.
    HandGif g;
    g.screenWidth = 6, g.screenHeight = 4, g.width = 6, g.height = 4;
    g.globalTable = std::vector<std::uint32_t>(8, kGrey);
    g.localTable = indexTable(16);
    g.pixels = pixelsBy(6, 4, [](int x, int y) { return (x + 6 * y) % 16; });
    return g;
}

inline HandGif frameOffsetGif()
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

inline HandGif noGlobalTableGif()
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

inline std::filesystem::path fixtureDir() { return std::filesystem::path(VANTELO_FIXTURES) / "gif"; }

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

inline Result<Decoded> decode(const Bytes& bytes) { return test::decodeWith(decodeGif, bytes); }

// Save through a real file and read its bytes back.
inline Bytes encode(const SaveImage& image, int gifCode = kDefaultGifCode)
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

inline Bytes encode(const Bitmap& bitmap, int depth = 32, int gifCode = kDefaultGifCode)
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

inline FileFacts factsOf(const Bytes& bytes)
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

inline std::set<std::uint32_t> coloursOf(const Bitmap& b)
{
    std::set<std::uint32_t> s;
    for (std::size_t i = 0; i < b.pixelCount(); ++i)
        s.insert(b.data()[i] & 0xFFFFFF);
    return s;
}

inline Bitmap makeBitmap(int width, int height, const std::function<std::uint32_t(int, int)>& pixel)
{
    Bitmap b = Bitmap::create(width, height).take();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, pixel(x, y));
    return b;
}

constexpr std::uint32_t opaque(std::uint32_t rgb) { return rgb | 0xFF000000u; }

}  // namespace vantelo::codecs::giftest
