// MNG and JNG reading and writing: round trips at every save depth, files made
// by ImageMagick, hand-built chunk streams for the variants, and broken files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imagefiles/codecs/codecs.h"
#include "codec_cases.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using test::firstDifference;
using test::reducedPicture;
using Bytes = std::vector<std::uint8_t>;

// Both signatures are 8 bytes long and differ in their first two, and chunksOf() and the offsets
// further down count on that length.
const Bytes kMngSignature = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const Bytes kJngSignature = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

Result<Decoded> decodeMngBytes(const Bytes& bytes) { return test::decodeWith(decodeMng, bytes); }
Result<Decoded> decodeJngBytes(const Bytes& bytes) { return test::decodeWith(decodeJng, bytes); }

// Reads the four bytes at b[at] to b[at + 3], high byte first, with no bounds check, so the caller
// makes sure they exist. Each byte is widened before the shift because a plain uint8_t promotes to
// int, where 0x8A << 24 does not fit.
std::uint32_t be32(const Bytes& b, std::size_t at)
{
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Appends the high byte first, the inverse of be32(): 16000 goes out as 00 00 3E 80.
void put32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// One chunk: length, type, data, CRC.
Bytes chunk(const std::string& type, const Bytes& data = {})
{
    // The length counts the data alone, while the CRC covers type and data. The type must have
    // exactly four characters, since the CRC reads four and readers expect four. An empty chunk
    // therefore takes 12 bytes. Because the CRC is computed here, a chunk rebuilt with altered
    // data still passes the CRC check and reaches the checks behind it.
    Bytes out;
    put32(out, std::uint32_t(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!data.empty())
        crc = crc32(crc, data.data(), uInt(data.size()));  // zlib restarts on a null buffer
    put32(out, std::uint32_t(crc));
    return out;
}

// Holds copies, not views into the file, so the list outlives the bytes it was cut from;
// jngWithout() passes a temporary file and relies on this.
struct ChunkView {
    std::string type;
    Bytes data;
};

// The chunks of a PNG, MNG or JNG file (after its 8-byte signature); the test's
// own files are well formed.
std::vector<ChunkView> chunksOf(const Bytes& file)
{
    std::vector<ChunkView> chunks;
    // 12 is the smallest chunk: 4 bytes each of length, type and CRC. The loop stops when fewer
    // are left. The length itself is taken on trust, so a file with a length past its end must not
    // be passed in, and CRCs are stepped over unchecked.
    for (std::size_t pos = 8; pos + 12 <= file.size();) {
        const std::uint32_t length = be32(file, pos);
        chunks.push_back({std::string(file.begin() + pos + 4, file.begin() + pos + 8),
                          Bytes(file.begin() + pos + 8, file.begin() + pos + 8 + length)});
        pos += 12 + length;
    }
    return chunks;
}

// A part may hold several chunks in a row, such as a whole PNG without its signature, because the
// parts are simply appended in order.
Bytes join(const Bytes& signature, const std::vector<Bytes>& parts)
{
    Bytes out = signature;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Seven 32-bit fields make 28 bytes of data and a 40-byte chunk, the size behind the 8 + 40
// offsets below. The frame size given here need not match the image: tests pass 99 x 99 or 1 x 1
// and expect the size of the embedded picture.
Bytes mhdr(std::uint32_t width = 7, std::uint32_t height = 5)
{
    Bytes d;
    for (std::uint32_t v : {width, height, 1u, 0u, 0u, 0u, 1u})
        put32(d, v);
    return chunk("MHDR", d);
}

// A picture whose alpha varies by position, down to 0.
Bitmap withAlpha(Bitmap b)
{
    // The alpha steps by 37 per column and 11 per row, modulo 256: pixel (0, 0) gets 0, (1, 0)
    // gets 37 and (7, 0) gets 259 - 256 = 3. A 1 x 1 picture is thus wholly transparent.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, (b.pixel(x, y) & 0xFFFFFF) | (std::uint32_t((x * 37 + y * 11) % 256) << 24));
    return b;
}

// Largest difference of the colour channels and of alpha, separately.
struct Differences {
    // Kept apart because a JNG may lose colour to JPEG while its alpha has to come back exactly;
    // one common maximum would hide an alpha error within the colour tolerance.
    int colour = 0;
    int alpha = 0;
};

// Walks the pixels of a, so b must be at least as large; callers check the size first.
Differences differences(const Bitmap& a, const Bitmap& b)
{
    Differences d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const std::uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
            // Shifts 0, 8 and 16 pick blue, green and red. The channels become int before the
            // subtraction, as unsigned values would wrap when q is the larger.
            for (int shift : {0, 8, 16})
                d.colour = std::max(d.colour, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            d.alpha = std::max(d.alpha, std::abs(int(alphaOf(p)) - int(alphaOf(q))));
        }
    return d;
}

// Reads the reference through the project's own PNG decoder. A failure is recorded with EXPECT,
// since ASSERT cannot be used in a function that returns a value, and the empty bitmap then lets
// the caller go on to its comparison.
Bitmap decodedFixturePng(const std::string& name)
{
    auto png = decodePng(test::fixtureBytes("mng/" + name), DecodeContext{});
    EXPECT_TRUE(png) << name << ": " << png.error().message;
    return png ? std::move(png->bitmap) : Bitmap{};
}

// ---------------------------------------------------------------------------
// Round trips

struct Write {
    // The depth asked of SaveImage::prepare(); the depth read back can differ and is listed per
    // format below.
    int depth;
    int width;
    int height;
    bool alpha;
    int mngDepth;  // depth the MNG reader reports
    int jngDepth;  // depth the JNG reader reports
};

// GoogleTest prints the parameter with this when a case fails, for example "32bit_17x5_alpha".
std::ostream& operator<<(std::ostream& os, const Write& w)
{
    return os << w.depth << "bit_" << w.width << "x" << w.height << (w.alpha ? "_alpha" : "");
}

// A width of 17 leaves the last byte of a row partly filled at low depths: 3 bytes at 1 bit, 9 at
// 4 bits. It also runs one pixel past a 16-pixel JPEG block. Depths 15 and 16 come back as 24 in
// both formats. JNG has no palettes, so depths 4 and 8 read as 24 there, and 32 without alpha
// reads as 24 too, while MNG keeps 32.
const Write kWrites[] = {
    {1, 17, 5, false, 1, 8},  {4, 17, 5, false, 4, 24},  {8, 17, 5, false, 8, 24},   {15, 17, 5, false, 24, 24},
    {16, 17, 5, false, 24, 24}, {24, 17, 5, false, 24, 24}, {24, 1, 1, false, 24, 24},  {32, 17, 5, false, 32, 24},
    {32, 17, 5, true, 32, 32},  {32, 25, 19, true, 32, 32}, {32, 1, 1, true, 32, 32},
};

class MngRoundTrip : public testing::TestWithParam<Write> {};

// Checks the chunk layout first and then the pixels. The comparison is with the picture as reduced
// to the save depth, not with src, because the reduction may already change colours; from there on
// the MNG has to be lossless.
TEST_P(MngRoundTrip, DecodesToTheReducedPicture)
{
    const Write& p = GetParam();
    Bitmap src = test::makePositional(p.width, p.height);
    if (p.alpha)
        src = withAlpha(std::move(src));
    auto image = SaveImage::prepare(src, p.depth);
    ASSERT_TRUE(image);
    const Bytes file = test::encodeToBytes(encodeMng, *image);
    // 8 bytes of signature and the 40-byte MHDR chunk. Stopping here on a shorter file also keeps
    // the signature comparison and chunksOf() inside the data.
    ASSERT_GT(file.size(), 8 + 40u);
    EXPECT_TRUE(std::equal(kMngSignature.begin(), kMngSignature.end(), file.begin()));
    const auto chunks = chunksOf(file);
    // The least possible is MHDR, IHDR, IEND and MEND; the indexing of chunks[1] and chunks[size -
    // 2] below depends on it.
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().type, "MHDR");
    // Must stop the test on failure, as be32() reads the width at 0 and the height at 4 unchecked.
    ASSERT_EQ(chunks.front().data.size(), 28u);
    EXPECT_EQ(be32(chunks.front().data, 0), std::uint32_t(p.width));
    EXPECT_EQ(be32(chunks.front().data, 4), std::uint32_t(p.height));
    EXPECT_EQ(chunks[1].type, "IHDR");
    EXPECT_EQ(chunks[chunks.size() - 2].type, "IEND");
    EXPECT_EQ(chunks.back().type, "MEND");

    auto decoded = decodeMngBytes(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(firstDifference(reducedPicture(*image), decoded->bitmap), "same");
    EXPECT_EQ(decoded->bitDepth, p.mngDepth);
}

INSTANTIATE_TEST_SUITE_P(Depths, MngRoundTrip, testing::ValuesIn(kWrites));

class JngRoundTrip : public testing::TestWithParam<Write> {};

// Uses the same table as the MNG round trip, but the colours pass through JPEG and so get a
// tolerance, while size, alpha and reported depth must match exactly.
TEST_P(JngRoundTrip, DecodesWithinJpegToleranceAndExactAlpha)
{
    const Write& p = GetParam();
    Bitmap src = test::makePositional(p.width, p.height);
    if (p.alpha)
        src = withAlpha(std::move(src));
    auto image = SaveImage::prepare(src, p.depth);
    ASSERT_TRUE(image);
    EncodeOptions options;
    options.jpegQuality = 95;
    const Bytes file = test::encodeToBytes(encodeJng, *image, options);
    const auto chunks = chunksOf(file);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "JHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    // IDAT carries the alpha channel here, so it has to be there when the picture has alpha and
    // absent when it has none, even at a save depth of 32.
    const bool hasIdat = std::any_of(chunks.begin(), chunks.end(), [](const ChunkView& c) { return c.type == "IDAT"; });
    EXPECT_EQ(hasIdat, p.alpha);

    auto decoded = decodeJngBytes(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap expected = reducedPicture(*image);
    ASSERT_EQ(decoded->bitmap.width(), p.width);
    ASSERT_EQ(decoded->bitmap.height(), p.height);
    const Differences d = differences(expected, decoded->bitmap);
    EXPECT_LE(d.colour, 24);
    // Both branches ask for the same zero difference; the second adds a message, as an opaque
    // picture has no alpha data in the file and the reader has to fill in the value itself.
    if (p.alpha)
        EXPECT_EQ(d.alpha, 0);
    else
        EXPECT_EQ(d.alpha, 0) << "opaque pictures decode opaque";
    EXPECT_EQ(decoded->bitDepth, p.jngDepth);
}

INSTANTIATE_TEST_SUITE_P(Depths, JngRoundTrip, testing::ValuesIn(kWrites));

TEST(JngWrite, GreyPictureWritesAGreyJng)
{
    Bitmap grey = Bitmap::create(9, 6).take();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            // The largest value is 8 * 20 + 5 * 7 = 195, so it fits a byte, and the 54 pixels all
            // get different greys, which still fit the 256 colours of depth 8.
            const std::uint32_t v = std::uint32_t(x * 20 + y * 7);
            grey.setPixel(x, y, argb(255, v, v, v));
        }
    auto greyImage = SaveImage::prepare(grey, 8);
    ASSERT_TRUE(greyImage);
    const Bytes file = test::encodeToBytes(encodeJng, *greyImage);
    // Skips the 8-byte signature, the 8 bytes of length and type, and the 8 bytes of width and
    // height at the start of the JHDR data. withJhdrByte(8, ...) alters the same field.
    EXPECT_EQ(file[8 + 8 + 8], 8) << "JHDR colour type grey";
    auto decoded = decodeJngBytes(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitDepth, 8);
    EXPECT_LE(differences(grey, decoded->bitmap).colour, 8);
}

// Values just outside 1 to 100 must give the very bytes of quality 80, which also requires that
// encoding the same picture twice gives the same file.
TEST(JngWrite, QualityOutsideTheRangeCountsAs80)
{
    const Bitmap src = test::makeGradient(40, 30);
    auto image = SaveImage::prepare(src, 24);
    ASSERT_TRUE(image);
    EncodeOptions options;
    options.jpegQuality = 80;
    const Bytes at80 = test::encodeToBytes(encodeJng, *image, options);
    options.jpegQuality = 0;
    EXPECT_EQ(test::encodeToBytes(encodeJng, *image, options), at80);
    options.jpegQuality = 101;
    EXPECT_EQ(test::encodeToBytes(encodeJng, *image, options), at80);
    options.jpegQuality = 10;
    // An encoder that ignored the option would pass the two checks above; a low quality within the
    // range has to make a smaller file.
    EXPECT_LT(test::encodeToBytes(encodeJng, *image, options).size(), at80.size());
}

// Size and quality are chosen so that the JPEG data exceeds one 32 KiB chunk. The limit is checked
// on every chunk, the alpha's IDAT included, and the decode at the end shows that the reader puts
// the pieces together again.
TEST(JngWrite, LargePicturesSplitTheJpegIntoSeveralJdatChunks)
{
    const Bitmap src = withAlpha(test::makePositional(400, 300));
    auto image = SaveImage::prepare(src, 32);
    ASSERT_TRUE(image);
    EncodeOptions options;
    options.jpegQuality = 100;
    const Bytes file = test::encodeToBytes(encodeJng, *image, options);
    const auto chunks = chunksOf(file);
    const auto jdats = std::count_if(chunks.begin(), chunks.end(), [](const ChunkView& c) { return c.type == "JDAT"; });
    EXPECT_GE(jdats, 2);
    for (const auto& c : chunks)
        EXPECT_LE(c.data.size(), 32u * 1024);
    auto decoded = decodeJngBytes(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(differences(reducedPicture(*image), decoded->bitmap).alpha, 0);
}

// ---------------------------------------------------------------------------
// Files made by ImageMagick (see tests/fixtures/mng/README.txt)

struct MagickFile {
    const char* file;
    const char* reference;  // PNG of the same picture
    // The depth our reader is expected to report, which need not be that of the stored image: see
    // the palette case in the table.
    int depth;
    // Picks the decoder and also the comparison: a small colour tolerance for JNG, exact pixels
    // for MNG.
    bool jng;
};

std::ostream& operator<<(std::ostream& os, const MagickFile& f) { return os << f.file; }

const MagickFile kMagickFiles[] = {
    {"rgb7x5.mng", "rgb7x5.png", 4, false},  // ImageMagick stores its 5 colours as a palette
    {"rgb16_7x5.mng", "rgb16_7x5.png", 24, false},
    {"alpha7x5.mng", "alpha7x5.png", 32, false},
    {"pal6x4.mng", "pal6x4.png", 1, false},
    {"rgb7x5.jng", "rgb7x5_jng_ref.png", 24, true},
    {"grey7x5.jng", "grey7x5_jng_ref.png", 8, true},
    {"alpha7x5.jng", "alpha7x5_jng_ref.png", 32, true},
    {"alphajpeg7x5.jng", "alphajpeg7x5_jng_ref.png", 32, true},
};

class MagickFiles : public testing::TestWithParam<MagickFile> {};

TEST_P(MagickFiles, DecodeLikeImageMagick)
{
    const MagickFile& f = GetParam();
    const Bytes file = test::fixtureBytes(std::string("mng/") + f.file);
    auto decoded = f.jng ? decodeJngBytes(file) : decodeMngBytes(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Bitmap expected = decodedFixturePng(f.reference);
    if (f.jng) {
        // Comes before differences(), which does not compare the sizes itself.
        ASSERT_EQ(maxDifference(expected, decoded->bitmap) >= 0, true);
        const Differences d = differences(expected, decoded->bitmap);
        // JPEG decoders may round differently in the inverse transform and the colour conversion,
        // hence a tolerance of 2. Alpha gets none.
        EXPECT_LE(d.colour, 2);
        EXPECT_EQ(d.alpha, 0);
    } else {
        EXPECT_EQ(firstDifference(expected, decoded->bitmap), "same");
    }
    EXPECT_EQ(decoded->bitDepth, f.depth);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MagickFiles, testing::ValuesIn(kMagickFiles));

// ---------------------------------------------------------------------------
// Hand-built chunk streams

// A 4x2 palette PNG image (2 bits) whose PLTE is empty: the global one applies.
Bytes paletteImageChunks(bool emptyPlte, bool emptyTrns)
{
    // Returns the chunks from IHDR to IEND without a PNG signature, ready to be placed in an MNG
    // stream. With emptyPlte the image relies on a PLTE earlier in the stream; emptyTrns adds a
    // tRNS without data.
    Bytes ihdr;
    put32(ihdr, 4);
    put32(ihdr, 2);
    // Bit depth 2 and colour type 3 (palette), then default compression and filtering and no
    // interlace. Four 2-bit indices fill one byte, so 0x1B is 00 01 10 11, or 0 1 2 3, and 0xE4 is
    // the reverse.
    ihdr.insert(ihdr.end(), {2, 3, 0, 0, 0});
    // Rows of indices 0 1 2 3 / 3 2 1 0, filter byte 0.
    const Bytes raw = {0, 0x1B, 0, 0xE4};
    // compress() needs room for the worst case and writes the real length back to size; without
    // the resize the chunk would carry the unused tail.
    Bytes idat(compressBound(raw.size()));
    uLongf size = idat.size();
    compress(idat.data(), &size, raw.data(), raw.size());
    idat.resize(size);
    Bytes out = chunk("IHDR", ihdr);
    // The image's own palette is four greys, none of them in kGlobalPlte, so a single pixel tells
    // which palette was used.
    for (const Bytes& c : {emptyPlte ? chunk("PLTE") : chunk("PLTE", {9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6})})
        out.insert(out.end(), c.begin(), c.end());
    // The order matters: PNG wants tRNS after PLTE and before IDAT.
    if (emptyTrns) {
        const Bytes t = chunk("tRNS");
        out.insert(out.end(), t.begin(), t.end());
    }
    for (const Bytes& c : {chunk("IDAT", idat), chunk("IEND")})
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

// Red, green, blue and (10, 20, 30), which the tests expect as 0xFF0A141E for index 3.
const Bytes kGlobalPlte = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};

TEST(MngRead, EmptyPlteUsesTheGlobalPalette)
{
    const Bytes file = join(kMngSignature, {mhdr(99, 99), chunk("PLTE", kGlobalPlte), paletteImageChunks(true, false),
                                            chunk("MEND")});
    auto decoded = decodeMngBytes(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->bitmap.width(), 4);
    ASSERT_EQ(decoded->bitmap.height(), 2);
    const std::uint32_t expected[2][4] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0A141E},
                                          {0xFF0A141E, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(decoded->bitmap.pixel(x, y), expected[y][x]) << x << "," << y;
    // The 2-bit image is reported as 4 bits deep.
    EXPECT_EQ(decoded->bitDepth, 4);
}

// The two alpha values belong to entries 0 and 1: red becomes fully transparent, green gets 128 =
// 0x80, and blue, past the end of the list, stays opaque. An empty tRNS in the image must give the
// same result as none at all. Any such transparency raises the reported depth to 32.
TEST(MngRead, GlobalTrnsGoesWithTheGlobalPalette)
{
    for (bool emptyTrns : {false, true}) {
        const Bytes file = join(kMngSignature, {mhdr(), chunk("PLTE", kGlobalPlte), chunk("tRNS", {0, 128}),
                                                paletteImageChunks(true, emptyTrns), chunk("MEND")});
        auto decoded = decodeMngBytes(file);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->bitmap.pixel(0, 0), 0x00FF0000u) << emptyTrns;
        EXPECT_EQ(decoded->bitmap.pixel(1, 0), 0x8000FF00u) << emptyTrns;
        EXPECT_EQ(decoded->bitmap.pixel(2, 0), 0xFF0000FFu) << emptyTrns;
        EXPECT_EQ(decoded->bitDepth, 32);
    }
}

TEST(MngRead, OwnPaletteWinsOverTheGlobalOne)
{
    const Bytes file = join(kMngSignature, {mhdr(), chunk("PLTE", kGlobalPlte), paletteImageChunks(false, false),
                                            chunk("MEND")});
    auto decoded = decodeMngBytes(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitmap.pixel(0, 0), 0xFF090909u);
    EXPECT_EQ(decoded->bitmap.pixel(3, 0), 0xFF060606u);
}

TEST(MngRead, SkipsUnknownAndDamagedAncillaryChunksAndReadsTheFirstImageOnly)
{
    // The lower-case first letter marks tEXt as ancillary, and inverting the last byte spoils its
    // CRC. Such a chunk is passed over, whereas a bad CRC in IHDR or MHDR is an error in the table
    // below.
    Bytes damaged = chunk("tEXt", {'a', 0, 'b'});
    damaged.back() ^= 0xFF;
    const Bytes png = test::fixtureBytes("mng/rgb7x5.png");
    const Bytes second = test::fixtureBytes("mng/pal6x4.png");
    // Both PNGs lose their 8-byte signature, as an MNG embeds the bare chunks. The second picture
    // differs from the first, so reading on past the first IEND would show.
    const Bytes file = join(kMngSignature, {mhdr(1, 1), chunk("TERM", {0}), chunk("FRAM"), damaged,
                                            Bytes(png.begin() + 8, png.end()), Bytes(second.begin() + 8, second.end()),
                                            chunk("MEND")});
    auto decoded = decodeMngBytes(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(firstDifference(decodedFixturePng("rgb7x5.png"), decoded->bitmap), "same");
}

// The JNG chunks are embedded without their signature, and the result must equal that of the same
// file read alone, both with alpha and without.
TEST(MngRead, EmbeddedJngImage)
{
    for (const char* name : {"alpha7x5.jng", "rgb7x5.jng"}) {
        const Bytes jng = test::fixtureBytes(std::string("mng/") + name);
        const Bytes file = join(kMngSignature, {mhdr(), chunk("BACK", {0, 0, 0, 0, 0, 0}),
                                                Bytes(jng.begin() + 8, jng.end()), chunk("MEND")});
        auto fromMng = decodeMngBytes(file);
        auto alone = decodeJngBytes(jng);
        ASSERT_TRUE(fromMng) << fromMng.error().message;
        ASSERT_TRUE(alone) << alone.error().message;
        EXPECT_EQ(firstDifference(alone->bitmap, fromMng->bitmap), "same") << name;
        EXPECT_EQ(fromMng->bitDepth, alone->bitDepth);
    }
}

// The 8-bit alpha of the IM-made alpha JNG, rewritten at another depth.
Bytes jngWithAlphaDepth(int depth, const Bytes& raw)
{
    // The raw argument is the unpacked alpha data, a filter byte before each row. It replaces the
    // fixture's IDAT, while the colour data stays as it was.
    const Bytes jng = test::fixtureBytes("mng/alpha7x5.jng");
    std::vector<Bytes> parts;
    for (const ChunkView& c : chunksOf(jng)) {
        if (c.type == "JHDR") {
            Bytes d = c.data;
            // Byte 12 of the JHDR data is the alpha sample depth; it has to agree with the layout
            // of raw, which is the caller's job.
            d[12] = std::uint8_t(depth);
            parts.push_back(chunk("JHDR", d));
        } else if (c.type == "IDAT") {
            Bytes z(compressBound(raw.size()));
            uLongf size = z.size();
            compress(z.data(), &size, raw.data(), raw.size());
            z.resize(size);
            // Split in two IDAT chunks: the reader joins them.
            parts.push_back(chunk("IDAT", Bytes(z.begin(), z.begin() + 3)));
            parts.push_back(chunk("IDAT", Bytes(z.begin() + 3, z.end())));
        } else if (c.type != "IEND") {
            parts.push_back(chunk(c.type, c.data));
        }
    }
    // IEND is left out of the loop and added here, so it closes the stream after everything else.
    parts.push_back(chunk("IEND"));
    return join(kJngSignature, parts);
}

TEST(JngRead, AlphaSampleDepths)
{
    // 7x5, filter byte 0 per row.
    struct Case {
        int depth;
        // Seven samples rounded up to whole bytes: 7 bits take 1 byte, 14 bits 2, 28 bits 4, and
        // 16-bit samples 14.
        int rowBytes;
        std::uint8_t fill;
        // The first sample scaled to 0..255. At 1 bit, 0x80 starts with 1, giving 255; at 2 bits,
        // 0x40 starts with 01, giving 255 / 3 = 85; at 4 bits, 0x30 starts with 3, giving 3 * 17 =
        // 51.
        std::uint8_t alpha;
    };
    for (const Case& c : {Case{1, 1, 0x80, 255}, Case{2, 2, 0x40, 85}, Case{4, 4, 0x30, 51}, Case{16, 14, 0x80, 128}}) {
        Bytes raw;
        for (int y = 0; y < 5; ++y) {
            raw.push_back(0);
            // 16-bit samples are stored high byte first, so even positions get the fill and odd
            // ones 0: each sample is 0x8000, read as 128.
            for (int i = 0; i < c.rowBytes; ++i)
                raw.push_back(c.depth == 16 ? (i % 2 ? 0 : c.fill) : c.fill);
        }
        auto decoded = decodeJngBytes(jngWithAlphaDepth(c.depth, raw));
        ASSERT_TRUE(decoded) << c.depth << ": " << decoded.error().message;
        EXPECT_EQ(alphaOf(decoded->bitmap.pixel(0, 0)), c.alpha) << c.depth;
        EXPECT_EQ(decoded->bitDepth, 32);
    }
}

// ---------------------------------------------------------------------------
// Broken files: the rows of the broken-file table (broken_files_test.cpp) and
// what that table cannot say.

Bytes magickFile(const char* name) { return test::fixtureBytes(std::string("mng/") + name); }

// Alters one byte of the JHDR data and rebuilds the chunk with a matching CRC, so the reader has
// to reject the field's value and not the checksum. The offset counts from the start of the data:
// 0 to 3 is the width, 4 to 7 the height.
Bytes withJhdrByte(std::size_t offset, std::uint8_t value)
{
    const Bytes jng = magickFile("rgb7x5.jng");
    std::vector<Bytes> parts;
    for (const ChunkView& c : chunksOf(jng)) {
        Bytes d = c.data;
        if (c.type == "JHDR")
            d[offset] = value;
        parts.push_back(chunk(c.type, d));
    }
    return join(kJngSignature, parts);
}

// Drops every chunk of the given type and keeps the others in their order, with valid CRCs.
Bytes jngWithout(const std::string& type, const char* name = "alpha7x5.jng")
{
    std::vector<Bytes> parts;
    for (const ChunkView& c : chunksOf(magickFile(name)))
        if (c.type != type)
            parts.push_back(chunk(c.type, c.data));
    return join(kJngSignature, parts);
}

Bytes hugeJng()
{
    const Bytes jng = magickFile("rgb7x5.jng");
    std::vector<Bytes> parts;
    for (const ChunkView& c : chunksOf(jng)) {
        Bytes d = c.data;
        if (c.type == "JHDR") {
            // 16000 x 16000, within the limits, claimed by a few hundred bytes
            d[0] = d[1] = d[4] = d[5] = 0;
            // Big-endian 0x3E80 is 62 * 256 + 128 = 16000, set in the low two bytes of both width
            // and height.
            d[2] = d[6] = 0x3E;
            d[3] = d[7] = 0x80;
        }
        parts.push_back(chunk(c.type, d));
    }
    return join(kJngSignature, parts);
}

// Works on its own copy of the file. XOR with a non-zero value is certain to change the byte, and
// the CRC is left as it was, unlike in withJhdrByte(), so a flip inside chunk data shows up as a
// bad CRC.
Bytes withFlippedByte(Bytes file, std::size_t at)
{
    file[at] ^= 0x55;
    return file;
}

Bytes hugeMng()
{
    Bytes ihdr;
    put32(ihdr, 16000);  // within the limits, but not with 8 bytes of zlib data
    put32(ihdr, 16000);
    // 8 bits per channel and colour type 2 (RGB), which at this size would unpack to 16000 * 16000
    // * 3 = 768 million bytes.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    return join(kMngSignature, {mhdr(), chunk("IHDR", ihdr), chunk("IDAT", {0x78, 0x9C, 0x03, 0, 0, 0, 0, 1}),
                                chunk("IEND"), chunk("MEND")});
}

// Cuts each file at every length from 0 to one byte short. Success is allowed, because a cut can
// lose no more than bytes after the picture, such as MEND; the picture must then have its full
// width.
TEST(MngRead, EveryTruncationFailsOrDecodesTheWholePicture)
{
    for (const char* name : {"alpha7x5.mng", "alpha7x5.jng", "alphajpeg7x5.jng"}) {
        const Bytes file = magickFile(name);
        const bool jng = std::strstr(name, ".jng") != nullptr;
        for (std::size_t n = 0; n < file.size(); ++n) {
            const Bytes cut(file.begin(), file.begin() + n);
            auto decoded = jng ? decodeJngBytes(cut) : decodeMngBytes(cut);
            if (decoded) {
                EXPECT_EQ(decoded->bitmap.width(), 7) << name << " cut at " << n;
            }
        }
    }
}

}  // namespace

std::vector<test::BrokenFile> mngBrokenFiles()
{
    const Bytes mng = magickFile("rgb7x5.mng");
    const Bytes jng = magickFile("alpha7x5.jng");
    Bytes longChunk = mng;
    // Byte 51 is the low byte of the IHDR length, after the 8-byte signature and the 40-byte MHDR
    // chunk. It turns the length from 13 into 240.
    longChunk[8 + 28 + 12 + 3] = 0xF0;  // IHDR length
    // A 7 x 5 alpha channel at 8 bits needs 5 * (1 + 7) = 40 bytes, so 36 unpack properly but fall
    // 4 short.
    Bytes garbageAlpha = jngWithAlphaDepth(8, Bytes(36, 0));
    std::vector<Bytes> garbageParts;
    // The nonsense data gets a correct CRC from chunk(), so the failure has to come from unpacking
    // it.
    for (const ChunkView& c : chunksOf(jng))
        garbageParts.push_back(c.type == "IDAT" ? chunk("IDAT", {1, 2, 3, 4, 5, 6, 7, 8, 9}) : chunk(c.type, c.data));
    // Each row gives a name, a phrase and the file's bytes. Offsets start from the 8-byte
    // signature and 40-byte MHDR: 8 + 40 + 8 + 2 lies in the IHDR data, 8 + 8 + 3 in the MHDR
    // data, and 8 + 28 + 12 + 5 hits the H of the IHDR type, which becomes 0x1D, not a letter.
    // Cutting 24 bytes off the MNG removes IEND and MEND, 12 bytes each.
    return test::joined({
        test::brokenFiles("mng", decodeMng, {
            {"bad_signature", "not an MNG file", withFlippedByte(mng, 1)},
            {"png_is_not_mng", "not an MNG file", magickFile("rgb7x5.png")},
            {"empty", "not an MNG file", {}},
            {"signature_only", "file ends", kMngSignature},
            {"chunk_length_past_end", "chunk length past the end", longChunk},
            {"bad_crc_in_ihdr", "bad CRC in IHDR", withFlippedByte(mng, 8 + 40 + 8 + 2)},
            {"bad_crc_in_mhdr", "bad CRC in MHDR", withFlippedByte(mng, 8 + 8 + 3)},
            {"no_image", "without an image", join(kMngSignature, {mhdr(), chunk("TERM", {0}), chunk("MEND")})},
            {"no_mend_no_image", "file ends", join(kMngSignature, {mhdr()})},
            {"without_mhdr", "without an MHDR", join(kMngSignature, {Bytes(mng.begin() + 8 + 40, mng.end())})},
            {"empty_plte_no_global", "empty PLTE", join(kMngSignature, {mhdr(), paletteImageChunks(true, false), chunk("MEND")})},
            {"image_without_iend", "file ends", Bytes(mng.begin(), mng.end() - 24)},
            {"huge_size", "larger than its data", hugeMng()},
            {"bad_chunk_type", "bad chunk type", withFlippedByte(mng, 8 + 28 + 12 + 5)},
        }),
        test::brokenFiles("jng", decodeJng, {
            {"bad_signature", "not a JNG file", withFlippedByte(jng, 1)},
            {"without_jdat", "without JDAT", jngWithout("JDAT")},
            {"alpha_missing", "alpha channel missing", jngWithout("IDAT")},
            {"alpha_idat_garbage", "bad alpha channel", join(kJngSignature, garbageParts)},
            {"alpha_too_short", "bad alpha channel", garbageAlpha},
            {"without_jhdr", "without a JHDR", jngWithout("JHDR")},
            {"bad_colour_type", "colour type", withJhdrByte(8, 9)},
            {"12_bit", "12-bit", withJhdrByte(9, 12)},
            {"bad_compression", "compression", withJhdrByte(10, 1)},
            {"zero_width", "bad picture size", withJhdrByte(3, 0)},
            {"huge_size", "larger than its JPEG data", hugeJng()},
            {"size_differs_from_jpeg", "size differs", withJhdrByte(3, 8)},
            {"truncated_in_jdat", "past the end", Bytes(jng.begin(), jng.end() - 60)},
            {"bad_crc_in_jdat", "bad CRC in JDAT", withFlippedByte(jng, jng.size() - 30)},
        }),
    });
}

}  // namespace vantelo::codecs
