// Tests for the metadata parser: segment scan, thumbnails and their choice, the
// text report and which IFDs are walked. Files are built byte by byte.
#include "exif_test_builders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vantelo {
namespace {

using namespace exiftest;

// ---- segment scan ----------------------------------------------------------

TEST(ExifScan, RecordsHoldWholeSegmentsUpToSos)
{
    // Each record is compared with the exact bytes that went into the file, so this pins that a
    // record starts at its 0xFF and covers marker, length field and payload. COM stands before
    // APP1 to show that records keep file order.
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
    // The stored length counts its own two bytes and the payload but not the marker: 2 + 2 for
    // "hi" gives 4, while the record holds 6 bytes. SOI has no length field and reports 2, the
    // size of the marker itself.
    EXPECT_EQ(segs[1].length, 4u);
    EXPECT_EQ(segs[2].bytes, app1);
    EXPECT_EQ(segs[2].length, app1.size() - 2);
    // jpegFile writes a length field and picture bytes after SOS, yet the record is the bare
    // marker with length 2. The tail also contains an FF E1 and an FF D9, which would show up as
    // extra records if the scan went on.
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
    // An end marker directly after SOI, then a comment segment. The scan has to step over FF D9 as
    // a marker without a length field, otherwise the comment's first bytes would be read as that
    // length.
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
    // 40 bytes leave SOI (2), marker and length (4), the Exif header (6) and 28 bytes of TIFF: its
    // 8-byte header, the entry count, one full entry and half of the second. The cut therefore
    // falls inside IFD0.
    const Bytes cut(full.begin(), full.begin() + 40);
    TEXIFParser parser;
    ASSERT_TRUE(parser.ParseStream(cut).ok());
    ASSERT_EQ(parser.segments().size(), 2u);
    const ExifSegment& app1 = parser.segments()[1];
    EXPECT_EQ(app1.bytes, Bytes(cut.begin() + 2, cut.end()));
    // File bytes 4 and 5 are the big-endian length behind SOI and the APP1 marker. After a cut
    // this value is larger than the record, so code that reads a segment must take its bounds from
    // bytes.size(), not from length.
    EXPECT_EQ(app1.length, std::size_t(full[4] << 8 | full[5]));  // the length field as stored
    EXPECT_FALSE(parser.ExtractThumbnail(false));
}

TEST(ExifScan, CutInsideTheLengthField)
{
    // Just the high byte of the length is there. The segment is still recorded with its three
    // bytes, and looking for a thumbnail in it has to end in a failed result instead of a read
    // past the end.
    const Bytes file = {0xFF, 0xD8, 0xFF, 0xE1, 0x01};
    TEXIFParser parser;
    ASSERT_TRUE(parser.ParseStream(file).ok());
    ASSERT_EQ(parser.segments().size(), 2u);
    EXPECT_EQ(parser.segments()[1].bytes, (Bytes{0xFF, 0xE1, 0x01}));
    EXPECT_FALSE(parser.ExtractThumbnail(true));
}

// Inputs that are not JPEG marker streams give nothing, without an error.
struct NotMetadata {
    // Becomes the test's name suffix through the lambda below, so it has to stay unique within the
    // list.
    const char* what;
    Bytes file;
};
class ExifNotMetadata : public testing::TestWithParam<NotMetadata> {};

TEST_P(ExifNotMetadata, NoSegmentsNoLinesNoThumbnail)
{
    TEXIFParser parser;
    // Switched on so that an empty Lines at the end says something about the input; with the
    // switch off there would be no lines for a valid file either.
    parser.CollectText = true;
    ASSERT_TRUE(parser.ParseStream(GetParam().file).ok());
    EXPECT_TRUE(parser.segments().empty());
    EXPECT_FALSE(parser.tiffMode());
    EXPECT_FALSE(parser.ExtractThumbnail(true));
    EXPECT_TRUE(parser.Lines.empty());
}

// The short inputs stop in the middle of a signature: one letter of a byte order mark, or half of
// a JPEG marker. "IM" mixes the two valid marks "II" and "MM" and is followed by a correct
// little-endian 42, so both letters have to be checked.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ExifNotMetadata,
    testing::Values(NotMetadata{"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
                    NotMetadata{"empty", {}}, NotMetadata{"one I", {'I'}}, NotMetadata{"lone FF", {0xFF}},
                    NotMetadata{"IM", {'I', 'M', 0x2A, 0}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, hence "one
        // I" is turned into "one_I".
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

    // Index 1 is the APP1 record, since SOI takes index 0. Its thumbnail slot is filled by
    // ExtractThumbnail; after ParseStream alone it is still empty.
    const ExifSegment& app1 = parser.segments()[1];
    ASSERT_TRUE(app1.exifThumbnail);
    EXPECT_FALSE(app1.photoshopThumbnail);
    // The position counts from the start of the record, not of the TIFF structure. Here the JPEG
    // lies at TIFF offset 136 (8 header, 2 x 42 for the IFDs, 44 of text), and 10 bytes of marker,
    // length and Exif header come before that, which makes 146.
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
    // The second call walks the same IFDs again. If it appended to Lines without clearing them
    // first, there would be six lines instead of three.
    ASSERT_TRUE(parser.ExtractThumbnail(false));
    EXPECT_EQ(parser.Lines, kCameraLines);
}

TEST(ExifThumbnail, NoLinesWithoutCollectText)
{
    const Parsed p = parse(cameraJpeg(true, true), false, false);
    EXPECT_TRUE(p.thumb);
    EXPECT_TRUE(p.lines.empty());
}

// One combination of byte order and compression tag, with the expected colour order. Red and blue
// change places when the file is big-endian and no compression 6 was seen; a missing tag and the
// value 1 count the same.
struct ByteOrderCase {
    bool little;
    std::optional<std::uint16_t> compression;  // in IFD1
    bool swapped;
};
class ExifByteOrder : public testing::TestWithParam<ByteOrderCase> {};

TEST_P(ExifByteOrder, ExchangeOnlyForBigEndianWithoutJpegCompression)
{
    const ByteOrderCase c = GetParam();
    // The texts repeat those of cameraTiff so that kCameraLines fits. The structure is built here
    // because cameraTiff can write compression 6 or none, but not another value. The trailing 1
    // chains IFD0 to IFD1.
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
    // No compression entry here: on its own, a big-endian IFD like this would give exchanged
    // colours, so the unexchanged result can come only from the 6 in IFD0.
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
    // The same two segments in reverse order give the other picture, which shows that position in
    // the file decides and not the size or content of the thumbnail.
    expectThumbnail(parse(jpegFile({second, first})).thumb, 5, 3, false);
}

TEST(ExifThumbnail, SizeZeroOrNoPositionGivesNone)
{
    // The offset points at a complete JPEG, so the zero size alone has to rule the thumbnail out.
    // The second half of the test is the mirror case, a good size without an offset.
    Ifd noSize{{thumbOffsetEntry(exifThumb()), longEntry(514, 0)}};
    EXPECT_FALSE(parse(jpegFile({app1Exif(buildTiff(true, {noSize}))})).thumb);
    Ifd noPosition{{thumbSizeEntry(exifThumb())}};
    EXPECT_FALSE(parse(jpegFile({app1Exif(buildTiff(true, {noPosition}))})).thumb);
}

TEST(ExifThumbnail, TiffFileWithMake)
{
    // Tag 256 is a number that has no line in the report, so it must leave no trace next to the
    // maker.
    const Bytes tiff = buildTiff(true, {Ifd{{textEntry(271, "ACME Optics"), longEntry(256, 17)}}});
    TEXIFParser parser;
    parser.CollectText = true;
    ASSERT_TRUE(parser.ParseStream(tiff).ok());
    EXPECT_TRUE(parser.tiffMode());
    ASSERT_EQ(parser.segments().size(), 1u);
    EXPECT_EQ(parser.segments()[0].bytes, tiff);
    // For a TIFF file the single record is the whole file and length is its full size; there is no
    // marker to subtract as there is for a JPEG segment.
    EXPECT_EQ(parser.segments()[0].length, tiff.size());
    // A failed extraction does not suppress the report: the maker line is expected although the
    // file has no thumbnail.
    EXPECT_FALSE(parser.ExtractThumbnail(true));
    EXPECT_EQ(parser.Lines, (std::vector<std::string>{"Maker:ACME Optics "}));
}

TEST(ExifThumbnail, OtherApp1KindsAreIgnored)
{
    // An XMP segment with a TIFF structure after a different header.
    const Bytes tiff = cameraTiff(true, true);
    // The TIFF structure is one that yields a thumbnail and three lines behind an Exif header.
    // With only the header changed, the empty result shows that the header is what selects the
    // segment, not the APP1 marker.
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
    // The data opens with a valid SOI, so looking at the first bytes would accept it. The frame
    // header after it claims length 1, which is impossible because the length counts its own two
    // bytes, so decoding has to fail.
    const Bytes junk = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x01, 9, 9, 9, 9, 9, 9};
    Ifd ifd0{{thumbOffsetEntry(junk), thumbSizeEntry(junk)}};
    const Parsed p = parse(jpegFile({app1Exif(buildTiff(true, {ifd0}))}));
    // Must be an ASSERT, because the next line reads the error, which a successful result does not
    // have.
    ASSERT_FALSE(p.thumb);
    EXPECT_FALSE(p.thumb.error().message.empty());
}

// ---- Photoshop thumbnails and the choice ------------------------------------

struct ChoiceCase {
    // One file layout, one preference and the picture expected from them. The differing sizes tell
    // which source was used, and swapped tells whether the colours were exchanged on the way.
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
    // Resource 1005 comes first to make the parser step over a foreign block. Its 3 data bytes are
    // padded to 4, so the block takes 4 + 2 + 2 + 4 + 4 = 16 bytes; ignoring the padding would
    // miss the next "8BIM" by one byte.
    if (c.resourceId)
        segments.push_back(app13({resource(1005, {1, 2, 3}), resource(*c.resourceId, thumbResourceData(photoshopThumb()))}));
    // The Photoshop segment always precedes the EXIF one here. Both r1033_exif cases thus use the
    // same file, and the preference flag alone accounts for their different results.
    if (c.withExif)
        segments.push_back(app1Exif(cameraTiff(true, true)));
    const Parsed p = parse(jpegFile(segments), c.photoshopFirst);
    expectThumbnail(p.thumb, c.width, c.height, c.swapped);
}

// Resource 1033 gives exchanged colours and 1036 does not, whichever preference is set. The "only"
// cases check that the other source is used when the preferred one is absent.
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
    // Length byte plus name is padded to an even size: "" takes 2 bytes, "a" 2, "ab" 4, "abc" 4
    // and "thumb" 6. A wrong step in the first resource already misplaces the second, where the
    // thumbnail is.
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
    // The position skips the 28-byte thumbnail header as well: 4 bytes of marker and length, 14 of
    // identifier, 12 of resource header and 28 make 58, counted from the start of the record.
    EXPECT_TRUE(std::equal(photoshopThumb().begin(), photoshopThumb().end(),
                           seg.bytes.begin() + std::ptrdiff_t(seg.photoshopThumbnail->position)));
}

TEST(ExifPhotoshop, WithoutBlocksNothing)
{
    // An APP13 segment with a shortened identifier and no "8BIM" block behind it.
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
    // "v1" and its zero byte are 3 bytes, so the value sits inside the entry itself and no offset
    // is involved.
    const Bytes tiff = buildTiff(true, {Ifd{{textEntry(GetParam().tag, "v1")}}});
    EXPECT_EQ(parse(jpegFile({app1Exif(tiff)})).lines, (std::vector<std::string>{GetParam().line}));
}

// The spaces are part of the expected text and differ between tags: some lines end in a space,
// some have one before the colon, and others have neither. The comparison is exact, so a label
// cannot be tidied without changing its case here.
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
    // The unknown tags stand on both sides of 271, with inline and out-of-line values, so they
    // have to be skipped without ending the walk. 268 and 33423 are close to the reported 269 and
    // 33432.
    const Bytes tiff = buildTiff(true, {Ifd{{textEntry(268, "xx"), textEntry(271, "M"), textEntry(33423, "yyyyyyy"),
                                             textEntry(65535, "zz")}}});
    EXPECT_EQ(parse(tiff).lines, (std::vector<std::string>{"Maker:M "}));
}

