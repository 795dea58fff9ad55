// Hostile WebP, AVIF, HEIF and JPEG XL files, made here by hand or by the
// libraries with bytes patched afterwards: each one is refused with an error
// that says why (before a library is asked for more than the header allows),
// or decoded to the picture it really holds.
#include "imagefiles/codecs/codecs.h"

#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "imagefiles/animation.h"
#include "test_images.h"

namespace vantelo::codecs {
namespace {

using test::Bytes;

void appendLe(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}
void appendBe(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void append(Bytes& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

// The offset of the first box of this type whose payload starts with these
// bytes, or npos.
std::size_t findBox(const Bytes& file, const char* type, const Bytes& start)
{
    for (std::size_t i = 4; i + 4 + start.size() <= file.size(); ++i)
        if (std::memcmp(file.data() + i, type, 4) == 0 &&
            std::equal(start.begin(), start.end(), file.begin() + std::ptrdiff_t(i + 4)))
            return i - 4;
    return std::string::npos;
}

void putBe32(Bytes& file, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        file[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// Sets the ispe box that says width x height to newWidth x newHeight.
void patchIspe(Bytes& file, std::uint32_t width, std::uint32_t height, std::uint32_t newWidth,
               std::uint32_t newHeight)
{
    Bytes sizes(4, 0);
    appendBe(sizes, width, 4);
    appendBe(sizes, height, 4);
    const std::size_t at = findBox(file, "ispe", sizes);
    ASSERT_NE(at, std::string::npos) << width << "x" << height;
    putBe32(file, at + 12, newWidth);
    putBe32(file, at + 16, newHeight);
}

void expectRefused(const Result<Decoded>& decoded, ErrorKind kind, const std::string& words)
{
    ASSERT_FALSE(decoded) << "decoded " << decoded->bitmap.width() << "x" << decoded->bitmap.height();
    EXPECT_EQ(decoded.error().kind, kind) << decoded.error().message;
    EXPECT_NE(decoded.error().message.find(words), std::string::npos) << decoded.error().message;
}

// --- HEIF: opaque.heic is a 1 x 1 grid (header 16 x 12) of one 64 x 64 tile.

// The grid record in opaque.heic's idat: version, flags, rows - 1, columns - 1, 16-bit sizes.
constexpr std::size_t kHeifGridRecord = 95;

TEST(ModernHostile, HeifGridsAreHeldToTheirHeader)
{
    const Bytes original = test::fixtureBytes("modern/opaque.heic");
    ASSERT_EQ(original[kHeifGridRecord + 5], 16);  // the record says 16 x 12
    ASSERT_EQ(original[kHeifGridRecord + 7], 12);
    struct Case {
        const char* what;
        void (*patch)(Bytes&);
        ErrorKind kind;
        const char* words;
    };
    const Case cases[] = {
        // The header says 1 x 16384, well inside the limit; the grid asks for 16384 x 16384.
        {"grid larger than its header",
         [](Bytes& f) {
             patchIspe(f, 16, 12, 1, 16384);
             f[kHeifGridRecord + 4] = 0x40, f[kHeifGridRecord + 5] = 0;
             f[kHeifGridRecord + 6] = 0x40, f[kHeifGridRecord + 7] = 0;
         },
         ErrorKind::Corrupt, "differs from its header"},
        {"grid record alone grown",
         [](Bytes& f) { f[kHeifGridRecord + 4] = 0x40, f[kHeifGridRecord + 6] = 0x40; },
         ErrorKind::Corrupt, "differs from its header"},
        {"4,096 tiles for 16 x 12 pixels",
         [](Bytes& f) { f[kHeifGridRecord + 2] = 63, f[kHeifGridRecord + 3] = 63; },
         ErrorKind::TooLarge, "tiles"},
        {"a tile far larger than its place",
         [](Bytes& f) { patchIspe(f, 64, 64, 8192, 8192); },
         ErrorKind::Corrupt, "tile does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = original;
        c.patch(file);
        expectRefused(test::decodeWith(decodeHeif, file), c.kind, c.words);
    }
}

// --- AVIF: opaque_lossless.avif is one 16 x 12 AV1 item.

// The AV1 sample (the mdat payload) and the av1C payload of a 64 x 64
// gradient, the smallest tile a grid may have.
struct Av1Item {
    Bytes sample, config;
};

Bytes tileFile() { return test::encodeToBytes(encodeAvif, test::makeGradient(64, 64), 24); }

Av1Item av1Item()
{
    const Bytes file = tileFile();
    const std::size_t mdat = findBox(file, "mdat", {});
    const std::size_t av1c = findBox(file, "av1C", {});
    EXPECT_NE(mdat, std::string::npos);
    EXPECT_NE(av1c, std::string::npos);
    if (mdat == std::string::npos || av1c == std::string::npos)
        return {};
    return {Bytes(file.begin() + std::ptrdiff_t(mdat + 8), file.end()),
            Bytes(file.begin() + std::ptrdiff_t(av1c + 8), file.begin() + std::ptrdiff_t(av1c + 12))};
}

Bytes box(const char* type, const Bytes& payload)
{
    Bytes out;
    appendBe(out, std::uint32_t(payload.size() + 8), 4);
    append(out, type);
    append(out, payload);
    return out;
}
Bytes fullBox(const char* type, int version, const Bytes& payload)
{
    Bytes body;
    appendBe(body, std::uint32_t(version) << 24, 4);
    append(body, payload);
    return box(type, body);
}

struct AvifGrid {
    int rows, columns;
    std::uint32_t width, height;  // the grid record's size
    std::uint32_t headerWidth, headerHeight;  // the grid item's ispe
    int tilesListed;  // tiles in the file, all the same 64 x 64 sample
    const char* type = "grid";  // or "iovl": an overlay of the tiles at (0, 0)
};

// An AVIF whose primary item is a grid of copies of the 64 x 64 sample.
Bytes avifGrid(const AvifGrid& g)
{
    const Av1Item av1 = av1Item();
    const auto build = [&](std::uint32_t sampleOffset) {
        Bytes hdlr(4, 0);
        append(hdlr, "pict");
        hdlr.resize(hdlr.size() + 13, 0);
        Bytes pitm;
        appendBe(pitm, 1, 2);
        Bytes iloc{0x44, 0x00};  // 4-byte offsets and lengths, no base offset
        appendBe(iloc, std::uint32_t(g.tilesListed + 1), 2);
        appendBe(iloc, 1, 2);
        appendBe(iloc, 1, 2);  // construction method 1: in idat
        appendBe(iloc, 0, 2);
        appendBe(iloc, 1, 2);
        appendBe(iloc, 0, 4);
        appendBe(iloc, std::strcmp(g.type, "grid") == 0 ? 8 : 14 + 4 * std::uint32_t(g.tilesListed), 4);
        for (int t = 0; t < g.tilesListed; ++t) {
            appendBe(iloc, std::uint32_t(t + 2), 2);
            appendBe(iloc, 0, 2);
            appendBe(iloc, 0, 2);
            appendBe(iloc, 1, 2);
            appendBe(iloc, sampleOffset, 4);
            appendBe(iloc, std::uint32_t(av1.sample.size()), 4);
        }
        Bytes iinf;
        appendBe(iinf, std::uint32_t(g.tilesListed + 1), 2);
        for (int id = 1; id <= g.tilesListed + 1; ++id) {
            Bytes infe;
            appendBe(infe, std::uint32_t(id), 2);
            appendBe(infe, 0, 2);
            append(infe, id == 1 ? g.type : "av01");
            infe.push_back(0);
            Bytes versioned;
            appendBe(versioned, (2u << 24) | (id == 1 ? 0u : 1u), 4);  // tiles are hidden
            append(versioned, infe);
            append(iinf, box("infe", versioned));
        }
        Bytes dimg;
        appendBe(dimg, 1, 2);
        appendBe(dimg, std::uint32_t(g.tilesListed), 2);
        for (int t = 0; t < g.tilesListed; ++t)
            appendBe(dimg, std::uint32_t(t + 2), 2);
        Bytes gridIspe, tileIspe;
        appendBe(gridIspe, g.headerWidth, 4);
        appendBe(gridIspe, g.headerHeight, 4);
        appendBe(tileIspe, 64, 4);
        appendBe(tileIspe, 64, 4);
        Bytes ipco = fullBox("ispe", 0, gridIspe);
        append(ipco, fullBox("ispe", 0, tileIspe));
        append(ipco, box("av1C", av1.config));
        Bytes ipma;
        appendBe(ipma, std::uint32_t(g.tilesListed + 1), 4);
        appendBe(ipma, 1, 2);
        ipma.insert(ipma.end(), {1, 0x01});
        for (int t = 0; t < g.tilesListed; ++t) {
            appendBe(ipma, std::uint32_t(t + 2), 2);
            ipma.insert(ipma.end(), {2, 0x02, 0x83});
        }
        Bytes iprp = box("ipco", ipco);
        append(iprp, fullBox("ipma", 0, ipma));
        Bytes record{0, 0};
        if (std::strcmp(g.type, "grid") == 0)
            record.insert(record.end(), {std::uint8_t(g.rows - 1), std::uint8_t(g.columns - 1)});
        else
            record.resize(record.size() + 8, 0xFF);  // the overlay's fill colour
        appendBe(record, g.width, 2);
        appendBe(record, g.height, 2);
        if (std::strcmp(g.type, "grid") != 0)
            record.resize(record.size() + 4 * std::size_t(g.tilesListed), 0);

        Bytes meta = fullBox("hdlr", 0, hdlr);
        append(meta, fullBox("pitm", 0, pitm));
        append(meta, fullBox("iloc", 1, iloc));
        append(meta, fullBox("iinf", 0, iinf));
        append(meta, fullBox("iref", 0, box("dimg", dimg)));
        append(meta, box("iprp", iprp));
        append(meta, box("idat", record));
        Bytes ftyp;
        append(ftyp, "avif");
        appendBe(ftyp, 0, 4);
        append(ftyp, "avifmif1miaf");
        Bytes file = box("ftyp", ftyp);
        append(file, fullBox("meta", 0, meta));
        append(file, box("mdat", av1.sample));
        return file;
    };
    const Bytes sized = build(0);
    return build(std::uint32_t(sized.size() - av1.sample.size()));
}

TEST(ModernHostile, AvifGridsAreHeldToTheirHeader)
{
    // Two by two tiles of 64 x 64 make a 128 x 128 picture: read as it is.
    auto ordinary = test::decodeWith(decodeAvif, avifGrid({2, 2, 128, 128, 128, 128, 4}));
    ASSERT_TRUE(ordinary) << ordinary.error().message;
    EXPECT_EQ(ordinary->bitmap.width(), 128);
    EXPECT_EQ(ordinary->bitmap.height(), 128);
    auto tile = test::decodeWith(decodeAvif, tileFile());
    ASSERT_TRUE(tile);
    EXPECT_EQ(ordinary->bitmap.pixel(64 + 5, 64 + 3), tile->bitmap.pixel(5, 3));
    EXPECT_EQ(ordinary->bitmap.pixel(5, 64 + 3), tile->bitmap.pixel(5, 3));

    struct Case {
        const char* what;
        AvifGrid grid;
        ErrorKind kind;
        const char* words;
    };
    const Case cases[] = {
        // A decoder per tile: 4,096 of them took gigabytes.
        {"4,096 tiles", {64, 64, 4096, 4096, 4096, 4096, 4}, ErrorKind::TooLarge, "tiles"},
        {"grid record larger than its header", {2, 2, 16384, 16384, 128, 128, 4}, ErrorKind::Corrupt, "differs"},
        {"header over the limit", {2, 2, 128, 128, 128, 128, 4}, ErrorKind::TooLarge, "out of range"},
        {"tiles that leave the grid behind", {2, 2, 8, 8, 8, 8, 4}, ErrorKind::Corrupt, "tile does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Limits limits{c.kind == ErrorKind::TooLarge && c.grid.rows == 2 ? 100u : kMaxPixels};
        expectRefused(test::decodeWith(decodeAvif, avifGrid(c.grid), limits), c.kind, c.words);
        // HEIF shares the container and the checks.
        expectRefused(test::decodeWith(decodeHeif, avifGrid(c.grid), limits), c.kind, c.words);
    }
    // An overlay whose canvas is larger than its header says.
    AvifGrid overlay{1, 1, 16384, 16384, 64, 64, 1};
    overlay.type = "iovl";
    expectRefused(test::decodeWith(decodeHeif, avifGrid(overlay)), ErrorKind::Corrupt, "overlay size differs");
}

TEST(ModernHostile, AvifDataSmallerThanItsHeaderIsNotScaledUp)
{
    // libavif would scale the 16 x 12 picture up to the header's size.
    for (const std::uint32_t side : {16384u, 17u}) {
        Bytes file = test::fixtureBytes("modern/opaque_lossless.avif");
        patchIspe(file, 16, 12, side, side == 17 ? 12 : side);
        expectRefused(test::decodeWith(decodeAvif, file), ErrorKind::Corrupt, "smaller than its header");
    }
}

TEST(ModernHostile, AvifWriterKeepsToWhatReadersOpen)
{
    const auto encodeTo = [](const Bitmap& bitmap) {
        auto image = SaveImage::prepare(bitmap, 24);
        std::FILE* f = std::tmpfile();
        EXPECT_TRUE(image && f);
        const Status written = encodeAvif(f, *image, EncodeOptions{});
        std::fclose(f);
        return written;
    };
    for (const auto& [width, height] : {std::pair{32769, 1}, std::pair{1, 32769}}) {
        const Status refused = encodeTo(test::makeGradient(width, height));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::InvalidArgument);
        EXPECT_NE(refused.error().message.find("32768"), std::string::npos) << refused.error().message;
    }
    // The widest picture written reads back.
    const Bytes widest = test::encodeToBytes(encodeAvif, test::makeGradient(32768, 1), 24);
    auto back = test::decodeWith(decodeAvif, widest);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->bitmap.width(), 32768);
}

// --- WebP: animations written chunk by chunk.

Bytes riffChunk(const char* type, const Bytes& payload)
{
    Bytes out;
    append(out, type);
    appendLe(out, std::uint32_t(payload.size()), 4);
    append(out, payload);
    if (payload.size() & 1)
        out.push_back(0);
    return out;
}

struct WebpFrame {
    int x, y;  // even
    Bitmap pixels;
    bool blend, disposeToBackground;
};

// The VP8L chunk of a lossless picture.
Bytes vp8lChunk(const Bitmap& pixels)
{
    EncodeOptions options;
    options.webpLossless = true;
    const Bytes file = test::encodeToBytes(encodeWebp, pixels, 32, options);
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8L");
    return Bytes(file.begin() + 12, file.end());
}

Bytes animatedWebp(int width, int height, const std::vector<WebpFrame>& frames)
{
    Bytes vp8x{0x12, 0, 0, 0};  // animation, alpha
    appendLe(vp8x, std::uint32_t(width - 1), 3);
    appendLe(vp8x, std::uint32_t(height - 1), 3);
    Bytes body;
    append(body, "WEBP");
    append(body, riffChunk("VP8X", vp8x));
    append(body, riffChunk("ANIM", Bytes(6, 0)));
    for (const WebpFrame& f : frames) {
        Bytes anmf;
        appendLe(anmf, std::uint32_t(f.x / 2), 3);
        appendLe(anmf, std::uint32_t(f.y / 2), 3);
        appendLe(anmf, std::uint32_t(f.pixels.width() - 1), 3);
        appendLe(anmf, std::uint32_t(f.pixels.height() - 1), 3);
        appendLe(anmf, 100, 3);
        anmf.push_back(std::uint8_t((f.blend ? 0 : 2) | (f.disposeToBackground ? 1 : 0)));
        append(anmf, vp8lChunk(f.pixels));
        append(body, riffChunk("ANMF", anmf));
    }
    Bytes file;
    append(file, "RIFF");
    appendLe(file, std::uint32_t(body.size()), 4);
    append(file, body);
    return file;
}

Bitmap solid(int width, int height, std::uint32_t colour)
{
    return Bitmap::filled(width, height, colour).take();
}

// A picture with every alpha from see-through to opaque, colours by position.
Bitmap translucent(int width, int height)
{
    Bitmap b = test::makeGradient(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, (b.pixel(x, y) & 0xFFFFFF) | (std::uint32_t((x * 37 + y * 91) % 256) << 24));
    return b;
}

TEST(ModernHostile, WebpCanvasOfADotCostsOneCanvas)
{
    // A dot on a canvas of 16383 x 16383 (92 bytes): libwebp's animation
    // decoder kept two more canvases. Here the canvas is refused by the limit
    // before anything is allocated, and a smaller one is composed right.
    std::vector<WebpFrame> dot;
    dot.push_back({6, 4, solid(1, 1, 0xFF102030), true, false});
    expectRefused(test::decodeWith(decodeWebp, animatedWebp(16383, 16383, dot), Limits{1u << 24}), ErrorKind::TooLarge,
                  "out of range");
    auto decoded = test::decodeWith(decodeWebp, animatedWebp(300, 200, dot));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitmap.pixel(6, 4), 0xFF102030u);
    EXPECT_EQ(decoded->bitmap.pixel(7, 4), 0u);
    EXPECT_EQ(decoded->bitmap.pixel(299, 199), 0u);
}

TEST(ModernHostile, WebpFramesComposeAsLibwebpComposesThem)
{
    // Every mix of blending and disposal, on frames that overlap: the canvas
    // after each frame must be libwebp's own animation decoder's.
    std::vector<WebpFrame> frames;
    frames.push_back({8, 4, translucent(20, 16), true, true});  // a key frame disposed: the next is one too
    frames.push_back({2, 2, translucent(30, 24), true, false});
    frames.push_back({0, 0, translucent(40, 30), true, false});
    frames.push_back({4, 2, translucent(20, 16), true, true});
    frames.push_back({10, 8, translucent(24, 20), true, false});
    frames.push_back({0, 0, solid(12, 10, 0x80FF0000), false, true});
    frames.push_back({6, 6, translucent(30, 22), true, false});
    frames.push_back({0, 0, translucent(40, 30), true, true});  // a key frame after a full disposal
    frames.push_back({2, 2, solid(8, 8, 0x00000000), true, false});
    const Bytes file = animatedWebp(40, 30, frames);

    auto ours = readAnimation(file);
    ASSERT_TRUE(ours) << ours.error().message;
    const WebPData data{file.data(), file.size()};
    WebPAnimDecoderOptions options;
    ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_BGRA;
    WebPAnimDecoder* reference = WebPAnimDecoderNew(&data, &options);
    ASSERT_NE(reference, nullptr);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        ASSERT_TRUE(WebPAnimDecoderGetNext(reference, &pixels, &timestamp));
        ASSERT_TRUE((*ours)->next());
        const Bitmap& canvas = (*ours)->canvas();
        Bitmap expected = Bitmap::create(40, 30).take();
        std::memcpy(expected.data(), pixels, expected.pixelCount() * 4);
        EXPECT_EQ(maxDifference(canvas, expected), 0) << test::firstDifference(expected, canvas);
    }
    WebPAnimDecoderDelete(reference);
    // The first frame alone is the still picture.
    auto still = test::decodeWith(decodeWebp, file);
    ASSERT_TRUE(still);
    (*ours)->reset();
    ASSERT_TRUE((*ours)->next());
    EXPECT_EQ(maxDifference(still->bitmap, (*ours)->canvas()), 0);
}

TEST(ModernHostile, StillWebpPlaysAsOneFrame)
{
    for (const char* name : {"opaque_lossy.webp", "alpha_lossless.webp", "grey_lossless.webp"}) {
        SCOPED_TRACE(name);
        const Bytes file = test::fixtureBytes(std::string("modern/") + name);
        auto still = test::decodeWith(decodeWebp, file);
        auto animation = readAnimation(file);
        ASSERT_TRUE(still && animation);
        EXPECT_EQ((*animation)->frameCount(), 1);
        ASSERT_TRUE((*animation)->next());
        EXPECT_EQ(maxDifference((*animation)->canvas(), still->bitmap), 0);
    }
}

TEST(ModernHostile, WebpAnimationWorkIsBounded)
{
    // Five frames of 100 x 100 hold 50,000 pixels: more than four pictures
    // of a 10,000-pixel limit. The viewer refuses the animation; the still
    // picture (the first frame) is read.
    std::vector<WebpFrame> frames;
    for (int i = 0; i < 5; ++i)
        frames.push_back({0, 0, solid(100, 100, 0xFF000000 | std::uint32_t(i * 40)), false, false});
    const Bytes file = animatedWebp(100, 100, frames);
    const Limits limits{10000};
    auto animation = readAnimation(file, limits);
    ASSERT_FALSE(animation);
    EXPECT_EQ(animation.error().kind, ErrorKind::TooLarge) << animation.error().message;
    EXPECT_TRUE(readAnimation(Bytes(file), Limits{40000}));
    auto still = test::decodeWith(decodeWebp, file, limits);
    ASSERT_TRUE(still) << still.error().message;
    EXPECT_EQ(still->bitmap.pixel(50, 50), 0xFF000000u);

    // A frame reaching past its canvas is refused.
    std::vector<WebpFrame> outside;
    outside.push_back({30, 0, solid(20, 20, 0xFF00FF00), false, false});
    auto damaged = test::decodeWith(decodeWebp, animatedWebp(40, 40, outside));
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind, ErrorKind::Corrupt) << damaged.error().message;
}

// --- JPEG XL: animations and layers written by libjxl.

struct JxlFrame {
    int x, y, width, height;
    std::uint32_t colour;  // 0xAARRGGBB, opaque
    std::uint32_t duration;
};

Bytes jxlFrames(int width, int height, bool animated, const std::vector<JxlFrame>& frames)
{
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(width);
    info.ysize = std::uint32_t(height);
    info.bits_per_sample = 8;
    info.uses_original_profile = JXL_TRUE;
    info.have_animation = animated ? JXL_TRUE : JXL_FALSE;
    info.animation.tps_numerator = 1000;
    info.animation.tps_denominator = 1;
    EXPECT_EQ(JxlEncoderSetBasicInfo(encoder, &info), JXL_ENC_SUCCESS);
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    EXPECT_EQ(JxlEncoderSetColorEncoding(encoder, &srgb), JXL_ENC_SUCCESS);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1);
    for (const JxlFrame& f : frames) {
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.duration = f.duration;
        header.layer_info.have_crop = JXL_TRUE;
        header.layer_info.crop_x0 = f.x;
        header.layer_info.crop_y0 = f.y;
        header.layer_info.xsize = std::uint32_t(f.width);
        header.layer_info.ysize = std::uint32_t(f.height);
        header.layer_info.blend_info.blendmode = JXL_BLEND_REPLACE;
        EXPECT_EQ(JxlEncoderSetFrameHeader(settings, &header), JXL_ENC_SUCCESS);
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < f.width * f.height; ++i)
            rgb.insert(rgb.end(), {std::uint8_t(redOf(f.colour)), std::uint8_t(greenOf(f.colour)),
                                   std::uint8_t(blueOf(f.colour))});
        const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        EXPECT_EQ(JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()), JXL_ENC_SUCCESS);
    }
    JxlEncoderCloseInput(encoder);
    Bytes out(1 << 16);
    std::size_t used = 0;
    for (;;) {
        std::uint8_t* next = out.data() + used;
        std::size_t room = out.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &room);
        used = std::size_t(next - out.data());
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
            EXPECT_EQ(status, JXL_ENC_SUCCESS);
            break;
        }
        out.resize(out.size() * 2);
    }
    JxlEncoderDestroy(encoder);
    out.resize(used);
    return out;
}

