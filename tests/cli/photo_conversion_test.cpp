// vantelo-convert with photos: metadata carried on request (checked with
// exiftool), modification times kept, lossless JPEG turns (checked against
// jpegtran), and nothing of it without the options.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "imagefiles/codec.h"
#include "imagefiles/photo_metadata.h"
#include "imagefiles/vanteloImaging.h"
#include "process_run.h"
#include "test_images.h"

namespace vantelo {
namespace {

using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

const char kProfile[] = "/usr/share/color/icc/ghostscript/a98.icc";

using test::ProcessRun;
using test::shellQuote;

ProcessRun shell(const std::string& command)
{
    return test::runShell(command);
}

// Each argument is quoted on its own, so spaces or brackets in a path survive the shell. The
// language is fixed to Korean, which is why most log checks below search for Korean sentences; a
// test can still add its own --lang after it.
ProcessRun convert(const std::vector<std::string>& args)
{
    std::string command = shellQuote(VANTELO_CONVERT) + " --lang ko";
    for (const auto& a : args)
        command += " " + shellQuote(a);
    return shell(command);
}

// Rests on the exit status of "command -v", which is 0 only when the shell can find the name. The
// name goes in unquoted, so pass a plain word.
bool haveTool(const char* name)
{
    return shell(std::string("command -v ") + name).status == 0;
}

// One tag's value as exiftool prints it (-s3), empty when the file lacks it.
std::string tag(const std::string& file, const std::string& name)
{
    // With -n exiftool prints plain numbers instead of readable text, and the expectations depend
    // on it: Orientation reads "6" and not a phrase, ExposureTime "0.004" and not "1/250",
    // ImageSize "16 37" with a space and not "16x37".
    ProcessRun run = shell("exiftool -s3 -n " + shellQuote("-" + name) + " " + shellQuote(file));
    // exiftool ends a value with a line break; without this loop no comparison with a plain
    // literal would match.
    while (!run.output.empty() && (run.output.back() == '\n' || run.output.back() == '\r'))
        run.output.pop_back();
    return run.output;
}

// The binary value of a tag (-b), such as the whole ICC profile.
std::string binaryTag(const std::string& file, const std::string& name)
{
    // The output is not trimmed as in tag(): a binary value may itself end in a byte equal to a
    // line break, and cutting it would spoil a byte for byte comparison.
    return shell("exiftool -b " + shellQuote("-" + name) + " " + shellQuote(file)).output;
}

// Gives the bytes as a std::string so that they compare directly with the output of a process. The
// range constructor keeps zero bytes, where one from a C string would stop at the first.
std::string fileText(const std::string& path)
{
    const Bytes bytes = test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A JPEG file without its APPn and COM segments: the tables, frame and scans.
Bytes withoutMarkers(const Bytes& jpeg)
{
    // The first two bytes are the start-of-image marker, which has no length field and so cannot
    // go through the loop. The minimum keeps the range valid for a file shorter than that.
    Bytes out(jpeg.begin(), jpeg.begin() + std::min<std::size_t>(2, jpeg.size()));
    std::size_t i = 2;
    // Four bytes are needed for a marker and its length, hence the bound. The walk also ends at
    // the first byte that is not 0xFF, and whatever follows is copied unchanged after the loop.
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const unsigned marker = jpeg[i + 1];
        // The length is big-endian and counts its own two bytes but not the marker's two. For FF
        // E0 00 10 it is 16, so the segment covers 18 bytes and the next one starts at i + 18.
        const std::size_t length = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        const bool drop = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
        // After the start of scan comes compressed data without a length, so segments can no
        // longer be stepped over. Everything from this marker on is kept by the final insert.
        if (marker == 0xDA)
            break;
        if (!drop)
            out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(i), jpeg.begin() + std::ptrdiff_t(i + 2 + length));
        i += 2 + length;
    }
    // A last segment whose stated length runs past the end leaves i beyond the file; the minimum
    // then makes this range empty instead of invalid.
    out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(std::min(i, jpeg.size())), jpeg.end());
    return out;
}

