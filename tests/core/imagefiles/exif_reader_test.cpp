// Tests for the metadata parser: JPEG/TIFF files are built here byte by byte,
// thumbnails are real JPEGs made with libjpeg.
#include "imagefiles/exif_reader.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vantelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- building blocks -------------------------------------------------------

// The thumbnail picture: channels coded by position, red high and blue low, so
// both an exchange and a wrong pixel are visible.
std::uint8_t thumbRed(int x, int) { return std::uint8_t(220 - 20 * x); }
std::uint8_t thumbGreen(int, int y) { return std::uint8_t(100 + 40 * y); }
std::uint8_t thumbBlue(int x, int) { return std::uint8_t(30 + 10 * x); }

// A real JPEG, quality 100 without chroma subsampling so colours survive closely.
Bytes makeJpeg(int width, int height)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[std::size_t(x) * 3 + 0] = thumbRed(x, y);
            row[std::size_t(x) * 3 + 1] = thumbGreen(x, y);
            row[std::size_t(x) * 3 + 2] = thumbBlue(x, y);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes jpeg(out, out + outSize);
    std::free(out);
    return jpeg;
}

const Bytes& exifThumb()  // 4x2: the EXIF thumbnail
{
    static const Bytes jpeg = makeJpeg(4, 2);
    return jpeg;
}
const Bytes& photoshopThumb()  // 5x3: the Photoshop thumbnail, told apart by size
{
    static const Bytes jpeg = makeJpeg(5, 3);
    return jpeg;
}

// A TIFF structure in either byte order. IFDs are laid out one after the other
// behind the 8-byte header, then the out-of-line values.
//
//   header | IFD0 | IFD1 | ... | data of entries with Kind::Data
struct Entry {
    enum class Kind { Long, Short, Inline, Data, Ifd };
    std::uint16_t tag = 0;
    std::uint16_t type = 4;
    std::uint32_t count = 1;
    Kind kind = Kind::Long;
    std::uint32_t value = 0;  // Long/Short: the value; Ifd: the IFD's index
    Bytes data;               // Inline (up to 4 bytes) / Data
};

Entry longEntry(std::uint16_t tag, std::uint32_t value) { return {tag, 4, 1, Entry::Kind::Long, value, {}}; }
Entry shortEntry(std::uint16_t tag, std::uint16_t value) { return {tag, 3, 1, Entry::Kind::Short, value, {}}; }
Entry ifdEntry(std::uint16_t tag, int ifd) { return {tag, 4, 1, Entry::Kind::Ifd, std::uint32_t(ifd), {}}; }
// An ASCII entry: the text and its zero byte, inline when that fits in 4 bytes.
Entry textEntry(std::uint16_t tag, const std::string& text)
{
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    const auto kind = b.size() <= 4 ? Entry::Kind::Inline : Entry::Kind::Data;
    return {tag, 2, std::uint32_t(b.size()), kind, 0, b};
}
// The thumbnail position (513) pointing at data placed after the IFDs.
Entry thumbOffsetEntry(const Bytes& jpeg) { return {513, 4, 1, Entry::Kind::Data, 0, jpeg}; }
Entry thumbSizeEntry(const Bytes& jpeg) { return longEntry(514, std::uint32_t(jpeg.size())); }

struct Ifd {
    Ifd() = default;
    Ifd(std::vector<Entry> e, int n = -1, std::optional<std::uint32_t> raw = {})
        : entries(std::move(e)), next(n), rawNext(raw) {}
    std::vector<Entry> entries;
    int next = -1;                         // index of the next IFD, -1 for none
    std::optional<std::uint32_t> rawNext;  // overrides next with a raw offset
};

class TiffWriter {
public:
    explicit TiffWriter(bool little) : m_little(little) {}
    void u16(std::uint16_t v)
    {
        if (m_little) {
            bytes.push_back(std::uint8_t(v));
            bytes.push_back(std::uint8_t(v >> 8));
        } else {
            bytes.push_back(std::uint8_t(v >> 8));
            bytes.push_back(std::uint8_t(v));
        }
    }
    void u32(std::uint32_t v)
    {
        if (m_little) {
            u16(std::uint16_t(v));
            u16(std::uint16_t(v >> 16));
        } else {
            u16(std::uint16_t(v >> 16));
            u16(std::uint16_t(v));
        }
    }
    Bytes bytes;

private:
    bool m_little;
};

Bytes buildTiff(bool little, const std::vector<Ifd>& ifds, std::optional<std::uint32_t> ifd0Offset = {})
{
    std::vector<std::uint32_t> ifdAt;
    std::uint32_t pos = 8;
    for (const Ifd& ifd : ifds) {
        ifdAt.push_back(pos);
        pos += 2 + 12 * std::uint32_t(ifd.entries.size()) + 4;
    }
    TiffWriter w(little);
    w.bytes = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
    w.u16(42);
    w.u32(ifd0Offset ? *ifd0Offset : ifds.empty() ? 0 : ifdAt[0]);
    Bytes data;
    for (const Ifd& ifd : ifds) {
        w.u16(std::uint16_t(ifd.entries.size()));
        for (const Entry& e : ifd.entries) {
            w.u16(e.tag);
            w.u16(e.type);
            w.u32(e.count);
            switch (e.kind) {
            case Entry::Kind::Long: w.u32(e.value); break;
            case Entry::Kind::Short: w.u16(std::uint16_t(e.value)); w.u16(0); break;
            case Entry::Kind::Ifd: w.u32(ifdAt.at(e.value)); break;
            case Entry::Kind::Inline: {
                Bytes field = e.data;
                field.resize(4, 0);
                w.bytes.insert(w.bytes.end(), field.begin(), field.end());
                break;
            }
            case Entry::Kind::Data:
                w.u32(pos + std::uint32_t(data.size()));
                data.insert(data.end(), e.data.begin(), e.data.end());
                if (data.size() % 2)
                    data.push_back(0);
                break;
            }
        }
        w.u32(ifd.rawNext ? *ifd.rawNext : ifd.next < 0 ? 0 : ifdAt.at(std::size_t(ifd.next)));
    }
    w.bytes.insert(w.bytes.end(), data.begin(), data.end());
    return w.bytes;
}