TEST(ModernHostile, JxlFramesUnderTheFirstPictureAreBounded)
{
    constexpr std::uint32_t kA = 0xFF2040A0, kB = 0xFFE0C010, kC = 0xFF10F0F0;
    // Twenty zero-duration frames the size of the picture before the first
    // shown one: libjxl would compose them all before giving a pixel.
    std::vector<JxlFrame> hidden(20, JxlFrame{0, 0, 64, 64, kA, 0});
    hidden.push_back({0, 0, 64, 64, kB, 100});
    expectRefused(test::decodeWith(decodeJxl, jxlFrames(64, 64, true, hidden)), ErrorKind::TooLarge,
                  "first JPEG XL picture");

    struct Case {
        const char* what;
        bool animated;
        std::vector<JxlFrame> frames;
        std::uint32_t atCorner, inSquare;  // the first picture at (0, 0) and (10, 10)
    };
    const Case cases[] = {
        {"an animation shows its first frame", true, {{0, 0, 64, 64, kA, 100}, {0, 0, 64, 64, kC, 100}}, kA, kA},
        {"zero-duration frames are laid under the first shown one", true,
         {{0, 0, 64, 64, kA, 0}, {8, 8, 16, 16, kB, 100}, {0, 0, 64, 64, kC, 100}}, kA, kB},
        {"a still picture is all its layers", false,
         {{0, 0, 64, 64, kA, 0}, {8, 8, 16, 16, kC, 0}, {9, 9, 4, 4, kB, 0}}, kA, kB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = test::decodeWith(decodeJxl, jxlFrames(64, 64, c.animated, c.frames));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->bitmap.pixel(0, 0), c.atCorner);
        EXPECT_EQ(decoded->bitmap.pixel(10, 10), c.inSquare);
    }
}

}  // namespace
}  // namespace vantelo::codecs