// The chunk names of a PNG file, in order.
std::string pngChunks(const Bytes& png)
{
    std::string names;
    // Starts behind the 8-byte PNG signature. A chunk is a 4-byte length, a 4-byte name, the data
    // and a 4-byte checksum, so the step is 12 + length: IHDR with 13 data bytes at 8 leads to the
    // next chunk at 33.
    for (std::size_t i = 8; i + 8 <= png.size();) {
        const std::size_t length = std::size_t(png[i]) << 24 | std::size_t(png[i + 1]) << 16 |
                                   std::size_t(png[i + 2]) << 8 | png[i + 3];
        names += std::string(png.begin() + std::ptrdiff_t(i + 4), png.begin() + std::ptrdiff_t(i + 8)) + " ";
        i += 12 + length;
    }
    return names;
}

// Base of the parameterized fixtures too, so its tool check covers them as well. A skip in SetUp
// keeps gtest from running the test body, and the test is reported as skipped, not failed.
class PhotoConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("exiftool") || !haveTool("jpegtran"))
            GTEST_SKIP() << "exiftool and jpegtran are needed (scripts/install-deps.sh test)";
    }
    // gtest builds a new fixture object for every test, so each test gets its own TempDir object
    // for its results.
    TempDir out;
};

// ---- metadata -------------------------------------------------------------

struct Carried {
    // Used three ways: as the -f argument, as the extension of the expected result and as the
    // suffix of the test's name. The last allows only letters, digits and underscores.
    const char* format;
    bool exif;  ///< the format carries EXIF
};

class KeepMetadata : public PhotoConversion, public ::testing::WithParamInterface<Carried> {};

// Runs once per format. Profile, XMP title and orientation are checked for all of them, the EXIF
// tags and the comparison of warnings only where the parameter says so.
TEST_P(KeepMetadata, CarriesExifXmpAndProfileWithoutThumbnail)
{
    const Carried c = GetParam();
    const std::string source = test::fixture("photo/camera.jpg");
    const ProcessRun run = convert({"--keep-metadata", "-f", c.format, "-o", out.path(), source});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string result = out.file(std::string("camera.") + c.format);
    EXPECT_EQ(binaryTag(result, "ICC_Profile"), fileText(kProfile)) << "the profile, byte for byte";
    EXPECT_EQ(tag(result, "XMP-dc:Title"), "Harbour at dusk");
    if (c.exif) {
        EXPECT_EQ(tag(result, "Make"), "Testmaker");
        EXPECT_EQ(tag(result, "Model"), "Pocket 7");
        EXPECT_EQ(tag(result, "Artist"), "A. Photographer");
        EXPECT_EQ(tag(result, "ExposureTime"), "0.004");
        EXPECT_EQ(tag(result, "DateTimeOriginal"), "2024:05:06 07:08:09");
        EXPECT_EQ(tag(result, "GPSLatitude"), tag(source, "GPSLatitude"));
        EXPECT_EQ(tag(result, "ThumbnailImage"), "") << "the EXIF thumbnail is dropped";
        EXPECT_EQ(tag(result, "ThumbnailOffset"), "");
        // exiftool finds nothing wrong that it did not find in the source.
        const auto warnings = [](const std::string& file) {
            const std::string all = shell("exiftool -validate -warning -a -s3 " + shellQuote(file)).output;
            // Without a line break find gives npos, and npos + 1 wraps to 0, so the whole text is
            // kept.
            return all.substr(all.find('\n') + 1);  // without the count line
        };
        const std::string before = warnings(source), after = warnings(result);
        // Takes the result's warnings line by line and looks for each in the source's. The minimum
        // ends the last line when it has no line break: "A\nB" gives "A" at 0 to 1, "B" at 2 to 3,
        // and then at is 4 and the loop stops. An empty line matches anything.
        for (std::size_t at = 0, end; at < after.size(); at = end + 1) {
            end = std::min(after.find('\n', at), after.size());
            EXPECT_NE(before.find(after.substr(at, end - at)), std::string::npos) << after;
        }
    }
    // The pixels were not turned: the result keeps its source's orientation
    // (a TIFF in its own tag).
    EXPECT_EQ(tag(result, "Orientation"), "6");
    // The source is never changed.
    EXPECT_EQ(tag(source, "ThumbnailLength"), "683");
}