Bytes marker(std::uint8_t m, const Bytes& payload)
{
    const std::size_t length = payload.size() + 2;
    Bytes seg = {0xFF, m, std::uint8_t(length >> 8), std::uint8_t(length)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    return seg;
}

Bytes app1Exif(const Bytes& tiff)
{
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return marker(0xE1, payload);
}

Bytes be32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// One 8BIM image resource: id, Pascal name padded to even, size, data padded to even.
Bytes resource(std::uint16_t id, const Bytes& data, const std::string& name = "",
               std::optional<std::uint32_t> lyingSize = {})
{
    Bytes r = {'8', 'B', 'I', 'M', std::uint8_t(id >> 8), std::uint8_t(id)};
    r.push_back(std::uint8_t(name.size()));
    r.insert(r.end(), name.begin(), name.end());
    if ((1 + name.size()) % 2)
        r.push_back(0);
    const Bytes size = be32(lyingSize ? *lyingSize : std::uint32_t(data.size()));
    r.insert(r.end(), size.begin(), size.end());
    r.insert(r.end(), data.begin(), data.end());
    if (data.size() % 2)
        r.push_back(0);
    return r;
}

// The data of resource 1036 / 1033: 28-byte header (JPEG size at 20), then the JPEG.
Bytes thumbResourceData(const Bytes& jpeg, std::optional<std::uint32_t> lyingJpegSize = {})
{
    Bytes d(28, 0);
    const Bytes size = be32(lyingJpegSize ? *lyingJpegSize : std::uint32_t(jpeg.size()));
    std::copy(size.begin(), size.end(), d.begin() + 20);
    d.insert(d.end(), jpeg.begin(), jpeg.end());
    return d;
}

Bytes app13(const std::vector<Bytes>& resources)
{
    const std::string id = "Photoshop 3.0";
    Bytes payload(id.begin(), id.end());
    payload.push_back(0);
    for (const Bytes& r : resources)
        payload.insert(payload.end(), r.begin(), r.end());
    return marker(0xED, payload);
}

// SOI, the given segments, then a stand-in for the picture: SOS and bytes the
// scan must never reach.
Bytes jpegFile(const std::vector<Bytes>& segments)
{
    Bytes file = {0xFF, 0xD8};
    for (const Bytes& s : segments)
        file.insert(file.end(), s.begin(), s.end());
    const Bytes tail = {0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 0xFF, 0xE1, 0x00, 0x02, 0xFF, 0xD9};
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

// IFD0 of a camera file plus IFD1 holding the thumbnail.
Bytes cameraTiff(bool little, bool compression6, const Bytes& jpeg = exifThumb())
{
    Ifd ifd0{{textEntry(271, "ACME Optics"), textEntry(272, "Model 7 Pro"), textEntry(306, "2021:03:04 05:06:07")}, 1};
    Ifd ifd1;
    if (compression6)
        ifd1.entries.push_back(shortEntry(259, 6));
    ifd1.entries.push_back(thumbOffsetEntry(jpeg));
    ifd1.entries.push_back(thumbSizeEntry(jpeg));
    return buildTiff(little, {ifd0, ifd1});
}

Bytes cameraJpeg(bool little, bool compression6) { return jpegFile({app1Exif(cameraTiff(little, compression6))}); }

const std::vector<std::string> kCameraLines = {"Maker:ACME Optics ", "Model:Model 7 Pro ",
                                               "Date:2021:03:04 05:06:07 "};

struct Parsed {
    Result<Bitmap> thumb = Error{"not run"};
    std::vector<std::string> lines;
};

Parsed parse(const Bytes& file, bool photoshopFirst = false, bool collectText = true)
{
    TEXIFParser parser;
    parser.CollectText = collectText;
    Parsed p;
    EXPECT_TRUE(parser.ParseStream(file).ok());
    p.thumb = parser.ExtractThumbnail(photoshopFirst);
    p.lines = parser.Lines;
    return p;
}

// Checks the bitmap is the coded thumbnail picture of width x height, with red
// and blue exchanged when swapped.
void expectThumbnail(const Result<Bitmap>& thumb, int width, int height, bool swapped)
{
    ASSERT_TRUE(thumb) << thumb.error().message;
    ASSERT_EQ(thumb->width(), width);
    ASSERT_EQ(thumb->height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = thumb->pixel(x, y);
            const int red = swapped ? thumbBlue(x, y) : thumbRed(x, y);
            const int blue = swapped ? thumbRed(x, y) : thumbBlue(x, y);
            EXPECT_NEAR(int(redOf(p)), red, 6) << "pixel " << x << "," << y;
            EXPECT_NEAR(int(greenOf(p)), thumbGreen(x, y), 6) << "pixel " << x << "," << y;
            EXPECT_NEAR(int(blueOf(p)), blue, 6) << "pixel " << x << "," << y;
            EXPECT_EQ(alphaOf(p), 255u) << "pixel " << x << "," << y;
        }
}

// ---- segment scan ----------------------------------------------------------

TEST(ExifScan, RecordsHoldWholeSegmentsUpToSos)
{
    const Bytes app1 = app1Exif(cameraTiff(true, true));
    const Bytes com = marker(0xFE, {'h', 'i'});
    const Bytes file = jpegFile({com, app1});
    TEXIFParser parser;
    ASSERT_TRUE(parser.ParseStream(file).ok());
    EXPECT_FALSE(parser.tiffMode());
    const auto& segs = parser.segments();
    ASSERT_EQ(segs.size(), 4u);  // SOI, COM, APP1, SOS; nothing after SOS
    EXPECT_EQ(segs[0].bytes, (Bytes{0xFF, 0xD8}));
    EXPECT_EQ(segs[0].length, 2u);
    EXPECT_EQ(segs[1].bytes, com);
    EXPECT_EQ(segs[1].length, 4u);
    EXPECT_EQ(segs[2].bytes, app1);
    EXPECT_EQ(segs[2].length, app1.size() - 2);
    EXPECT_EQ(segs[3].bytes, (Bytes{0xFF, 0xDA}));
    EXPECT_EQ(segs[3].length, 2u);
    for (const auto& s : segs) {
        EXPECT_FALSE(s.exifThumbnail);
        EXPECT_FALSE(s.photoshopThumbnail);
    }
}

TEST(ExifScan, EoiDoesNotEndTheScan)
{
    const Bytes com = marker(0xFE, {'x'});
    Bytes file = {0xFF, 0xD8, 0xFF, 0xD9};
    file.insert(file.end(), com.begin(), com.end());
    TEXIFParser parser;
    ASSERT_TRUE(parser.ParseStream(file).ok());
    ASSERT_EQ(parser.segments().size(), 3u);
    EXPECT_EQ(parser.segments()[1].bytes, (Bytes{0xFF, 0xD9}));
    EXPECT_EQ(parser.segments()[2].bytes, com);
}

TEST(ExifScan, TruncatedSegmentKeepsItsBytes)
{
    const Bytes full = jpegFile({app1Exif(cameraTiff(true, true))});
    const Bytes cut(full.begin(), full.begin() + 40);
    TEXIFParser parser;
    ASSERT_TRUE(parser.ParseStream(cut).ok());
    ASSERT_EQ(parser.segments().size(), 2u);
    const ExifSegment& app1 = parser.segments()[1];
    EXPECT_EQ(app1.bytes, Bytes(cut.begin() + 2, cut.end()));
    EXPECT_EQ(app1.length, std::size_t(full[4] << 8 | full[5]));  // the length field as stored
    EXPECT_FALSE(parser.ExtractThumbnail(false));
}

TEST(ExifScan, CutInsideTheLengthField)
{
    const Bytes file = {0xFF, 0xD8, 0xFF, 0xE1, 0x01};
    TEXIFParser parser;
    ASSERT_TRUE(parser.ParseStream(file).ok());
    ASSERT_EQ(parser.segments().size(), 2u);
    EXPECT_EQ(parser.segments()[1].bytes, (Bytes{0xFF, 0xE1, 0x01}));
    EXPECT_FALSE(parser.ExtractThumbnail(true));
}

// Inputs that are not JPEG marker streams give nothing, without an error.
struct NotMetadata {
    const char* what;
    Bytes file;
};
class ExifNotMetadata : public testing::TestWithParam<NotMetadata> {};

TEST_P(ExifNotMetadata, NoSegmentsNoLinesNoThumbnail)
{
    TEXIFParser parser;
    parser.CollectText = true;
    ASSERT_TRUE(parser.ParseStream(GetParam().file).ok());
    EXPECT_TRUE(parser.segments().empty());
    EXPECT_FALSE(parser.tiffMode());
    EXPECT_FALSE(parser.ExtractThumbnail(true));
    EXPECT_TRUE(parser.Lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ExifNotMetadata,
    testing::Values(NotMetadata{"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
                    NotMetadata{"empty", {}}, NotMetadata{"one I", {'I'}}, NotMetadata{"lone FF", {0xFF}},
                    NotMetadata{"IM", {'I', 'M', 0x2A, 0}}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& c : n)
            if (c == ' ')
                c = '_';
        return n;
    });

// ---- EXIF thumbnail and report ---------------------------------------------

TEST(ExifThumbnail, LittleEndianCameraFile)
{
    const Bytes file = cameraJpeg(true, true);
    TEXIFParser parser;
    parser.CollectText = true;
    ASSERT_TRUE(parser.ParseStream(file).ok());
    const Result<Bitmap> thumb = parser.ExtractThumbnail(true);
    expectThumbnail(thumb, 4, 2, false);
    EXPECT_EQ(parser.Lines, kCameraLines);

    const ExifSegment& app1 = parser.segments()[1];
    ASSERT_TRUE(app1.exifThumbnail);
    EXPECT_FALSE(app1.photoshopThumbnail);
    EXPECT_EQ(app1.exifThumbnail->size, exifThumb().size());
    EXPECT_TRUE(std::equal(exifThumb().begin(), exifThumb().end(),
                           app1.bytes.begin() + std::ptrdiff_t(app1.exifThumbnail->position)));
}

TEST(ExifThumbnail, ReportIsRebuiltNotRepeated)
{
    TEXIFParser parser;
    parser.CollectText = true;
    ASSERT_TRUE(parser.ParseStream(cameraJpeg(false, true)).ok());
    ASSERT_TRUE(parser.ExtractThumbnail(false));
    ASSERT_TRUE(parser.ExtractThumbnail(false));
    EXPECT_EQ(parser.Lines, kCameraLines);
}

TEST(ExifThumbnail, NoLinesWithoutCollectText)
{
    const Parsed p = parse(cameraJpeg(true, true), false, false);
    EXPECT_TRUE(p.thumb);
    EXPECT_TRUE(p.lines.empty());
}

struct ByteOrderCase {
    bool little;
    std::optional<std::uint16_t> compression;  // in IFD1
    bool swapped;
};
class ExifByteOrder : public testing::TestWithParam<ByteOrderCase> {};

TEST_P(ExifByteOrder, ExchangeOnlyForBigEndianWithoutJpegCompression)
{
    const ByteOrderCase c = GetParam();
    Ifd ifd0{{textEntry(271, "ACME Optics"), textEntry(272, "Model 7 Pro"), textEntry(306, "2021:03:04 05:06:07")}, 1};
    Ifd ifd1;
    if (c.compression)
        ifd1.entries.push_back(shortEntry(259, *c.compression));
    ifd1.entries.push_back(thumbOffsetEntry(exifThumb()));
    ifd1.entries.push_back(thumbSizeEntry(exifThumb()));
    const Bytes tiff = buildTiff(c.little, {ifd0, ifd1});

    const Parsed asJpeg = parse(jpegFile({app1Exif(tiff)}));
    expectThumbnail(asJpeg.thumb, 4, 2, c.swapped);
    EXPECT_EQ(asJpeg.lines, kCameraLines);

    // The same structure as a TIFF file of its own.
    const Parsed asTiff = parse(tiff);
    expectThumbnail(asTiff.thumb, 4, 2, c.swapped);
    EXPECT_EQ(asTiff.lines, kCameraLines);
}

INSTANTIATE_TEST_SUITE_P(Orders, ExifByteOrder,
                         testing::Values(ByteOrderCase{true, 6, false}, ByteOrderCase{true, {}, false},
                                         ByteOrderCase{true, 1, false}, ByteOrderCase{false, 6, false},
                                         ByteOrderCase{false, {}, true}, ByteOrderCase{false, 1, true}));

TEST(ExifThumbnail, CompressionAnywhereInTheWalkCounts)
{
    // Compression 6 in IFD0, thumbnail in IFD1: still no exchange.
    Ifd ifd0{{shortEntry(259, 6)}, 1};
    Ifd ifd1{{thumbOffsetEntry(exifThumb()), thumbSizeEntry(exifThumb())}};
    expectThumbnail(parse(jpegFile({app1Exif(buildTiff(false, {ifd0, ifd1}))})).thumb, 4, 2, false);
}

TEST(ExifThumbnail, LaterIfdAndLaterSegmentWin)
{
    // IFD0 carries the 5x3 picture, IFD1 the 4x2: the later IFD replaces the earlier.
    Ifd ifd0{{thumbOffsetEntry(photoshopThumb()), thumbSizeEntry(photoshopThumb())}, 1};
    Ifd ifd1{{thumbOffsetEntry(exifThumb()), thumbSizeEntry(exifThumb())}};
    expectThumbnail(parse(jpegFile({app1Exif(buildTiff(true, {ifd0, ifd1}))})).thumb, 4, 2, false);

    // Two EXIF segments: the last one wins.
    const Bytes first = app1Exif(cameraTiff(true, true, photoshopThumb()));
    const Bytes second = app1Exif(cameraTiff(true, true, exifThumb()));
    expectThumbnail(parse(jpegFile({first, second})).thumb, 4, 2, false);
    expectThumbnail(parse(jpegFile({second, first})).thumb, 5, 3, false);
}

TEST(ExifThumbnail, SizeZeroOrNoPositionGivesNone)
{
    Ifd noSize{{thumbOffsetEntry(exifThumb()), longEntry(514, 0)}};
    EXPECT_FALSE(parse(jpegFile({app1Exif(buildTiff(true, {noSize}))})).thumb);
    Ifd noPosition{{thumbSizeEntry(exifThumb())}};
    EXPECT_FALSE(parse(jpegFile({app1Exif(buildTiff(true, {noPosition}))})).thumb);
}

TEST(ExifThumbnail, TiffFileWithMake)
{
    const Bytes tiff = buildTiff(true, {Ifd{{textEntry(271, "ACME Optics"), longEntry(256, 17)}}});
    TEXIFParser parser;
    parser.CollectText = true;
    ASSERT_TRUE(parser.ParseStream(tiff).ok());
    EXPECT_TRUE(parser.tiffMode());
    ASSERT_EQ(parser.segments().size(), 1u);
    EXPECT_EQ(parser.segments()[0].bytes, tiff);
    EXPECT_EQ(parser.segments()[0].length, tiff.size());
    EXPECT_FALSE(parser.ExtractThumbnail(true));
    EXPECT_EQ(parser.Lines, (std::vector<std::string>{"Maker:ACME Optics "}));
}

TEST(ExifThumbnail, OtherApp1KindsAreIgnored)
{
    // An XMP segment with a TIFF structure after a different header.
    const Bytes tiff = cameraTiff(true, true);
    std::string xmp = "http://ns.adobe.com/xap/1.0/";
    Bytes payload(xmp.begin(), xmp.end());
    payload.push_back(0);
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    const Parsed p = parse(jpegFile({marker(0xE1, payload)}));
    EXPECT_FALSE(p.thumb);
    EXPECT_TRUE(p.lines.empty());
}

TEST(ExifThumbnail, ThumbnailThatIsNotJpegFailsCleanly)
{
    const Bytes junk = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x01, 9, 9, 9, 9, 9, 9};
    Ifd ifd0{{thumbOffsetEntry(junk), thumbSizeEntry(junk)}};
    const Parsed p = parse(jpegFile({app1Exif(buildTiff(true, {ifd0}))}));
    ASSERT_FALSE(p.thumb);
    EXPECT_FALSE(p.thumb.error().message.empty());
}

// ---- Photoshop thumbnails and the choice ------------------------------------

struct ChoiceCase {
    const char* what;
    std::optional<std::uint16_t> resourceId;  // Photoshop thumbnail resource, if any
    bool withExif;
    bool photoshopFirst;
    int width, height;  // 4x2 is the EXIF picture, 5x3 the Photoshop one
    bool swapped;
};
class ExifChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ExifChoice, PicksAndExchanges)
{
    const ChoiceCase c = GetParam();
    std::vector<Bytes> segments;
    if (c.resourceId)
        segments.push_back(app13({resource(1005, {1, 2, 3}), resource(*c.resourceId, thumbResourceData(photoshopThumb()))}));
    if (c.withExif)
        segments.push_back(app1Exif(cameraTiff(true, true)));
    const Parsed p = parse(jpegFile(segments), c.photoshopFirst);
    expectThumbnail(p.thumb, c.width, c.height, c.swapped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExifChoice,
    testing::Values(ChoiceCase{"r1033_exif_psfirst", 1033, true, true, 5, 3, true},
                    ChoiceCase{"r1033_exif_exiffirst", 1033, true, false, 4, 2, false},
                    ChoiceCase{"r1036_exif_psfirst", 1036, true, true, 5, 3, false},
                    ChoiceCase{"r1036_only_psfirst", 1036, false, true, 5, 3, false},
                    ChoiceCase{"r1036_only_exiffirst", 1036, false, false, 5, 3, false},
                    ChoiceCase{"r1033_only_exiffirst", 1033, false, false, 5, 3, true},
                    ChoiceCase{"exif_only_psfirst", {}, true, true, 4, 2, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ExifPhotoshop, NamesOfOddAndEvenLength)
{
    for (const std::string name : {"", "a", "ab", "abc", "thumb"}) {
        const Bytes file = jpegFile({app13({resource(1005, {7, 7}, name), resource(1036, thumbResourceData(photoshopThumb()), name)})});
        expectThumbnail(parse(file).thumb, 5, 3, false);
    }
}

TEST(ExifPhotoshop, SlotPointsAtTheJpegData)
{
    TEXIFParser parser;
    ASSERT_TRUE(parser.ParseStream(jpegFile({app13({resource(1036, thumbResourceData(photoshopThumb()))})})).ok());
    ASSERT_TRUE(parser.ExtractThumbnail(false));
    const ExifSegment& seg = parser.segments()[1];
    ASSERT_TRUE(seg.photoshopThumbnail);
    EXPECT_FALSE(seg.exifThumbnail);
    EXPECT_FALSE(seg.photoshopThumbnail->swapRedBlue);
    EXPECT_EQ(seg.photoshopThumbnail->size, photoshopThumb().size());
    EXPECT_TRUE(std::equal(photoshopThumb().begin(), photoshopThumb().end(),
                           seg.bytes.begin() + std::ptrdiff_t(seg.photoshopThumbnail->position)));
}

TEST(ExifPhotoshop, WithoutBlocksNothing)
{
    const Bytes noBlocks = marker(0xED, {'P', 'h', 'o', 't', 'o', 0, 'x', 'x', 'x', 'x', 'x', 'x'});
    EXPECT_FALSE(parse(jpegFile({noBlocks})).thumb);
    // Without the Photoshop one, photoshop-first falls back to EXIF.
    expectThumbnail(parse(jpegFile({noBlocks, app1Exif(cameraTiff(true, true))}), true).thumb, 4, 2, false);
}

// ---- the report -------------------------------------------------------------

struct TagCase {
    std::uint16_t tag;
    const char* line;  // for the value "v1"
};
class ExifReportedTag : public testing::TestWithParam<TagCase> {};

TEST_P(ExifReportedTag, LabelThenValue)
{
    const Bytes tiff = buildTiff(true, {Ifd{{textEntry(GetParam().tag, "v1")}}});
    EXPECT_EQ(parse(jpegFile({app1Exif(tiff)})).lines, (std::vector<std::string>{GetParam().line}));
}

INSTANTIATE_TEST_SUITE_P(
    Tags, ExifReportedTag,
    testing::Values(TagCase{269, "Document Name:v1"}, TagCase{270, "Description:v1"}, TagCase{271, "Maker:v1 "},
                    TagCase{272, "Model:v1 "}, TagCase{285, "Page Name:v1 "}, TagCase{305, "Software:v1"},
                    TagCase{306, "Date:v1 "}, TagCase{315, "Artist :v1"}, TagCase{316, "Host Computer :v1"},
                    TagCase{336, "DotRange:v1"}, TagCase{33432, "Copyright:v1"}, TagCase{36867, "Original Date:v1"},
                    TagCase{36868, "Create Date:v1"}, TagCase{37395, "History:v1"},
                    TagCase{42016, "Image Unique ID:v1"}, TagCase{50708, "Unique Camera Model:v1"},
                    TagCase{50709, "Localize Camera Model:v1"}, TagCase{50735, "Camera Serial Number:v1"},
                    TagCase{50827, "Original Name:v1"}));

TEST(ExifReport, OtherTagsAreIgnored)
{
    const Bytes tiff = buildTiff(true, {Ifd{{textEntry(268, "xx"), textEntry(271, "M"), textEntry(33423, "yyyyyyy"),
                                             textEntry(65535, "zz")}}});
    EXPECT_EQ(parse(tiff).lines, (std::vector<std::string>{"Maker:M "}));
}

TEST(ExifReport, InlineAndOffsetValues)
{
    const std::string twenty = "A twenty char string";
    ASSERT_EQ(twenty.size(), 20u);
    Entry inlineNoZero = {305, 2, 3, Entry::Kind::Inline, 0, {'x', 'y', 'z', 'W'}};  // count 3: 'W' is not text
    Entry countZero = {315, 2, 0, Entry::Kind::Inline, 0, {'q', 'q', 'q', 'q'}};
    Entry textWithZeroInside = {316, 2, 9, Entry::Kind::Data, 0, {'h', 'o', 's', 't', 0, 'j', 'u', 'n', 'k'}};
    for (bool little : {true, false}) {
        const Bytes tiff = buildTiff(little, {Ifd{{textEntry(270, "abc"), textEntry(270, twenty), inlineNoZero,
                                                   countZero, textWithZeroInside}}});
        EXPECT_EQ(parse(jpegFile({app1Exif(tiff)})).lines,
                  (std::vector<std::string>{"Description:abc", "Description:" + twenty, "Software:xyz", "Artist :",
                                            "Host Computer :host"}))
            << (little ? "II" : "MM");
    }
}

TEST(ExifReport, EndlessTextIsLeftOut)
{
    // A TIFF file whose description runs 1.5 MiB without an end: no line for it,
    // the lines before it stay.
    Entry endless = {270, 2, 3u << 19, Entry::Kind::Data, 0, Bytes(3u << 19, 'x')};
    const Parsed p = parse(buildTiff(true, {Ifd{{textEntry(271, "M"), endless}}}));
    EXPECT_EQ(p.lines, (std::vector<std::string>{"Maker:M "}));
}

struct PointerCase {
    std::uint16_t tag;
    bool followed;
};
class ExifIfdPointer : public testing::TestWithParam<PointerCase> {};

TEST_P(ExifIfdPointer, OnlySubIfdKindsAreWalked)
{
    // IFD0 -> (pointer) IFD1 holding DateTimeOriginal and a thumbnail, and the
    // chain after it (IFD2 with Copyright).
    Ifd ifd0{{textEntry(271, "M"), ifdEntry(GetParam().tag, 1), textEntry(272, "N")}};
    Ifd ifd1{{textEntry(36867, "2020:01:01 00:00:00"), thumbOffsetEntry(exifThumb()), thumbSizeEntry(exifThumb())}, 2};
    Ifd ifd2{{textEntry(33432, "(c) V")}};
    const Parsed p = parse(jpegFile({app1Exif(buildTiff(true, {ifd0, ifd1, ifd2}))}));
    if (GetParam().followed) {
        EXPECT_EQ(p.lines, (std::vector<std::string>{"Maker:M ", "Original Date:2020:01:01 00:00:00",
                                                     "Copyright:(c) V", "Model:N "}));
        expectThumbnail(p.thumb, 4, 2, false);
    } else {
        EXPECT_EQ(p.lines, (std::vector<std::string>{"Maker:M ", "Model:N "}));
        EXPECT_FALSE(p.thumb);
    }
}

INSTANTIATE_TEST_SUITE_P(Tags, ExifIfdPointer,
                         testing::Values(PointerCase{17, true}, PointerCase{330, true}, PointerCase{400, true},
                                         PointerCase{40965, true}, PointerCase{34665, false},
                                         PointerCase{34853, false}));

// ---- hostile input ----------------------------------------------------------

// Each must end cleanly; lines and thumbnail as noted.
struct HostileCase {
    const char* what;
    Bytes file;
    std::vector<std::string> lines;
    bool thumbnail;
};
class ExifHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(ExifHostile, EndsCleanly)
{
    for (bool psFirst : {false, true}) {
        const Parsed p = parse(GetParam().file, psFirst);
        EXPECT_EQ(p.lines, GetParam().lines);
        EXPECT_EQ(bool(p.thumb), GetParam().thumbnail) << (p.thumb ? "" : p.thumb.error().message);
    }
}

Bytes tiffApp1(bool little, const std::vector<Ifd>& ifds, std::optional<std::uint32_t> ifd0 = {})
{
    return jpegFile({app1Exif(buildTiff(little, ifds, ifd0))});
}

std::vector<HostileCase> hostileCases()
{
    const std::vector<std::string> make = {"Maker:M "};
    const Entry m = textEntry(271, "M");
    std::vector<HostileCase> cases;
    {
        Ifd self{{m}, 0};
        cases.push_back({"ifd0_next_is_ifd0", tiffApp1(true, {self}), make, false});
    }
    {
        Ifd a{{m}, 1}, b{{textEntry(272, "N")}, 0};
        cases.push_back({"ifd1_next_is_ifd0", tiffApp1(false, {a, b}), {"Maker:M ", "Model:N "}, false});
    }
    {
        Ifd self{{m, ifdEntry(330, 0)}};
        cases.push_back({"subifd_points_to_itself", tiffApp1(true, {self}), make, false});
    }
    {
        Ifd a{{m, ifdEntry(330, 1)}}, b{{ifdEntry(17, 0), thumbOffsetEntry(exifThumb()), thumbSizeEntry(exifThumb())}};
        cases.push_back({"subifd_points_back_to_ifd0", tiffApp1(true, {a, b}), make, true});
    }
    {
        // A chain of 40 sub-IFDs, each pointing to the next: the depth limit
        // cuts it, the outer IFDs still report.
        std::vector<Ifd> chain;
        for (int i = 0; i < 40; ++i)
            chain.push_back(Ifd{{ifdEntry(330, i + 1)}});
        chain.push_back(Ifd{{m}});
        chain[0].entries.push_back(textEntry(272, "N"));
        cases.push_back({"deep_subifd_chain", tiffApp1(true, chain), {"Model:N "}, false});
    }
    cases.push_back({"ifd0_offset_past_end", tiffApp1(true, {Ifd{{m}}}, 0x7FFFFFF0u), {}, false});
    cases.push_back({"ifd0_offset_max", tiffApp1(false, {Ifd{{m}}}, 0xFFFFFFFFu), {}, false});
    cases.push_back({"ifd0_offset_zero", tiffApp1(true, {Ifd{{m}}}, 0u), {}, false});
    cases.push_back({"next_ifd_past_end", tiffApp1(true, {Ifd{{m}, -1, 0xFFFFFFF0u}}), make, false});
    {
        // Entry count 65535 with one real entry: the entries that fit are read.
        Bytes file = tiffApp1(true, {Ifd{{m}}});
        file[2 + 4 + 6 + 8] = 0xFF;  // SOI, APP1 header, "Exif\0\0", TIFF header -> count
        file[2 + 4 + 6 + 8 + 1] = 0xFF;
        cases.push_back({"entry_count_huge", file, make, false});
    }
    {
        Entry huge = {270, 2, 0xFFFFFFFFu, Entry::Kind::Long, 16, {}};
        Entry pastEnd = {272, 2, 20, Entry::Kind::Long, 0xFFFFFFF0u, {}};
        Entry wraps = {305, 2, 0x20, Entry::Kind::Long, 0xFFFFFFF0u, {}};
        cases.push_back({"text_count_or_offset_past_end", tiffApp1(true, {Ifd{{huge, m, pastEnd, wraps}}}), make, false});
    }
    {
        Ifd big{{{513, 4, 1, Entry::Kind::Long, 8, {}}, longEntry(514, 0x7FFFFFFF)}};
        cases.push_back({"thumbnail_size_past_end", tiffApp1(true, {big}), {}, false});
        Ifd wrap{{longEntry(513, 0xFFFFFFF0u), longEntry(514, 0x20)}};
        cases.push_back({"thumbnail_position_wraps", tiffApp1(false, {wrap}), {}, false});
        // The real picture, but a size that runs past the segment.
        Ifd over{{thumbOffsetEntry(exifThumb()), longEntry(514, std::uint32_t(exifThumb().size()) + 0x100)}};
        cases.push_back({"thumbnail_size_runs_over", tiffApp1(true, {over}), {}, false});
        // A broken thumbnail in a later IFD leaves the earlier one in place.
        Ifd good{{thumbOffsetEntry(exifThumb()), thumbSizeEntry(exifThumb())}, 1};
        Ifd bad{{longEntry(513, 8), longEntry(514, 0x10000)}};
        cases.push_back({"later_thumbnail_past_end", tiffApp1(true, {good, bad}), {}, true});
    }
    {
        const Bytes thumb = resource(1036, thumbResourceData(photoshopThumb()));
        cases.push_back({"ps_block_size_lies_before_thumb",
                         jpegFile({app13({resource(1005, {1, 2}, "", 0xFFFFFFF0u), thumb})}), {}, false});
        cases.push_back({"ps_block_size_lies_after_thumb",
                         jpegFile({app13({thumb, resource(1005, {1, 2}, "", 0x7FFFFFFFu)})}), {}, true});
        cases.push_back({"ps_jpeg_size_lies",
                         jpegFile({app13({resource(1036, thumbResourceData(photoshopThumb(), 0xFFFFFFFFu))})}), {},
                         false});
        cases.push_back({"ps_jpeg_size_runs_over",
                         jpegFile({app13({resource(1036, thumbResourceData(photoshopThumb(),
                                                                           std::uint32_t(photoshopThumb().size()) + 0x100))})}),
                         {}, false});
        Bytes shortThumb = {'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0, 0, 0, 0, 40, 1, 2, 3};
        cases.push_back({"ps_thumb_header_cut", jpegFile({app13({shortThumb})}), {}, false});
        Bytes nameRunsOff = {'8', 'B', 'I', 'M', 0x04, 0x0C, 0xFF, 'a'};
        cases.push_back({"ps_name_runs_off", jpegFile({app13({nameRunsOff})}), {}, false});
        cases.push_back({"ps_no_zero_after_identifier", jpegFile({marker(0xED, {'P', 'h', 'o', 't', 'o', '8', 'B'})}),
                         {}, false});
        // A bad Photoshop thumbnail leaves the EXIF one to be chosen.
        cases.push_back({"ps_bad_exif_good",
                         jpegFile({app13({resource(1033, thumbResourceData(photoshopThumb(), 0x10000))}),
                                   app1Exif(cameraTiff(true, true))}),
                         {"Maker:ACME Optics ", "Model:Model 7 Pro ", "Date:2021:03:04 05:06:07 "}, true});
    }
    cases.push_back({"segment_length_zero", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xED, 0x00, 0x01}, {}, false});
    cases.push_back({"app1_header_only", jpegFile({marker(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'})}), {}, false});
    {
        Bytes tiny = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
        cases.push_back({"tiff_cut_inside_ifd", tiny, {}, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Inputs, ExifHostile, testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.what); });

// Every cut of a valid file, and byte changes all over it, end cleanly.
TEST(ExifHostileBytes, CutsAndFlips)
{
    const Bytes good = jpegFile({marker(0xFE, {'c'}),
                                 app13({resource(1005, {1, 2, 3}, "n"), resource(1033, thumbResourceData(photoshopThumb()))}),
                                 app1Exif(cameraTiff(false, true))});
    for (std::size_t n = 0; n <= good.size(); n += 3) {
        TEXIFParser parser;
        parser.CollectText = true;
        ASSERT_TRUE(parser.ParseStream(std::span(good).first(n)).ok());
        (void)parser.ExtractThumbnail(n % 2 == 0);
    }
    std::uint32_t seed = 12345;
    for (int round = 0; round < 400; ++round) {
        Bytes bad = good;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            bad[(seed >> 8) % bad.size()] = std::uint8_t(seed >> 24);
        }
        TEXIFParser parser;
        parser.CollectText = true;
        ASSERT_TRUE(parser.ParseStream(bad).ok());
        (void)parser.ExtractThumbnail(round % 2 == 0);
    }
}

// ---- files on disk ------------------------------------------------------------

class ExifFile : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("vantelo_exif_test_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string write(const std::string& name, const Bytes& bytes)
    {
        const auto path = m_dir / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    std::filesystem::path m_dir;
};

TEST_F(ExifFile, ReadsLikeTheMemoryPath)
{
    // Segments larger than the read buffer, and a picture part after SOS.
    Bytes padding(5000, 0x55);
    Bytes file = jpegFile({marker(0xFE, padding), app13({resource(1005, padding), resource(1033, thumbResourceData(photoshopThumb()))}),
                           app1Exif(cameraTiff(true, true))});
    file.insert(file.end(), 100000, 0xAB);
    const std::string path = write("camera.jpg", file);

    TEXIFParser fromFile;
    fromFile.FileName = path;
    fromFile.CollectText = true;
    ASSERT_TRUE(fromFile.OpenFile());
    ASSERT_TRUE(fromFile.ScanSegments().ok());
    const Result<Bitmap> thumb = fromFile.ExtractThumbnail(true);
    expectThumbnail(thumb, 5, 3, true);
    EXPECT_EQ(fromFile.Lines, kCameraLines);

    TEXIFParser fromMemory;
    ASSERT_TRUE(fromMemory.ParseStream(file).ok());
    ASSERT_EQ(fromFile.segments().size(), fromMemory.segments().size());
    for (std::size_t i = 0; i < fromFile.segments().size(); ++i) {
        EXPECT_EQ(fromFile.segments()[i].bytes, fromMemory.segments()[i].bytes) << i;
        EXPECT_EQ(fromFile.segments()[i].length, fromMemory.segments()[i].length) << i;
    }
}

TEST_F(ExifFile, TiffFileIsHeldWhole)
{
    Bytes tiff = cameraTiff(false, false);
    tiff.resize(tiff.size() + 70000, 0x11);  // pixel data after the metadata
    TEXIFParser parser;
    parser.FileName = write("camera.tif", tiff);
    ASSERT_TRUE(parser.OpenFile());
    // ExtractThumbnail scans by itself when nobody did.
    expectThumbnail(parser.ExtractThumbnail(false), 4, 2, true);
    EXPECT_TRUE(parser.tiffMode());
    ASSERT_EQ(parser.segments().size(), 1u);
    EXPECT_EQ(parser.segments()[0].bytes, tiff);
    EXPECT_EQ(parser.segments()[0].length, tiff.size());
}

TEST_F(ExifFile, MissingFileAndRescan)
{
    TEXIFParser parser;
    parser.FileName = (m_dir / "missing.jpg").string();
    EXPECT_FALSE(parser.OpenFile());
    EXPECT_TRUE(parser.ScanSegments().ok());
    EXPECT_TRUE(parser.segments().empty());
    EXPECT_FALSE(parser.ExtractThumbnail(false));

    // A parser reused for another file replaces its input.
    parser.FileName = write("a.jpg", cameraJpeg(true, true));
    ASSERT_TRUE(parser.OpenFile());
    expectThumbnail(parser.ExtractThumbnail(false), 4, 2, false);
    EXPECT_EQ(parser.segments().size(), 3u);
}

// Writes the fuzz seeds: VANTELO_EXIF_SEEDS=<dir> exif_reader_test
//   --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
TEST(ExifSeeds, DISABLED_WriteFuzzSeeds)
{
    const char* dir = std::getenv("VANTELO_EXIF_SEEDS");
    ASSERT_NE(dir, nullptr);
    auto save = [&](const char* name, const Bytes& b) {
        std::ofstream(std::filesystem::path(dir) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
    save("camera_ii.jpg", cameraJpeg(true, true));
    save("camera_mm_swap.jpg", cameraJpeg(false, false));
    save("photoshop_1033_and_exif.jpg",
         jpegFile({app13({resource(1005, {1, 2, 3}, "ab"), resource(1033, thumbResourceData(photoshopThumb()))}),
                   app1Exif(cameraTiff(true, true))}));
    save("photoshop_1036.jpg", jpegFile({app13({resource(1036, thumbResourceData(photoshopThumb()), "t")})}));
    Ifd ifd0{{textEntry(271, "M"), ifdEntry(330, 1), textEntry(270, "A twenty char string")}, 2};
    Ifd ifd1{{textEntry(36867, "2020:01:01 00:00:00")}};
    Ifd ifd2{{shortEntry(259, 6), thumbOffsetEntry(exifThumb()), thumbSizeEntry(exifThumb())}};
    save("subifd_mm.tif", buildTiff(false, {ifd0, ifd1, ifd2}));
    save("com_then_exif.jpg", jpegFile({marker(0xFE, {'h', 'i'}), app1Exif(cameraTiff(true, true))}));
}

}  // namespace
}  // namespace vantelo
