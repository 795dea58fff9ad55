// The photo report: one camera photo's EXIF read from every photo format
// without decoding, the value formats from blocks built here, and damaged
// blocks and files that give fewer lines, never a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exif_test_builders.h"
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/container_metadata.h"
#include "imagefiles/photo_metadata.h"
#include "imagefiles/photo_report.h"
#include "imagefiles/vanteloImaging.h"
#include "process_run.h"
#include "test_images.h"

using namespace vantelo;
using namespace vantelo::exiftest;

namespace {

using Lines = std::vector<std::string>;

const std::string kCameraPhoto = test::fixture("photo/camera.jpg");

// What tests/fixtures/photo/camera.jpg says, in the report's words.
const Lines kCameraReport = {"촬영 일시: 2024-05-06 07:08:09", "카메라: Testmaker Pocket 7", "노출 시간: 1/250 s",
                             "조리개: f/2.8", "ISO: 200", "GPS 위치: 37.50000° N, 127.00000° E"};

bool haveTool(const std::string& name)
{
    // The shell's exit status is the answer and the printed path is thrown away. The name goes
    // into the command unquoted, so it has to be a plain word.
    return test::runShell("command -v " + name + " > /dev/null").status == 0;
}

// ---- one photo, every format ----------------------------------------------

struct FormatRow {
    const char* name;
    // For the rows that share writeWithMetadata, this is the only thing that differs in what the
    // maker is given, so it alone selects the format written.
    const char* extension;
    // Writes the camera photo's metadata into a file of the format at path;
    // empty when it did, else why the row is skipped.
    std::string (*make)(const std::string& path);
    bool exiftoolReads = true;  ///< false where exiftool needs a Brotli module it may lack
};

// The program's own writer with the camera photo's metadata handed over, as
// --keep-metadata does.
std::string writeWithMetadata(const std::string& path)
{
    PhotoMetadata metadata = codecs::readJpegMetadata(test::readFile(kCameraPhoto));
    // An empty string means the block can be carried. Any other text is the reason it cannot, and
    // it is passed on so that the test fails with it.
    if (const std::string why = exifReadyToWrite(metadata.exif, 1); !why.empty())
        return "the camera block cannot be carried: " + why;
    metadata.orientation = 1;
    EncodeOptions options;
    // The options hold a pointer to the local metadata, so that object has to stay alive until
    // writeImageFile has returned.
    options.metadata = &metadata;
    options.avifQuality = 30;
    const Status written = writeImageFile(path, test::makeGradient(17, 5), 24, options);
    return written ? "" : "writer failed: " + written.error().message;
}

std::string copyFixture(const std::string& path)
{
    // The bytes are copied unchanged, so this row tests the reader alone, with no writer of ours
    // or anyone else's involved.
    test::writeFile(path, test::readFile(kCameraPhoto));
    return "";
}

// TIFF results carry no Exif directory, so exiftool puts the camera's tags
// into one the program wrote.
std::string tiffWithExiftool(const std::string& path)
{
    // The words "is needed" matter: ReportTheCameraPhoto searches the returned text for them and
    // skips the row, while any other text makes it fail. The makers for HEIC and the compressed
    // JXL box follow the same wording.
    if (!haveTool("exiftool"))
        return "exiftool is needed (scripts/install-deps.sh test)";
    // exiftool edits a file that already exists, so our writer has to produce the TIFF first. With
    // -overwrite_original it leaves no backup copy beside it.
    if (const std::string why = writeWithMetadata(path); !why.empty())
        return why;
    const auto run = test::runShell("exiftool -q -overwrite_original -tagsFromFile " + test::shellQuote(kCameraPhoto) +
                                    " -exif:all " + test::shellQuote(path));
    return run.status == 0 ? "" : "exiftool failed: " + run.output;
}

std::string heicWithHeifEnc(const std::string& path)
{
    if (!haveTool("heif-enc"))
        return "heif-enc is needed (scripts/install-deps.sh test)";
    // The JPEG is handed to heif-enc directly, so the Exif in the result was placed there by that
    // program and not by our writer.
    const auto run = test::runShell("heif-enc -q 50 -o " + test::shellQuote(path) + " " + test::shellQuote(kCameraPhoto));
    return run.status == 0 ? "" : "heif-enc failed: " + run.output;
}

// cjxl keeps a JPEG's Exif in a Brotli-compressed box.
std::string jxlWithCjxl(const std::string& path)
{
    if (!haveTool("cjxl"))
        return "cjxl is needed (scripts/install-deps.sh test)";
    const auto run = test::runShell("cjxl " + test::shellQuote(kCameraPhoto) + " " + test::shellQuote(path));
    return run.status == 0 ? "" : "cjxl failed: " + run.output;
}

class PhotoFormats : public testing::TestWithParam<FormatRow> {};

TEST_P(PhotoFormats, ReportTheCameraPhoto)
{
    const FormatRow& row = GetParam();
    test::TempDir dir;
    const std::string path = dir.file(std::string("camera") + row.extension);
    // The maker has to run before anything reads the path, because the temporary directory starts
    // without the file. Its text decides between a skip for a missing tool and a real failure.
    if (const std::string why = row.make(path); !why.empty()) {
        if (why.find("is needed") != std::string::npos)
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    const Result<PhotoMetadata> metadata = readPhotoMetadata(path);
    ASSERT_TRUE(metadata) << metadata.error().message;
    // A successful read with an empty block is also possible, as plain files show below, so this
    // is checked apart from the result itself.
    ASSERT_FALSE(metadata->exif.empty());
    EXPECT_EQ(photoReportLines(metadata->exif), kCameraReport);
    // exiftool reads the same values from the same file.
    if (row.exiftoolReads && haveTool("exiftool")) {
        // With -s3 exiftool prints bare values, one per line in the order asked for, which is why
        // the expected text has no tag names.
        const auto seen = test::runShell("exiftool -s3 -Model -ExposureTime -FNumber " + test::shellQuote(path));
        EXPECT_EQ(seen.output, "Pocket 7\n1/250\n2.8\n");
    }
    // Every cut of the file reads without a crash (ASan builds catch a stray read).
    const auto bytes = test::readFile(path);
    // The step grows with the size: lengths up to 16 are all tried, then 18 follows 16, and from
    // 160 the step is 11. Small cuts, where headers break, are covered densely while a large file
    // still needs few rounds.
    for (std::size_t size = 0; size < bytes.size(); size += 1 + size / 16) {
        const std::span<const std::uint8_t> cut(bytes.data(), size);
        // All five readers get the cut whatever its real format, so four of them see foreign data.
        // They return metadata directly and the results are ignored, since the point is only that
        // the calls come back.
        for (const PhotoMetadata& m : {codecs::readJpegMetadata(cut), codecs::readPngMetadata(cut),
                                       codecs::readWebpMetadata(cut), codecs::readHeifMetadata(cut),
                                       codecs::readJxlMetadata(cut)})
            (void)photoReportLines(m.exif);
        (void)photoReportLines(cut);
    }
}

// The last argument turns the row's name into the test's name. GoogleTest accepts only letters,
// digits and underscores there and wants names to be unique, so the two JXL rows differ by name
// although they share an extension.
INSTANTIATE_TEST_SUITE_P(Formats, PhotoFormats,
                         testing::Values(FormatRow{"jpeg", ".jpg", copyFixture}, FormatRow{"png", ".png", writeWithMetadata},
                                         FormatRow{"webp", ".webp", writeWithMetadata},
                                         FormatRow{"avif", ".avif", writeWithMetadata},
                                         FormatRow{"jxl", ".jxl", writeWithMetadata},
                                         FormatRow{"jxl_compressed_box", ".jxl", jxlWithCjxl, false},
                                         FormatRow{"tiff", ".tif", tiffWithExiftool},
                                         FormatRow{"heic", ".heic", heicWithHeifEnc}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhotoReport, FilesWithoutExifAndOtherKinds)
{
    test::TempDir dir;
    const std::string png = dir.file("plain.png");
    // No metadata is set in these options, so the PNG has no Exif block to find.
    ASSERT_TRUE(writeImageFile(png, test::makeGradient(9, 4), 24, {}));
    const std::string bmp = dir.file("plain.bmp");
    ASSERT_TRUE(writeImageFile(bmp, test::makeGradient(9, 4), 24, {}));
    for (const std::string& path : {png, bmp}) {
        const auto metadata = readPhotoMetadata(path);
        ASSERT_TRUE(metadata) << metadata.error().message;
        EXPECT_TRUE(metadata->exif.empty()) << path;
        // An empty block gives this one sentence, whereas a block that exists but holds nothing to
        // report gives no lines at all, as SectionHeadingOnlyWithLines checks.
        EXPECT_EQ(photoReportSection(metadata->exif), Lines{"EXIF 정보 없음"});
    }
    // A missing file is an error, unlike a readable file without Exif, which succeeds with an
    // empty block.
    EXPECT_FALSE(readPhotoMetadata(dir.file("gone.jpg")));
}

// ---- value formats --------------------------------------------------------

Bytes rationalBytes(bool little, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values)
{
    // Each value takes eight bytes, numerator first, and both halves follow the byte order given.
    // That order must be the one later passed to buildTiff, or the numbers would be read reversed.
    TiffWriter w(little);
    for (const auto& [numerator, denominator] : values) {
        w.u32(numerator);
        w.u32(denominator);
    }
    return w.bytes;
}

Entry rationalEntry(bool little, std::uint16_t tag, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values)
{
    // Type 5 is TIFF's RATIONAL and the count is in pairs, not bytes. Even one pair needs eight
    // bytes and cannot fit the entry's four-byte value field, so the values are stored as separate
    // data.
    return {tag, 5, std::uint32_t(values.size()), Entry::Kind::Data, 0, rationalBytes(little, values)};
}

// A single byte fits inside the entry and reads the same in both orders, so no order has to be
// passed.
Entry byteEntry(std::uint16_t tag, std::uint8_t value) { return {tag, 1, 1, Entry::Kind::Inline, 0, {value}}; }

// IFD0 with the Exif (1) and GPS (2) directories it points to.
Bytes photoBlock(bool little, std::vector<Entry> ifd0, std::vector<Entry> exif, std::vector<Entry> gps)
{
    // The numbers 1 and 2 are positions in the list given to buildTiff below, so the order of the
    // directories there and these two lines have to change together.
    ifd0.push_back(ifdEntry(0x8769, 1));
    ifd0.push_back(ifdEntry(0x8825, 2));
    return buildTiff(little, {Ifd(ifd0), Ifd(exif), Ifd(gps)});
}

struct ValueRow {
    const char* name;
    // The block is built anew for each byte order, so a function is stored here instead of
    // finished bytes. The lambdas in the table convert to this pointer only because they capture
    // nothing.
    Bytes (*block)(bool little);
    Lines lines;
};

class PhotoValues : public testing::TestWithParam<ValueRow> {};

TEST_P(PhotoValues, ReadInEitherByteOrder)
{
    for (const bool little : {true, false})
        EXPECT_EQ(photoReportLines(GetParam().block(little)), GetParam().lines) << (little ? "II" : "MM");
}

// In the row with 4/1000 the exposure is not stored as one over something, yet it has to read
// 1/250, since 1000 / 4 = 250.
INSTANTIATE_TEST_SUITE_P(
    Values, PhotoValues,
    testing::Values(
        ValueRow{"short_exposure_and_phone_lens",
                 [](bool l) {
                     // 28/10 gives f/2.8 and 42/10 gives 4.2 mm, with the 26 from tag 0xA405 added
                     // in brackets. The lowest bit of the flash value says whether it fired, and
                     // 0x19 has it set.
                     return photoBlock(l, {}, {rationalEntry(l, 0x829A, {{1, 250}}), rationalEntry(l, 0x829D, {{28, 10}}),
                                              shortEntry(0x8827, 100), rationalEntry(l, 0x920A, {{42, 10}}),
                                              shortEntry(0xA405, 26), shortEntry(0x9209, 0x19), shortEntry(0xA403, 0)},
                                       {});
                 },
                 {"노출 시간: 1/250 s", "조리개: f/2.8", "ISO: 100", "초점 거리: 4.2 mm (35mm 환산: 26 mm)",
                  "플래시: 터짐", "화이트 밸런스: 자동"}},
        ValueRow{"long_exposure_as_decimals",
                 [](bool l) {
                     // 5/2 is longer than a second and is shown as 2.5, and 11/1 appears without
                     // decimals. Flash value 0x10 has its lowest bit clear, so it did not fire.
                     // Without tag 0xA405 the focal length gets no bracket.
                     return photoBlock(l, {}, {rationalEntry(l, 0x829A, {{5, 2}}), rationalEntry(l, 0x829D, {{11, 1}}),
                                              rationalEntry(l, 0x920A, {{50, 1}}), shortEntry(0x9209, 0x10),
                                              shortEntry(0xA403, 1)},
                                       {});
                 },
                 {"노출 시간: 2.5 s", "조리개: f/11", "초점 거리: 50 mm", "플래시: 안 터짐",
                  "화이트 밸런스: 수동"}},
        ValueRow{"decimal_fraction_of_a_second",
                 [](bool l) { return photoBlock(l, {}, {rationalEntry(l, 0x829A, {{4, 1000}})}, {}); },
                 {"노출 시간: 1/250 s"}},
        ValueRow{"south_west_below_sea_level",
                 [](bool l) {
                     // Degrees, minutes and seconds are joined into decimal degrees: 33 + 51/60 +
                     // 35.9/3600 = 33.85997, and 70 + 30/60 = 70.5. The letters S and W are kept
                     // instead of a minus sign. The byte 1 in tag 5 marks the altitude of 125/10
                     // as below sea level.
                     return photoBlock(l, {}, {},
                                       {textEntry(1, "S"), rationalEntry(l, 2, {{33, 1}, {51, 1}, {359, 10}}),
                                        textEntry(3, "W"), rationalEntry(l, 4, {{70, 1}, {30, 1}, {0, 1}}),
                                        byteEntry(5, 1), rationalEntry(l, 6, {{125, 10}})});
                 },
                 {"GPS 위치: 33.85997° S, 70.50000° W", "고도: 12.5 m 해수면 아래"}},
        ValueRow{"above_sea_level",
                 [](bool l) {
                     // Here the minutes carry the fraction and the seconds are zero: 33.99/60 =
                     // 0.5665 gives 37.56650, and 58.68/60 = 0.978 gives 126.97800. The whole
                     // altitude 38/1 still shows one decimal.
                     return photoBlock(l, {}, {},
                                       {textEntry(1, "N"), rationalEntry(l, 2, {{37, 1}, {3399, 100}, {0, 1}}),
                                        textEntry(3, "E"), rationalEntry(l, 4, {{126, 1}, {5868, 100}, {0, 1}}),
                                        byteEntry(5, 0), rationalEntry(l, 6, {{38, 1}})});
                 },
                 {"GPS 위치: 37.56650° N, 126.97800° E", "고도: 38.0 m"}},
        ValueRow{"zero_denominators_are_left_out",
                 [](bool l) {
                     // One bad part is enough to drop the whole position: the latitude's minutes
                     // are 30/0, so the sound longitude is not shown either. The ISO value is no
                     // fraction and stays.
                     return photoBlock(l, {}, {rationalEntry(l, 0x829A, {{1, 0}}), rationalEntry(l, 0x829D, {{28, 0}}),
                                              shortEntry(0x8827, 400), rationalEntry(l, 0x920A, {{42, 0}})},
                                       {textEntry(1, "N"), rationalEntry(l, 2, {{37, 1}, {30, 0}, {0, 1}}),
                                        textEntry(3, "E"), rationalEntry(l, 4, {{127, 1}, {0, 1}, {0, 1}}),
                                        rationalEntry(l, 6, {{5, 0}})});
                 },
                 {"ISO: 400"}},
        ValueRow{"make_not_repeated_lens_model_first_date_time_fallback",
                 [](bool l) {
                     // The model already begins with the make, so "Canon" appears once, unlike
                     // "Testmaker Pocket 7", where both are joined. The lens model wins over the
                     // lens make and loses its trailing spaces. The only date is tag 0x0132 in
                     // IFD0, so it is the one used.
                     return photoBlock(l,
                                       {textEntry(0x010F, "Canon"), textEntry(0x0110, "Canon EOS R5"),
                                        textEntry(0x0132, "2020:01:02 03:04:05")},
                                       {textEntry(0xA433, "Sigma"), textEntry(0xA434, "24-70mm F2.8 DG  ")}, {});
                 },
                 {"촬영 일시: 2020-01-02 03:04:05", "카메라: Canon EOS R5", "렌즈: 24-70mm F2.8 DG"}},
        ValueRow{"latin1_text_lens_make_alone_blank_date",
                 [](bool l) {
                     // The byte 0xE9 at the end of the text is not valid UTF-8, so it is taken as
                     // Latin-1 and comes out as é. A date of blanks and colons gives no line, and
                     // the lens make is used when no lens model is there.
                     return photoBlock(l, {textEntry(0x010F, "Caf\xE9"), textEntry(0x0132, "    :  :     :  :  ")},
                                       {textEntry(0xA433, "Lensmaker")}, {});
                 },
                 {"카메라: Café", "렌즈: Lensmaker"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhotoReport, SectionHeadingOnlyWithLines)
{
    // This block is a valid structure with three directories but nothing to report, so even the
    // heading is left out.
    const Bytes empty = photoBlock(true, {}, {}, {});
    EXPECT_EQ(photoReportSection(empty), Lines{});
    const Bytes iso = photoBlock(true, {}, {shortEntry(0x8827, 800)}, {});
    EXPECT_EQ(photoReportSection(iso), (Lines{"[사진 정보]", "ISO: 800"}));
    // Labels and words go through the translation handed over.
    const auto upper = [](std::string_view korean) -> std::string {
        // The label arrives here alone, as "ISO" without the colon or the number; otherwise the
        // comparison would miss and "Iso: 800" could not come out. Words it does not know are
        // returned unchanged.
        return korean == "ISO" ? "Iso" : korean == "[사진 정보]" ? "[Photo]" : std::string(korean);
    };
    EXPECT_EQ(photoReportSection(iso, upper), (Lines{"[Photo]", "Iso: 800"}));
}

// ---- damaged blocks -------------------------------------------------------

struct DamagedRow {
    const char* name;
    // Byte order is not varied for damaged blocks, so these builders take no argument and fix the
    // order themselves.
    Bytes (*block)();
    Lines lines;
};

class DamagedBlocks : public testing::TestWithParam<DamagedRow> {};

// The lines are compared exactly, so a row also shows which sound entries must survive beside the
// damage.
TEST_P(DamagedBlocks, GiveFewerLines) { EXPECT_EQ(photoReportLines(GetParam().block()), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Damaged, DamagedBlocks,
    testing::Values(
        DamagedRow{"first_ifd_past_the_end",
                   [] { return buildTiff(true, {Ifd({textEntry(0x010F, "Maker")})}, 0xFFFFFF00u); }, {}},
        DamagedRow{"exif_ifd_past_the_end",
                   [] {
                       // The offset lies so close to the 32-bit limit that adding a directory's
                       // size in 32 bits would wrap round to a small number. Only the Exif
                       // directory is lost, and the make in IFD0 is still reported.
                       return buildTiff(true, {Ifd({textEntry(0x010F, "Maker"), longEntry(0x8769, 0xFFFFFFF0u)})});
                   },
                   {"카메라: Maker"}},
        DamagedRow{"directories_pointing_back_at_ifd0",
                   [] {
                       // Both pointers lead back to the directory that holds them. Reading has to
                       // end, and the ISO value in IFD0 must not be reported as if it came from an
                       // Exif directory.
                       return buildTiff(false, {Ifd({shortEntry(0x8827, 100), ifdEntry(0x8769, 0), ifdEntry(0x8825, 0)}, 0)});
                   },
                   {}},
        DamagedRow{"rational_count_overflows",
                   [] {
                       // The count is changed after the entry is built, so only eight bytes of
                       // data stand behind it. At eight bytes a value, 0xFFFFFFFF values need
                       // 0x7FFFFFFF8 bytes, which no longer fits 32 bits. The entry after it must
                       // still be read.
                       Entry huge = rationalEntry(true, 0x829A, {{1, 250}});
                       huge.count = 0xFFFFFFFFu;
                       return photoBlock(true, {}, {huge, shortEntry(0x8827, 100)}, {});
                   },
                   {"ISO: 100"}},
        DamagedRow{"text_count_past_the_end",
                   [] {
                       // The make is dropped whole, not shortened to the bytes that exist, and the
                       // model then stands alone in the camera line.
                       Entry make = textEntry(0x010F, "Maker");
                       make.count = 0x7FFFFFFFu;
                       return buildTiff(true, {Ifd({make, textEntry(0x0110, "Model X")})});
                   },
                   {"카메라: Model X"}},
        DamagedRow{"entry_count_past_the_end",
                   [] {
                       // The directory starts right after the eight-byte TIFF header, and its
                       // first two bytes are the entry count. The real entry still lies inside the
                       // block, so it is reported although the count is impossible.
                       Bytes b = buildTiff(true, {Ifd({textEntry(0x010F, "Maker")})});
                       b[8] = 0xFF;
                       b[9] = 0xFF;  // 65535 entries in a block of a few bytes
                       return b;
                   },
                   {"카메라: Maker"}},
        DamagedRow{"wrong_types",
                   [] {
                       // An entry whose type does not suit its tag is ignored, not converted: even
                       // the text "100" does not become an ISO value.
                       return photoBlock(true, {longEntry(0x010F, 7)}, {textEntry(0x829A, "1/250"), textEntry(0x8827, "100")},
                                         {});
                   },
                   {}},
        DamagedRow{"not_a_tiff_structure", [] { return Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}; }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhotoReport, EveryCutOfTheCameraBlock)
{
    const Bytes exif = codecs::readJpegMetadata(test::readFile(kCameraPhoto)).exif;
    // The whole block must give the full report first, or the limit of six lines below would prove
    // little.
    ASSERT_EQ(photoReportLines(exif), kCameraReport);
    // The block is small enough to try each length in steps of one, from empty to one byte short,
    // unlike the growing steps used for whole files.
    for (std::size_t size = 0; size < exif.size(); ++size)
        EXPECT_LE(photoReportLines(std::span(exif).first(size)).size(), kCameraReport.size());
}

}  // namespace