// The last argument names each run after its format, so a failure shows "jpg" or "tif" instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Formats, KeepMetadata,
                         ::testing::Values(Carried{"jpg", true}, Carried{"png", true}, Carried{"tif", false}),
                         [](const auto& info) { return std::string(info.param.format); });

// The writers' side alone: metadata handed over as the job hands it, with the
// orientation the picture's pixels have.
TEST_F(PhotoConversion, WritersCarryWhatTheJobHandsOver)
{
    const std::string source = test::fixture("photo/camera.jpg");
    PhotoMetadata metadata;
    const std::string exifFile = out.file("exif.bin");
    // Takes the raw EXIF block out of the fixture through a file, so the writers get real camera
    // data without the converter being involved.
    ASSERT_EQ(shell("exiftool -b -Exif " + shellQuote(source) + " > " + shellQuote(exifFile)).status, 0);
    const Bytes exif = test::readFile(exifFile);
    // A bare TIFF header, with which an EXIF block begins, already takes 8 bytes; the block must
    // hold more than that to be of use here.
    ASSERT_GT(exif.size(), 8u);
    metadata.exif = exif;
    // An empty return means that the block was accepted. The source is tagged 6, but the picture
    // written below is a different, upright one, so 1 is given both here and in
    // metadata.orientation, and all three files must read back as 1.
    ASSERT_EQ(exifReadyToWrite(metadata.exif, 1), "");
    metadata.orientation = 1;
    metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    const Bytes profile = test::readFile(kProfile);
    metadata.icc = profile;
    EncodeOptions options;
    options.jpegQuality = 90;
    // Only the address is stored, so metadata has to stay alive and unchanged until the last write
    // in the loop.
    options.metadata = &metadata;
    for (const char* name : {"a.jpg", "a.png", "a.tif"}) {
        const std::string file = out.file(name);
        ASSERT_TRUE(writeImageFile(file, test::makePositional(9, 7), 24, options)) << name;
        EXPECT_EQ(tag(file, "Orientation"), "1") << name;
        EXPECT_EQ(binaryTag(file, "ICC_Profile"), fileText(kProfile)) << name;
    }
    EXPECT_EQ(tag(out.file("a.jpg"), "Make"), "Testmaker");
    EXPECT_EQ(tag(out.file("a.png"), "Make"), "Testmaker");
    // Everything before the image data, each chunk once.
    EXPECT_EQ(pngChunks(test::readFile(out.file("a.png"))), "IHDR iCCP eXIf iTXt IDAT IEND ");
}