TEST(ExifReport, InlineAndOffsetValues)
{
    const std::string twenty = "A twenty char string";
    ASSERT_EQ(twenty.size(), 20u);
    Entry inlineNoZero = {305, 2, 3, Entry::Kind::Inline, 0, {'x', 'y', 'z', 'W'}};  // count 3: 'W' is not text
    // A count of zero still produces the label, with nothing after it; the four filler bytes must
    // not appear.
    Entry countZero = {315, 2, 0, Entry::Kind::Inline, 0, {'q', 'q', 'q', 'q'}};
    // The count covers 9 bytes, but the text ends at the first zero, leaving "host".
    Entry textWithZeroInside = {316, 2, 9, Entry::Kind::Data, 0, {'h', 'o', 's', 't', 0, 'j', 'u', 'n', 'k'}};
    for (bool little : {true, false}) {
        // Tag 270 appears twice and gives two lines, so repeats are not merged. "abc" with its
        // zero just fits the 4 inline bytes, while the longer text needs an offset. Inline text is
        // stored in reading order under both byte orders, so it must not be swapped like a number.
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
    // Passed as a bare TIFF file because a JPEG segment's 16-bit length cannot describe 1.5 MiB.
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
    // IFD0 has no next index, so this IFD can be reached through the pointer entry alone. Its own
    // link to index 2 then shows whether the chain behind a pointed-to IFD is followed too.
    Ifd ifd1{{textEntry(36867, "2020:01:01 00:00:00"), thumbOffsetEntry(exifThumb()), thumbSizeEntry(exifThumb())}, 2};
    Ifd ifd2{{textEntry(33432, "(c) V")}};
    const Parsed p = parse(jpegFile({app1Exif(buildTiff(true, {ifd0, ifd1, ifd2}))}));
    if (GetParam().followed) {
        // The order is that of a depth-first walk: the pointed-to IFD and its chain are reported
        // where the pointer entry stands, before IFD0 continues with the model.
        EXPECT_EQ(p.lines, (std::vector<std::string>{"Maker:M ", "Original Date:2020:01:01 00:00:00",
                                                     "Copyright:(c) V", "Model:N "}));
        expectThumbnail(p.thumb, 4, 2, false);
    } else {
        // A pointer that is not followed is passed over like any other unreported entry, and the
        // model after it still gets its line.
        EXPECT_EQ(p.lines, (std::vector<std::string>{"Maker:M ", "Model:N "}));
        EXPECT_FALSE(p.thumb);
    }
}

INSTANTIATE_TEST_SUITE_P(Tags, ExifIfdPointer,
                         testing::Values(PointerCase{17, true}, PointerCase{330, true}, PointerCase{400, true},
                                         PointerCase{40965, true}, PointerCase{34665, false},
                                         PointerCase{34853, false}));

}  // namespace
}  // namespace vantelo