// Profiles of another colour space, or damaged ones, are left out with a log
// line and never stop the run: libjxl ends the whole process on a CMYK one.
TEST_F(PhotoConversion, ProfilesThatDoNotFitAreLeftOutAndTheRunGoesOn)
{
    TempDir in;
    // One ordinary picture goes before the two awkward ones and one after them; good2 among the
    // results shows that the run got past both.
    ASSERT_TRUE(writeImageFile(in.file("good1.png"), test::makePositional(8, 6), 24, {}));
    ASSERT_TRUE(writeImageFile(in.file("good2.png"), test::makePositional(8, 6), 24, {}));
    test::LibjpegPicture cmyk{16, 12, 4, test::uniformSamples(16, 12, {20, 200, 40, 10})};
    cmyk.icc = test::readFile("/usr/share/color/icc/ghostscript/ps_cmyk.icc");
    // With an empty profile there would be nothing to refuse, so stop here rather than at a
    // puzzling log check further down.
    ASSERT_FALSE(cmyk.icc.empty());
    test::writeFile(in.file("cmyk.jpg"), test::libjpegFile(cmyk));
    // Lab has three channels, just like this picture, so counting channels is not enough to notice
    // that the profile does not fit.
    test::LibjpegPicture lab{16, 12, 3, test::uniformSamples(16, 12, {200, 40, 10})};
    lab.icc = test::readFile("/usr/share/color/icc/ghostscript/lab.icc");
    test::writeFile(in.file("lab.jpg"), test::libjpegFile(lab));
    for (const char* format : {"jxl", "jpg", "webp"}) {
        SCOPED_TRACE(format);
        TempDir results;
        // This --lang comes after the one convert() puts first and has to win, as the checks below
        // look for English sentences.
        const ProcessRun run = convert({"--keep-metadata", "--lang", "en", "-f", format, "-o", results.path(),
                                        in.file("good1.png"), in.file("cmyk.jpg"), in.file("lab.jpg"),
                                        in.file("good2.png")});
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string ext = std::string(".") + format;
        // The names are expected in alphabetical order, not in the order in which the files were
        // given.
        EXPECT_EQ(test::listFolder(results.path()),
                  (std::vector<std::string>{"cmyk" + ext, "good1" + ext, "good2" + ext, "lab" + ext}));
        // The text searched for spans a line break, so it also fixes the layout: the heading, then
        // directly the line for cmyk.jpg with its reason.
        EXPECT_NE(run.output.find("The colour profile is not carried over.\ncmyk.jpg: a CMYK profile"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("lab.jpg: the colour profile is unreadable or for another colour space"),
                  std::string::npos)
            << run.output;
        for (const char* name : {"cmyk", "lab"}) {
            auto back = readImageFile(results.file(name + ext));
            ASSERT_TRUE(back) << back.error().message;
            EXPECT_TRUE(back->metadata.icc.empty());
        }
    }
}

// A profile that does not fit the result (an RGB profile on a grey PNG) is
// left out; the save and the rest of the metadata go on.
TEST_F(PhotoConversion, AProfileThePngRefusesIsLeftOut)
{
    const ProcessRun run = convert({"--keep-metadata", "-f", "png", "-o", out.path(), test::fixture("photo/grey.jpg")});
    ASSERT_EQ(run.status, 0) << run.output;
    // Colour type 0 is PNG's greyscale. Were the result written as RGB, the profile would fit and
    // the next check would lose its point.
    EXPECT_EQ(tag(out.file("grey.png"), "ColorType"), "0") << "grey";
    EXPECT_EQ(tag(out.file("grey.png"), "ICC_Profile"), "");
    EXPECT_EQ(tag(out.file("grey.png"), "Make"), "X");
}

// --keep-metadata is not given, so the line in the settings file is the only thing that asks for
// the metadata.
TEST_F(PhotoConversion, TheSettingKeepsMetadataToo)
{
    const std::string ini = out.file("v.ini");
    test::writeFile(ini, std::string("[CONFIG]\nKEEPMETADATA=1\n"));
    const ProcessRun run = convert({"--settings", ini, "-f", "jpg", "-o", out.file("r"), test::fixture("photo/camera.jpg")});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(tag(out.file("r/camera.jpg"), "Make"), "Testmaker");
}

TEST_F(PhotoConversion, AMalformedExifBlockIsLeftOutAndSaidSo)
{
    const ProcessRun run = convert({"--keep-metadata", "-f", "jpg", "-o", out.path(), test::fixture("photo/broken-exif.jpg")});
    ASSERT_EQ(run.status, 0) << run.output;
    // The Korean sentence says that the EXIF information is not carried over.
    EXPECT_NE(run.output.find("EXIF 정보를 옮기지 않습니다."), std::string::npos) << run.output;
    const std::string result = out.file("broken-exif.jpg");
    EXPECT_EQ(tag(result, "Make"), "");
    EXPECT_EQ(binaryTag(result, "ICC_Profile"), fileText(kProfile)) << "the rest is carried";
    EXPECT_EQ(tag(result, "XMP-dc:Title"), "Harbour at dusk");
}

// Without the options a result is what the encoder writes from the pixels
// alone, byte for byte, however much metadata the source holds.
TEST_F(PhotoConversion, WithoutTheOptionsNothingIsCarried)
{
    for (const char* source : {"photo/camera.jpg", "photo/camera.png"}) {
        for (const char* format : {"jpg", "png", "tif"}) {
            TempDir folder;
            // camera.jpg is tagged 6, so an automatic turn would change the pixels, and the result
            // could not equal a file encoded from the bitmap as it was read.
            const ProcessRun run =
                convert({"--no-auto-orient", "-f", format, "-o", folder.path(), test::fixture(source)});
            ASSERT_EQ(run.status, 0) << run.output;
            const auto decoded = readImageFile(test::fixture(source));
            ASSERT_TRUE(decoded);
            const std::string expected = folder.file(std::string("expected.") + format);
            EncodeOptions options;
            // Equality to the byte needs the same encoder settings on both sides. These two have
            // to match what the converter uses when no option is given; if its defaults change,
            // change them here as well.
            options.tiffCompression = 1;
            options.pngLevel = 5;
            ASSERT_TRUE(writeImageFile(expected, decoded->bitmap, decoded->bitDepth, options));
            // Drops the six characters of "photo/". "photo/camera.png" becomes "camera.png", then
            // "camera" plus the new extension, such as "camera.tif".
            const std::string name = std::string(source).substr(6);
            const std::string result = folder.file(name.substr(0, name.rfind('.')) + "." + format);
            EXPECT_EQ(test::readFile(result), test::readFile(expected)) << source << " -> " << format;
            EXPECT_EQ(tag(result, "ICC_Profile"), "") << source << " -> " << format;
            EXPECT_EQ(tag(result, "Make"), "");
        }
    }
}

// ---- modification time ------------------------------------------------------

TEST_F(PhotoConversion, KeepTimeGivesTheSourcesModificationTime)
{
    TempDir in;
    const std::string source = in.file("old.jpg");
    test::writeFile(source, test::readFile(test::fixture("photo/camera.jpg")));
    // Access time first, then modification time. The value lies so far back that a file written
    // during the test cannot have it by chance.
    const utimbuf times{1'000'000'000, 1'000'000'000};  // 2001
    ASSERT_EQ(::utime(source.c_str(), &times), 0);
    // The run without the option is the control: it shows that the old time comes from --keep-time
    // and not from the converter's normal behaviour.
    for (const bool keep : {true, false}) {
        TempDir folder;
        std::vector<std::string> args = {"-f", "png", "-o", folder.path(), source};
        if (keep)
            args.insert(args.begin(), "--keep-time");
        ASSERT_EQ(convert(args).status, 0);
        struct stat st {};
        ASSERT_EQ(::stat(folder.file("old.png").c_str(), &st), 0);
        if (keep)
            EXPECT_EQ(st.st_mtime, 1'000'000'000);
        else
            EXPECT_GT(st.st_mtime, 1'000'000'000);
    }
}

// ---- lossless turns ---------------------------------------------------------

struct Turn {
    const char* name;
    const char* option;
    const char* jpegtran;  ///< jpegtran's arguments for the same turn
    // Partial blocks can only lie at the right or bottom edge, so a side whose edge would move to
    // the left or top is cut. Turning right brings the bottom to the left: 23 is cut to 16 and
    // becomes the width, 37 stays whole as the height. Turning left brings the right edge to the
    // top: 37 is cut to 32 and becomes the height.
    int width, height;     ///< the result's size (37x23 trimmed to whole 16x16 blocks where they move)
};

class LosslessTurn : public PhotoConversion, public ::testing::WithParamInterface<Turn> {};

TEST_P(LosslessTurn, GivesJpegtransDctDataAndCopiesTheMarkers)
{
    const Turn t = GetParam();
    const std::string source = test::fixture("photo/camera.jpg");
    const Bytes before = test::readFile(source);
    // The tag (6) kept, the turn applies to the picture as stored here; by
    // default it applies to the picture as shown (tested with the transform).
    const ProcessRun run = convert({"--lossless", "--no-auto-orient", t.option, "-o", out.path(), source});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string reference = out.file("reference.jpg");
    // Without -trim jpegtran keeps the partial edge blocks and leaves them unturned, so neither
    // size nor data would match a trimmed result.
    ASSERT_EQ(shell(std::string("jpegtran -copy all -trim ") + t.jpegtran + " " + shellQuote(source) + " > " +
                    shellQuote(reference)).status,
              0);
    const Bytes result = test::readFile(out.file("camera.jpg"));
    // Compares only what the turn itself produces. The metadata segments are left out here and
    // checked through their tags below, so the two programs may write them differently.
    EXPECT_EQ(withoutMarkers(result), withoutMarkers(test::readFile(reference)));
    EXPECT_EQ(tag(out.file("camera.jpg"), "ImageSize"), std::to_string(t.width) + " " + std::to_string(t.height));
    // The Korean text says that the edges were cut off.
    EXPECT_NE(run.output.find("가장자리를 잘라냈습니다"), std::string::npos) << "every turn here trims: " << run.output;
    // Markers copied as they are: EXIF with its thumbnail and tag, profile, XMP.
    EXPECT_EQ(tag(out.file("camera.jpg"), "Make"), "Testmaker");
    EXPECT_EQ(tag(out.file("camera.jpg"), "Orientation"), "6");
    EXPECT_EQ(binaryTag(out.file("camera.jpg"), "ICC_Profile"), fileText(kProfile));
    EXPECT_EQ(test::readFile(source), before) << "the source is never changed";
}

// jpegtran's angles run clockwise, so a turn to the left is paired with 270.
INSTANTIATE_TEST_SUITE_P(Turns, LosslessTurn,
                         ::testing::Values(Turn{"TurnRight", "--turn-right", "-rotate 90", 16, 37},
                                           Turn{"TurnLeft", "--turn-left", "-rotate 270", 23, 32},
                                           Turn{"FlipH", "--flip-h", "-flip horizontal", 32, 23},
                                           Turn{"FlipV", "--flip-v", "-flip vertical", 37, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhotoConversion, LosslessFallsBackToTheUsualPathAndSaysSo)
{
    struct Case {
        std::vector<std::string> args;
        // The one file expected in the folder, named after the source and the format written.
        const char* result;
    };
    const std::string jpeg = test::fixture("photo/camera.jpg");
    const std::vector<Case> cases = {
        {{"--turn-right", test::fixture("photo/camera.png")}, "camera.png"},  // not a JPEG
        {{"--turn-right", "-f", "png", jpeg}, "camera.png"},                  // not into a JPEG
        {{"--greyscale", jpeg}, "camera.jpg"},                                // no lossless operation
        {{"--turn-right", test::fixture("photo/truncated.jpg")}, "truncated.jpg"},  // the transform refuses it
    };
    for (const Case& c : cases) {
        TempDir folder;
        std::vector<std::string> args = {"--lossless", "-o", folder.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessRun run = convert(args);
        // Falling back is no failure, even for the truncated source: the usual path still has to
        // give a result and exit with 0.
        EXPECT_EQ(run.status, 0) << run.output;
        // The Korean sentence says that a lossless conversion is not possible and the usual one is
        // done instead.
        EXPECT_NE(run.output.find("무손실 변환을 할 수 없어 보통 변환을 합니다."), std::string::npos) << run.output;
        // Comparing the whole folder also shows that the lossless attempt left no second file
        // behind.
        EXPECT_EQ(test::listFolder(folder.path()), std::vector<std::string>{c.result}) << run.output;
    }
    // A whole-block JPEG turns without a trim, and the log says nothing of one.
    TempDir in;
    // Both 32 and 16 are multiples of 16, so no edge has a partial block and the left turn gives
    // the full 16x32.
    ASSERT_TRUE(writeImageFile(in.file("even.jpg"), test::makePositional(32, 16), 24, test::withJpegQuality(90)));
    const ProcessRun even = convert({"--lossless", "--turn-left", "-o", out.path(), in.file("even.jpg")});
    EXPECT_EQ(even.status, 0);
    // Searches just for the words "lossless" and, below, "edge", so a reworded message containing
    // them would be noticed as well.
    EXPECT_EQ(even.output.find("무손실"), std::string::npos) << even.output;
    EXPECT_EQ(even.output.find("가장자리"), std::string::npos) << even.output;
    EXPECT_EQ(tag(out.file("even.jpg"), "ImageSize"), "16 32");
}

TEST_F(PhotoConversion, LosslessResultsTakeUniqueNames)
{
    const std::string source = test::fixture("photo/camera.jpg");
    // The name is taken by a short text instead of a picture, so the last check can tell that the
    // existing file was left alone while the new one became camera[0].jpg.
    test::writeFile(out.file("camera.jpg"), std::string("taken"));
    const ProcessRun run = convert({"--lossless", "--no-overwrite", "--flip-v", "-o", out.path(), source});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::listFolder(out.path()), (std::vector<std::string>{"camera.jpg", "camera[0].jpg"}));
    EXPECT_EQ(fileText(out.file("camera.jpg")), "taken");
}

}  // namespace
}  // namespace vantelo
