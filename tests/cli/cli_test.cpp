// vantelo-convert run as a real process: usage errors, conversions, exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <functional>
#include <random>
#include <thread>

#include "cli_options.h"
#include "dng_files.h"
#include "thumbnails/freedesktop_thumbnails.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/blend.h"
#include "ops/convolution.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/round_corners.h"
#include "ops/text_overlay.h"
#include "ops/tone.h"
#include "ops/turns.h"
#include "process_run.h"
#include "test_images.h"

namespace vantelo {
namespace {

using test::TempDir;

using test::ProcessRun;

// Everything run through a shell here is first pasted into one command string. Quoting keeps a
// path or an option value one word there, such as "DejaVu Sans", "#102030" or the file name with a
// newline and an escape character in it.
std::string quote(const std::string& s)
{
    return test::shellQuote(s);
}

// Joins the program's path and the arguments into one quoted command line and runs it to its end.
// Tests look for error lines in the result's output, so that text has to hold standard error as
// well as standard output; the test that must tell the two apart builds its own pipe instead.
ProcessRun runConvert(const std::vector<std::string>& args)
{
    std::string command = quote(VANTELO_CONVERT);
    for (const auto& a : args)
        command += " " + quote(a);
    return test::runShell(command);
}

TEST(ConvertCommand, UsageErrorsExitWithTwo)
{
    // No a.jpg is made for these runs. Status 2 stands for bad usage and is distinct from 1, which
    // a run gives when a file fails, so a case that got as far as converting would show up as the
    // wrong number.
    const std::vector<std::vector<std::string>> cases = {
        {"a.jpg"},                                      // no output folder
        {"-o", "out"},                                  // no files
        {"-o", "out", "-f", "heic", "a.jpg"},           // unknown (read-only) format
        {"-o", "out", "--jpeg-quality", "0", "a.jpg"},  // out of range
        {"-o", "out", "--png-level", "10", "a.jpg"},
        {"-o", "out", "--tiff-compression", "zip", "a.jpg"},
        {"-o", "out", "--gif-reduction", "web", "a.jpg"},
        {"-o", "out", "-j", "0", "a.jpg"},
        {"-o", "out", "--bogus", "a.jpg"},
    };
    for (const auto& args : cases) {
        const ProcessRun run = runConvert(args);
        EXPECT_EQ(run.status, 2) << args.back() << ": " << run.output;
        EXPECT_NE(run.output.find("vantelo-convert:"), std::string::npos);
    }
    EXPECT_EQ(runConvert({"--help"}).status, 0);
    const ProcessRun version = runConvert({"--version"});
    EXPECT_EQ(version.status, 0);
    // Searching backwards from position 0 can match just at the start, so this checks that the
    // output begins with the program's name and a space, not that it holds them somewhere.
    EXPECT_EQ(version.output.rfind("vantelo-convert ", 0), 0u);
}

TEST(ConvertCommand, ConvertsInParallelWithUniqueNames)
{
    TempDir in, out;
    // The output folder is two levels deep and neither level exists yet, so the converter has to
    // make both. Two workers (-j 2) share the four files.
    std::vector<std::string> args = {"-o", out.file("new/deeper"), "-f", "png", "-j", "2", "--lang", "ko"};
    // a.bmp and a.tif both want the name a.png. One of them gets it and the other becomes
    // a[0].png; with two workers the order is open, and the test does not ask which source got
    // which name, as both hold the same picture.
    for (const char* name : {"a.bmp", "a.tif", "b.jpg", "c.gif"}) {
        ASSERT_TRUE(writeImageFile(in.file(name), test::makePositional(8, 8), 24, {}));
        args.push_back(in.file(name));
    }
    const ProcessRun run = runConvert(args);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::listFolder(out.file("new/deeper")),
              (std::vector<std::string>{"a.png", "a[0].png", "b.png", "c.png"}));
    // The summary line is looked for in Korean because the run asked for --lang ko; its count of 4
    // covers the two sources that shared a name.
    EXPECT_NE(run.output.find("* 전체 4 파일"), std::string::npos);
}

// Two runs writing the same names into one folder: when the other run takes a
// name between the check and the rename, the result takes the next free name.
TEST(ConvertCommand, TwoRunsIntoOneFolderLoseNoFile)
{
    TempDir in, out;
    ASSERT_TRUE(writeImageFile(in.file("a.bmp"), test::makePositional(4, 4), 24, {}));
    std::string sources;
    // The same picture is put into 100 folders under the same name, so one run alone has 100
    // results that want to be a.png. The two runs together then fight over names both within a
    // process (-j2) and between processes.
    for (int i = 0; i < 100; ++i) {
        const std::string folder = in.file("d" + std::to_string(i));
        ::mkdir(folder.c_str(), 0755);
        test::writeFile(folder + "/a.bmp", test::readFile(in.file("a.bmp")));
        sources += " " + quote(folder + "/a.bmp");
    }
    const std::string one = quote(VANTELO_CONVERT) + " -q -j2 -f png -o " + quote(out.path()) + sources;
    // The first run goes to the background and the second runs in the foreground. $? right after
    // it is the second run's status, "wait $!" then gives the background run's, and their sum is 0
    // if both succeeded. Without the wait the folder could be listed while the first run still
    // writes.
    const std::string both = "(" + one + ") & (" + one + "); a=$?; wait $!; b=$?; exit $((a + b))";
    const int status = std::system(("sh -c " + quote(both) + " >/dev/null 2>&1").c_str());
    // std::system gives a wait status, not an exit code, so it is unpacked first. A shell that was
    // ended by a signal becomes -1 and fails the comparison.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    // 2 runs of 100 sources give 200 files. A result written over another one leaves both statuses
    // at 0 but makes this count smaller.
    EXPECT_EQ(test::listFolder(out.path()).size(), 200u);
}

// Without a settings file the converter writes what an INI file without those
// keys gives: compressed PNG (level 5), not the stored PNG of the first start.
TEST(ConvertCommand, WithoutSettingsPngIsCompressed)
{
    TempDir in, out;
    ASSERT_TRUE(writeImageFile(in.file("p.bmp"), test::makeGradient(64, 64), 24, {}));
    // The same source is written three times into separate folders, so each result is called
    // p.png: once with no level given, once with level 5 and once with level 0.
    ASSERT_EQ(runConvert({"-o", out.file("plain"), "-f", "png", in.file("p.bmp")}).status, 0);
    ASSERT_EQ(runConvert({"-o", out.file("five"), "-f", "png", "--png-level", "5", in.file("p.bmp")}).status, 0);
    ASSERT_EQ(runConvert({"-o", out.file("stored"), "-f", "png", "--png-level", "0", in.file("p.bmp")}).status, 0);
    const auto plain = test::readFile(out.file("plain/p.png"));
    // Equal bytes show that the level used without an option is 5. The size comparison after it
    // guards against both runs being stored uncompressed, which would be equal too.
    EXPECT_EQ(plain, test::readFile(out.file("five/p.png")));
    EXPECT_LT(plain.size(), test::readFile(out.file("stored/p.png")).size());
}

// Errors go to standard error, and a control character in a name is shown
// escaped, so one file is one line.
TEST(ConvertCommand, ErrorsGoToStandardErrorOneLineEach)
{
    TempDir in, out;
    // The name holds a real newline and a real escape character (0x1B); the hex escape ends at the
    // dot, which is no hex digit. The content is no PNG, so the file fails and its name has to be
    // printed.
    test::writeFile(in.file("two\nlines\x1b.png"), std::string("nope"));
    // The order of the redirections matters. 2>&1 first points standard error at the pipe, then
    // standard output alone is sent to /dev/null. The other way round both would end in /dev/null
    // and nothing would be read.
    const std::string command = quote(VANTELO_CONVERT) + " --lang en -o " + quote(out.path()) + " " +
                                quote(in.file("two\nlines\x1b.png")) + " 2>&1 >/dev/null";
    std::string errors;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    std::size_t n;
    // Reads until the pipe reports its end, so output longer than the buffer is gathered whole.
    // This has to come before pclose, which closes the reading end and then waits for the process.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        errors.append(buffer, n);
    EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 1);
    EXPECT_NE(errors.find("Cannot read the file.\n"), std::string::npos) << errors;
    // In the C++ source the doubled backslashes stand for single ones: the printed name must show
    // a backslash and an n, and a backslash followed by x1B. The two checks after this one make
    // sure that the raw characters are absent.
    EXPECT_NE(errors.find("two\\nlines\\x1B.png: "), std::string::npos) << errors;
    EXPECT_EQ(errors.find("two\nlines"), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\x1b'), std::string::npos) << errors;
}

TEST(ConvertCommand, FailuresExitWithOneAndSpeakEnglishWhenAsked)
{
    TempDir in, out;
    ASSERT_TRUE(writeImageFile(in.file("good.png"), test::makePositional(4, 4), 24, {}));
    test::writeFile(in.file("bad.png"), std::string("nope"));
    // One file that converts and one that cannot be read go into the same run. The run ends with 1
    // because of the second, yet the first one's result must be in the folder.
    const ProcessRun run = runConvert({"-o", out.path(), "--lang", "en", "-q", in.file("good.png"), in.file("bad.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Cannot read the file."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("bad.png"), std::string::npos);  // quiet still names the file
    // With -q a file that worked is not mentioned, while the failed one is.
    EXPECT_EQ(run.output.find("good.png"), std::string::npos);
    // Without -f each result keeps its source's format and name.
    EXPECT_EQ(test::listFolder(out.path()), (std::vector<std::string>{"good.png"}));
}

// After the window's line for a failed file comes the library's reason, in
// quiet runs too: "broken.jpg: <why>".
TEST(ConvertCommand, FailedFilesSayWhy)
{
    TempDir in, out;
    ASSERT_TRUE(writeImageFile(in.file("whole.jpg"), test::makePositional(64, 48), 24, {}));
    const std::vector<std::uint8_t> jpeg = test::readFile(in.file("whole.jpg"));
    ASSERT_GT(jpeg.size(), 40u);
    // Keeps the first 40 bytes of a real JPEG: enough to be taken for one, too little to decode.
    // The check before it makes sure that the file is longer than that, so something is really cut
    // off.
    test::writeFile(in.file("broken.jpg"), std::string(jpeg.begin(), jpeg.begin() + 40));
    // The expected reason is taken from the library by reading the same broken file here, so the
    // test holds whatever the wording is and checks just that the converter passes it on.
    const auto why = readImageFile(in.file("broken.jpg"));
    ASSERT_FALSE(why);
    const std::string reason = "broken.jpg: " + why.error().message;
    // The second value repeats a language that is already set and so changes nothing. It fills the
    // place of -q, which makes the second round the run that is not quiet.
    for (const char* quiet : {"-q", "--lang=en"}) {
        const ProcessRun run = runConvert({"-o", out.path(), "--lang", "en", quiet, in.file("broken.jpg")});
        EXPECT_EQ(run.status, 1);
        // The search text spans two lines: the reason must follow directly after the general
        // message, and it must be a full line of its own.
        EXPECT_NE(run.output.find("Cannot read the file.\n" + reason + "\n"), std::string::npos) << run.output;
    }
}

// The pixel limit can be lowered for a run: larger pictures are refused
// before they are decoded, the others converted.
TEST(ConvertCommand, MaxPixelsRefusesLargerPictures)
{
    TempDir in, out;
    ASSERT_TRUE(writeImageFile(in.file("small.png"), test::makePositional(10, 10), 24, {}));
    ASSERT_TRUE(writeImageFile(in.file("large.png"), test::makePositional(20, 10), 24, {}));
    // The limit of 150 lies between the two pictures: 10 x 10 is 100 pixels and passes, 20 x 10 is
    // 200 and is refused.
    const ProcessRun run = runConvert({"-o", out.path(), "--lang", "en", "-q", "--max-pixels", "150",
                                       in.file("small.png"), in.file("large.png")});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("large.png: picture size 20x10 is out of range"), std::string::npos) << run.output;
    EXPECT_EQ(test::listFolder(out.path()), (std::vector<std::string>{"small.png"}));
    // A limit of 0 is refused as bad usage (2), not taken as "no limit" and not reported as a
    // failed file (1).
    const ProcessRun refused = runConvert({"-o", out.path(), "--max-pixels", "0", in.file("small.png")});
    EXPECT_EQ(refused.status, 2) << refused.output;
}

TEST(ConvertCommand, CodecOptionsReachTheEncoders)
{
    TempDir in, out;
    ASSERT_TRUE(writeImageFile(in.file("p.png"), test::makePositional(9, 9, 120), 32, {}));
    // Two options are checked through one result: deflate has to give a TIFF the library reads
    // back, and --keep-32bit has to carry the source's alpha of 120 into it.
    const ProcessRun run = runConvert({"-o", out.path(), "-f", "tif", "--tiff-compression", "deflate", "--keep-32bit",
                                in.file("p.png")});
    ASSERT_EQ(run.status, 0) << run.output;
    auto back = readImageFile(out.file("p.tif"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bitDepth, 32);
    EXPECT_EQ(alphaOf(back->bitmap.pixel(3, 3)), 120u);

    // A settings file gives the codec settings; the option wins over it.
    test::writeFile(in.file("s.ini"), std::string("[CONFIG]\nJPEGQ=10\n"));
    ASSERT_EQ(runConvert({"-o", out.path(), "-f", "jpg", "--settings", in.file("s.ini"), in.file("p.png")}).status, 0);
    // p.jpg already exists from the run before, so this result is called p[0].jpg. The size
    // comparison below relies on that: p.jpg has quality 10 from the settings file, p[0].jpg has
    // quality 100 from the option.
    ASSERT_EQ(runConvert({"-o", out.path(), "-f", "jpg", "--settings", in.file("s.ini"), "--jpeg-quality", "100",
                          in.file("p.png")})
                  .status,
              0);
    EXPECT_LT(test::readFile(out.file("p.jpg")).size(), test::readFile(out.file("p[0].jpg")).size());
    EXPECT_EQ(runConvert({"-o", out.path(), "--settings", in.file("none.ini"), in.file("p.png")}).status, 2);
    // A folder is no settings file: bad usage too, not a silent run on the start values.
    const ProcessRun folder = runConvert({"-o", out.path(), "--settings", in.path(), in.file("p.png")});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.output.find("is not a readable file"), std::string::npos) << folder.output;
}

// The newer formats' writers: their options, alpha with --keep-32bit, and
// files other programs read back.
TEST(ConvertCommand, WritesWebpAvifAndJpegXl)
{
    TempDir in, out;
    Bitmap picture = test::makeGradient(48, 32);
    // Replaces the alpha byte and leaves the colours alone. The values run from 100 to 199 and
    // start again after 100 pixels, so no pixel is fully transparent or fully opaque and lost
    // alpha shows up in the comparison.
    for (std::size_t i = 0; i < picture.pixelCount(); ++i)
        picture.data()[i] = (picture.data()[i] & 0xFFFFFF) | (std::uint32_t(100 + i % 100) << 24);
    ASSERT_TRUE(writeImageFile(in.file("p.png"), picture, 32, {}));
    // One run of the converter: its options, the name its result gets in the shared folder, and
    // whether the pixels must come back unchanged (lossless) or may differ a little.
    struct Case {
        std::vector<std::string> options;
        std::string result;
        bool exact;
    };
    // The order of the rows is part of the test. They write into one folder, so the second WebP
    // becomes p[0].webp and the third p[1].webp. Moving a row changes these names, and also which
    // file the size check and the other programs look at.
    const Case cases[] = {
        {{"-f", "webp", "--webp-lossless"}, "p.webp", true},
        {{"-f", "webp", "--webp-quality", "30"}, "p[0].webp", false},
        {{"-f", "webp", "--webp-quality", "95"}, "p[1].webp", false},
        {{"-f", "avif", "--avif-quality", "90"}, "p.avif", false},
        {{"-f", "jxl", "--jxl-lossless"}, "p.jxl", true},
        {{"-f", "jxl", "--jxl-quality", "95"}, "p[0].jxl", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        std::vector<std::string> args = {"-o", out.path(), "--keep-32bit"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(in.file("p.png"));
        const ProcessRun run = runConvert(args);
        ASSERT_EQ(run.status, 0) << run.output;
        auto back = readImageFile(out.file(c.result));
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(back->bitDepth, 32);
        // Lossless results must match in full, alpha included. For the lossy ones a difference of
        // up to 40 is let through.
        if (c.exact)
            EXPECT_EQ(maxDifference(back->bitmap, picture), 0);
        else
            EXPECT_LE(maxDifference(back->bitmap, picture), 40);
    }
    // The quality option reaches the WebP writer.
    EXPECT_LT(test::readFile(out.file("p[0].webp")).size(), test::readFile(out.file("p[1].webp")).size());

    // Without --keep-32bit a 24-bit source stays opaque.
    ASSERT_TRUE(writeImageFile(in.file("q.png"), test::makeGradient(24, 16), 24, {}));
    ASSERT_EQ(runConvert({"-o", out.path(), "-f", "avif", in.file("q.png")}).status, 0);
    auto opaque = readImageFile(out.file("q.avif"));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->bitDepth, 24);

    // Other programs read what was written: vips and ImageMagick, where installed.
    // ImageMagick 6 reads AVIF through libheif without turning its colours
    // back to RGB or keeping alpha (avifenc's own files alike), and JPEG XL
    // not at all, so it is held to reading the size there.
    struct Reader {
        const char* tool;
        const char* command;
        const char* format;
        bool colours;
    };
    // The files read here are the first of each format from the table above: p.webp and p.jxl are
    // the lossless ones, p.avif has quality 90. That is why a colour comparison with the source
    // picture makes sense.
    const Reader readers[] = {
        {"vips", "vips copy", "p.webp", true},       {"vips", "vips copy", "p.avif", true},
        {"vips", "vips copy", "p.jxl", true},        {"convert", "convert", "p.webp", true},
        {"convert", "convert", "p.avif", false},     {"convert", "convert", "p.jxl", false},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(std::string(r.command) + " " + r.format);
        // Cuts off "p." to get the bare format name: "p.webp" gives "webp", which the probe looks
        // for in the program's own list.
        const std::string suffix = std::string(r.format).substr(2);
        // Having the program installed is not enough, since its format support depends on how it
        // was built. For vips the line must name a loader with the suffix, so a format it can just
        // save does not count; for convert the format name must start the line. The search ignores
        // case.
        const std::string probe = std::string(r.tool) == "vips"
                                      ? "vips -l foreign 2>/dev/null | grep -qi 'load.*[.]" + suffix + "'"
                                      : "convert -list format 2>/dev/null | grep -qi '^ *" + suffix + "'";
        // A program or a format that is absent skips the row with a note and is no failure, so the
        // test also passes on machines without these tools.
        if (std::system(("command -v " + std::string(r.tool) + " >/dev/null 2>&1 && " + probe).c_str()) != 0) {
            std::printf("%s does not read %s here: skipped\n", r.tool, r.format);
            continue;
        }
        // The tool and the whole source name go into the target, as in "vips-p.webp.png", so rows
        // neither overwrite each other nor touch the converter's results. The target is a PNG,
        // which our own reader then checks.
        const std::string target = out.file(std::string(r.tool) + "-" + r.format + ".png");
        const std::string command =
            std::string(r.command) + " " + quote(out.file(r.format)) + " " + quote(target) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        auto read = readImageFile(target);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->bitmap.width(), picture.width());
        EXPECT_EQ(read->bitmap.height(), picture.height());
        if (r.colours)
            EXPECT_LE(maxDifference(read->bitmap, picture), 40);
    }
}

TEST(ConvertCommand, ParsesValuesInBothForms)
{
    // Calls the parser directly, without a process. "--" ends the options, so "-odd.png" after it
    // is a file, although it would otherwise read as -o with the value "dd.png". The format JPEG
    // is brought to the form ".jpg", and -j3 has its value attached.
    auto parsed = cli::parseArguments({"--output=out", "--format=JPEG", "--jpeg-quality=55", "-j3", "--", "-odd.png"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_EQ(parsed.options.output, "out");
    EXPECT_EQ(parsed.options.format, ".jpg");
    EXPECT_EQ(parsed.options.codecValue("--jpeg-quality"), 55);
    EXPECT_EQ(parsed.options.jobs, 3);
    EXPECT_EQ(cli::parseArguments({"-oout", "-fpng", "a.bmp"}).options.format, ".png");
    EXPECT_EQ(parsed.options.files, (std::vector<std::string>{"-odd.png"}));
}

TEST(ConvertCommand, OperationOptionsFillTheJob)
{
    // Arguments for one operation and a function that looks at the job they lead to. A check tests
    // the fields its row is about and leaves the others alone.
    struct Case {
        std::vector<std::string> args;
        std::function<void(const ConversionJob&)> check;
    };
    const Case cases[] = {
        {{"--resize", "50%"},
         [](const ConversionJob& j) {
             EXPECT_EQ(j.operation, OperationKind::Resize);
             EXPECT_FALSE(j.resize.byPixels);
             // Percentages are kept as whole hundredths: 50% is 5000, and 12.34% in the next row
             // is 1234.
             EXPECT_EQ(j.resize.percent, 5000);
             // No --resampler was given, so 1 is the resampler a resize starts with.
             EXPECT_EQ(j.resize.resampler, 1);
         }},
        {{"--resize", "12.34%", "--resampler", "lanczos"},
         [](const ConversionJob& j) {
             EXPECT_EQ(j.resize.percent, 1234);
             EXPECT_EQ(j.resize.resampler, 2);
         }},
        {{"--resize=640x480", "--no-keep-ratio", "--blank", "#102030", "--gif-use-background"},
         [](const ConversionJob& j) {
             EXPECT_TRUE(j.resize.byPixels);
             EXPECT_EQ(j.resize.width, 640);
             EXPECT_EQ(j.resize.height, 480);
             EXPECT_FALSE(j.resize.keepRatio);
             // Colours are six hex digits in the order red, green, blue. The leading # may be
             // there, as here, or be left out, as in the --text-colour row below.
             EXPECT_EQ(j.resize.blankColour, 0x102030u);
             EXPECT_TRUE(j.resize.gifUseBackground);
             EXPECT_FALSE(j.resize.gifTransparentBlank);
         }},
        {{"--flip-v"}, [](const ConversionJob& j) { EXPECT_EQ(j.operation, OperationKind::FlipV); }},
        {{"--rotate", "-12.5"},
         [](const ConversionJob& j) {
             EXPECT_EQ(j.operation, OperationKind::Rotate);
             // Comparing with == is exact here because 12.5 has an exact binary form.
             EXPECT_EQ(j.rotate.angle, -12.5L);
         }},
        {{"--colour", "-10,20,510"},
         [](const ConversionJob& j) {
             EXPECT_EQ(j.colour.contrast, -10);
             EXPECT_EQ(j.colour.brightness, 20);
             EXPECT_EQ(j.colour.saturation, 510);
         }},
        {{"--gamma", "1.5"}, [](const ConversionJob& j) { EXPECT_EQ(j.gamma.gammaPercent, 150); }},
        {{"--greyscale"}, [](const ConversionJob& j) { EXPECT_EQ(j.operation, OperationKind::Greyscale); }},
        {{"--blend", "logo.png", "--mode", "Multiply", "--alpha", "200", "--pos", "-5,7"},
         [](const ConversionJob& j) {
             EXPECT_EQ(j.operation, OperationKind::BlendImage);
             EXPECT_EQ(j.blendOverlayPath, "logo.png");
             // The mode is given by name here; the text row below gives 7 and gets the difference
             // mode, so names and numbers are both accepted.
             EXPECT_EQ(j.overlay.blendMode, kBlendMultiply);
             EXPECT_EQ(j.overlay.alpha, 200);
             EXPECT_EQ(j.overlay.posX, -5);
             EXPECT_EQ(j.overlay.posY, 7);
         }},
        {{"--text", "Hi", "--font", "DejaVu Sans", "--font-height", "30", "--bold", "--italic", "--text-colour",
          "ff0000", "--outline-width", "2.5", "--shadow", "--anchor", "bottom-right", "--mode", "7"},
         [](const ConversionJob& j) {
             EXPECT_EQ(j.operation, OperationKind::BlendText);
             EXPECT_EQ(j.textOverlay.text, "Hi");
             EXPECT_EQ(j.textOverlay.fontName, "DejaVu Sans");
             EXPECT_EQ(j.textOverlay.fontHeight, 30);
             EXPECT_TRUE(j.textOverlay.bold && j.textOverlay.italic && j.textOverlay.shadow);
             EXPECT_EQ(j.textOverlay.textColour, 0xFF0000u);
             EXPECT_EQ(j.textOverlay.outlineWidth, 2.5);
             // Places are numbered from 1 to 9, and bottom-right is the last of them.
             EXPECT_EQ(j.textAnchor, 9);
             EXPECT_EQ(j.overlay.blendMode, kBlendDifference);
         }},
        {{"--filter", "sharpen", "--bias", "-3"},
         [](const ConversionJob& j) {
             EXPECT_EQ(j.operation, OperationKind::MatrixFilter);
             EXPECT_EQ(j.matrixFilter.kernel, (FilterKernel{-1, -1, -1, -1, 16, -1, -1, -1, -1}));
             // The preset brings its own divisor. Its weights add up to 16 - 8 = 8, so dividing by
             // 8 leaves an evenly coloured area as it was before the bias is added.
             EXPECT_EQ(j.matrixFilter.divisor, 8);
             EXPECT_EQ(j.matrixFilter.bias, -3);
         }},
        {{"--kernel", "1,2,3,4,5,6,7,8,9", "--divisor", "-2"},
         [](const ConversionJob& j) {
             EXPECT_EQ(j.matrixFilter.kernel, (FilterKernel{1, 2, 3, 4, 5, 6, 7, 8, 9}));
             // A negative divisor is accepted and kept with its sign.
             EXPECT_EQ(j.matrixFilter.divisor, -2);
         }},
        {{"--round-corners", "25", "--border", "4", "--border-colour", "00ff00", "--corners", "tl,br"},
         [](const ConversionJob& j) {
             EXPECT_EQ(j.operation, OperationKind::RoundCorners);
             EXPECT_EQ(j.roundCorner.radius, 25);
             EXPECT_EQ(j.roundCorner.borderWidth, 4);
             EXPECT_EQ(j.roundCorner.borderColour, 0x00FF00u);
             EXPECT_TRUE(j.roundCorner.cutTopLeft && j.roundCorner.cutBottomRight);
             // Naming corners replaces the full set: with "tl,br" the other two must be switched
             // off, not left at their start value.
             EXPECT_FALSE(j.roundCorner.cutTopRight || j.roundCorner.cutBottomLeft);
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-o", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("a.png");
        const cli::Parsed parsed = cli::parseArguments(args);
        ASSERT_TRUE(parsed.error.empty()) << c.args[0] << ": " << parsed.error;
        // A new job for each row, so nothing that one operation set can make the check of a later
        // row pass.
        ConversionJob job;
        cli::applyOperation(parsed.options, job);
        c.check(job);
    }
}

TEST(ConvertCommand, OperationOptionsAreChecked)
{
    // Modifiers such as --font-height come together with their operation, so that a row fails for
    // the value it is about and not for a missing operation. Many values lie just past a limit:
    // 400.01%, 4097, 256 for alpha, 301 for the radius.
    const std::vector<std::vector<std::string>> cases = {
        {"--resize", "0%"},       {"--resize", "400.01%"},  {"--resize", "0x10"},
        {"--resize", "4097x10"},  {"--resize", "abc"},       {"--rotate", "180.5"},
        {"--colour", "0,0"},      {"--colour", "-256,0,255"}, {"--colour", "0,256,255"},
        {"--colour", "0,0,1280"}, {"--gamma", "2"},          {"--gamma", "0"},
        {"--text", "x", "--font-height", "0"},               {"--text", "x", "--alpha", "256"},
        {"--text", "x", "--mode", "screen"},                 {"--text", "x", "--text-colour", "12345"},
        {"--text", "x", "--anchor", "middle"},               {"--text", "x", "--pos", "1,2", "--anchor", "centre"},
        {"--filter", "Blurry"},   {"--kernel", "1,2,3"},     {"--filter", "None", "--divisor", "2"},
        {"--round-corners", "301"}, {"--round-corners", "5", "--corners", "tl,xx"},
        {"--blank", "ffffff"},                               // a modifier without its operation
        {"--turn-left", "--greyscale"},                      // two operations
        {"--resize", "50%", "--bias", "2"},                  // a modifier of another operation
        {"--greyscale=yes"},
        {"--text", "x", "--outline-width", "1024.5"},        {"--round-corners", "5", "--border", "301"},
        {"--blend", "l.png", "--mode", "10"},                {"--filter", "47"},
        {"--text", "x", "--anchor", "0"},                    {"--text", "x", "--font", ""},
        {"--resize", "5%", "--resize", "6%"},                 // an operation given twice
        {"--kernel", "1,2,3,4,5,6,7,8,9", "--filter", "2"},  // a preset and a kernel
        {"--resize", "5%", "--resampler", "bicubic"},        {"--bold=1", "--text", "x"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-o", "out"};
        args.insert(args.end(), c.begin(), c.end());
        args.push_back("a.png");
        // Here it matters just that there is an error; the exact texts are compared in the next
        // test.
        EXPECT_FALSE(cli::parseArguments(args).error.empty()) << c[0] << " " << (c.size() > 1 ? c[1] : "");
    }
    // One bad value also goes through the real program, to show that a parser error ends with
    // status 2 and that the message names the option.
    const ProcessRun run = runConvert({"-o", "out", "--rotate", "200", "a.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("--rotate"), std::string::npos) << run.output;
}

TEST(ConvertCommand, RangesTakeTheirEndsAndSayWhyTheyRefuse)
{
    // The arguments and the complete error text they must give. Rows with accepted values sit next
    // to rows just outside the range, so a limit that moves by one step breaks one of the two.
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
    };
    // Some rows show more than a limit. A value may begin with a minus sign, as -180 does, without
    // being taken for an option. The X in a size may be a capital. 1.996 is refused as above 1.99
    // and 0.004% as below 0.01%; neither is rounded into the range.
    const Case cases[] = {
        {{"--jpeg-quality", "100", "--png-level", "0", "-j", "256"}, ""},
        {{"--jpeg-quality", "101"}, "--jpeg-quality: 101 is not a number from 1 to 100"},
        {{"--jobs=0"}, "--jobs: 0 is not a number from 1 to 256"},
        {{"--resize", "400%"}, ""},
        {{"--resize", "0.004%"}, "--resize: 0.004% is not a percentage from 0.01% to 400%"},
        {{"--resize", "4096X4096"}, ""},
        {{"--resize", "4096x0"}, "--resize: 4096x0 is neither N% nor WxH with sides from 1 to 4096"},
        {{"--rotate", "-180"}, ""},
        {{"--rotate", "-180.5"}, "--rotate: -180.5 is not an angle from -180 to 180"},
        {{"--gamma", "0.01"}, ""},
        {{"--gamma", "1.996"}, "--gamma: 1.996 is not a gamma from 0.01 to 1.99"},
        {{"--colour", "1023,-1023,1279"}, ""},
        {{"--colour", "0,0,-1"},
         "--colour: 0,0,-1 is not contrast,brightness,saturation (-255..1023, -1023..255, 0..1279; 255 keeps the "
         "saturation)"},
        {{"--round-corners", "300", "--border", "0"}, ""},
        {{"--round-corners", "-1"}, "--round-corners: -1 is not a radius from 0 to 300"},
        {{"--text", "x", "--alpha", "0", "--font-height", "1024", "--outline-width", "0"}, ""},
        {{"--text", "x", "--font-height", "1025"}, "--font-height: 1025 is not a number from 1 to 1024"},
        {{"--text", "x", "--mode", "EXCLUSION", "--anchor", "우측 아래"}, ""},
        {{"--text", "x", "--anchor", "9x"},
         "--anchor: unknown place '9x' (top-left, top-centre, top-right, middle-left, middle-right, centre, "
         "bottom-left, bottom-centre, bottom-right or 1..9)"},
        {{"--filter", "46"}, ""},
        {{"--filter", "-1"}, "--filter: unknown preset '-1' (a name such as \"Sharpen\" or a number 0..46)"},
        {{"--work-resampler", "Lanczos"},
         "--work-resampler: unknown value 'Lanczos' (one of none, linear, lanczos, cosine, cubic, spline)"},
        {{"--lang", "fr"}, "--lang takes ko or en"},
        {{"-f", "heic"}, "unknown output format 'heic' (jpg png gif bmp tga mng jng dds j2k tif psd webp avif jxl)"},
        {{"-f", "webp", "--webp-quality", "1", "--avif-quality", "100", "--jxl-quality", "100"}, ""},
        {{"--webp-quality", "0"}, "--webp-quality: 0 is not a number from 1 to 100"},
        {{"--jxl-quality", "101"}, "--jxl-quality: 101 is not a number from 1 to 100"},
        {{"--resize", "5%", "--rotate"}, "--rotate: only one operation per run"},
        {{"--filter", "1", "--kernel", "1,2,3,4,5,6,7,8,9"}, "--filter and --kernel: one of them, once"},
        {{"--filter", "1", "--divisor", "2"}, "--divisor goes with --kernel (a preset brings its own divisor)"},
        {{"--text", "x", "--font="}, "--font needs a font family"},
        {{"--keep-32bit=yes"}, "--keep-32bit takes no value"},
        {{"--corners", "tl", "--text", "x"}, "--corners belongs to another operation than the one given"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-o", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("a.png");
        // The whole text is compared, so changing a message, a range or a list of names in the
        // parser means changing it here too. A row with an empty text demands that the arguments
        // are accepted.
        EXPECT_EQ(cli::parseArguments(args).error, c.error) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
}

// Every option the parser takes is in the help.
TEST(ConvertCommand, HelpNamesEveryOption)
{
    const std::string help = cli::usageText();
    // A new option has to be added to this list by hand. "--text" is looked for together with its
    // TEXT placeholder, because the bare name is also the start of "--text-colour" and would be
    // found there.
    for (const char* name : {"--output", "--format", "--keep-32bit", "--settings", "--jpeg-quality", "--png-level",
                             "--tiff-compression", "--gif-dither", "--gif-reduction", "--j2k-quality", "--j2k-lossless",
                             "--no-overwrite", "--work-resampler", "--jobs", "--warm-thumbnails", "--lang", "--quiet",
                             "--help", "--version", "--resize", "--keep-ratio", "--no-keep-ratio", "--blank",
                             "--resampler", "--gif-use-background", "--gif-transparent-blank", "--turn-left",
                             "--turn-right", "--flip-h", "--flip-v", "--rotate", "--colour", "--gamma", "--greyscale",
                             "--blend", "--text", "--font", "--font-height", "--bold", "--italic", "--text-colour",
                             "--back-colour", "--outline-colour", "--outline-width", "--shadow", "--shadow-colour",
                             "--mode", "--alpha", "--pos", "--anchor", "--filter", "--kernel", "--divisor", "--bias",
                             "--round-corners", "--border", "--border-colour", "--corner-colour", "--corners",
                             "--webp-quality", "--webp-lossless", "--avif-quality", "--jxl-quality", "--jxl-lossless"})
        EXPECT_NE(help.find(std::string(name) + (std::string(name) == "--text" ? " TEXT" : "")), std::string::npos)
            << name;
    // The limits shown to the user are checked in two places, as the parser enforces them: a
    // resize from 0.01% to 400% and a font height from 1 to 1024.
    EXPECT_NE(help.find("0.01% to 400%"), std::string::npos);
    EXPECT_NE(help.find("[--font-height 1..1024]"), std::string::npos);
}

// A random picture with every alpha value, written as a PNG.
Bitmap randomPicture(int width, int height, unsigned seed)
{
    // The standard fixes the numbers this generator gives for a seed, so the same seed and size
    // make the same picture on each machine. The full 32 bits are used as a pixel, which makes
    // alpha random as well. The callers write the file.
    std::mt19937 random(seed);
    Bitmap b = Bitmap::create(width, height).take();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, std::uint32_t(random()));
    return b;
}

// Each operation through the converter gives the bytes of the operation itself.
TEST(ConvertCommand, OperationsGiveTheOperationsBytes)
{
    TempDir in, out;
    // The sides differ and are odd, so a turn in the wrong direction, swapped sides or a rounding
    // difference in a resize changes the result.
    const Bitmap picture = randomPicture(37, 23, 11);
    ASSERT_TRUE(writeImageFile(in.file("p.png"), picture, 32, {}));
    ASSERT_TRUE(writeImageFile(in.file("logo.png"), randomPicture(9, 30, 12), 32, {}));
    // The expected results are computed from the picture as the library loads it from the file,
    // which is what the converter starts from. The comparison after the load makes sure that the
    // PNG round trip itself changed nothing, so a later difference comes from the operation.
    Bitmap source;
    ASSERT_TRUE(LoadImageFile(in.file("p.png"), source, false));
    ASSERT_EQ(test::firstDifference(picture, source), "same");

    // Shared by the two text rows, whose functions hold it by reference. The font name, the height
    // and the text must agree with the options in those rows; the rest stays at the defaults on
    // both sides.
    TextOverlayParams text;
    text.text = "Ab";
    text.fontName = "DejaVu Sans";
    text.fontHeight = 16;
    struct Case {
        std::vector<std::string> args;
        std::function<Bitmap(const Bitmap&)> expected;
    };
    const Case cases[] = {
        {{"--resize", "150%", "--resampler", "cubic"},
         [](const Bitmap& b) {
             ResizeParams p;
             // 150% in hundredths of a percent.
             p.percent = 15000;
             p.resampler = kResampleCubic;
             return resizeBitmap(b, p).take();
         }},
        {{"--resize", "20x20", "--blank", "123456"},
         [](const Bitmap& b) {
             ResizeParams p;
             p.byPixels = true;
             p.width = p.height = 20;
             p.blankColour = 0x123456;
             return resizeBitmap(b, p).take();
         }},
        {{"--turn-left"}, [](const Bitmap& b) { return turnBitmap(b, TurnKind::Left).take(); }},
        {{"--turn-right"}, [](const Bitmap& b) { return turnBitmap(b, TurnKind::Right).take(); }},
        {{"--flip-h"}, [](const Bitmap& b) { return turnBitmap(b, TurnKind::FlipH).take(); }},
        {{"--flip-v"}, [](const Bitmap& b) { return turnBitmap(b, TurnKind::FlipV).take(); }},
        {{"--rotate", "33.5", "--work-resampler", "lanczos"},
         [](const Bitmap& b) { return rotatedBitmap(b, 33.5L, kResampleLanczos).take(); }},
        {{"--colour", "40,-30,600"},
         [](const Bitmap& b) {
             // adjustColour changes the bitmap it is given, and the source serves the rows that
             // follow, so the work is done on a copy.
             Bitmap c = b.clone().take();
             adjustColour(c, {40, -30, 600});
             return c;
         }},
        {{"--gamma", "0.7"},
         [](const Bitmap& b) {
             Bitmap c = b.clone().take();
             // 70 is the gamma of 0.7 in hundredths. The table is applied from the source into the
             // copy.
             EXPECT_TRUE(applyGammaTable(buildGammaTable(gammaExponent(70)), b, c));
             return c;
         }},
        {{"--greyscale"}, [](const Bitmap& b) { return greyscaleBitmap(b).take(); }},
        {{"--blend", in.file("logo.png"), "--mode", "exclusion", "--alpha", "180", "--pos", "30,-4"},
         [&](const Bitmap& b) {
             Bitmap logo;
             EXPECT_TRUE(LoadImageFile(in.file("logo.png"), logo, false));
             // The 9 x 30 logo at (30, -4) reaches past the 37 x 23 picture on three sides: right
             // (30 + 9 = 39), top (-4) and bottom (-4 + 30 = 26). So the row also covers the
             // clipping.
             return ComposeOverlay(kBlendExclusion, b, logo, 30, -4, 180).take();
         }},
        {{"--text", "Ab", "--font", "DejaVu Sans", "--font-height", "16", "--pos", "3,2", "--alpha", "255"},
         [&](const Bitmap& b) {
             return ComposeOverlay(kBlendNormal, b, RenderTextOverlay(text).take(), 3, 2, 255).take();
         }},
        {{"--text", "Ab", "--font", "DejaVu Sans", "--font-height", "16", "--anchor", "bottom-right"},
         [&](const Bitmap& b) {
             const Bitmap overlay = RenderTextOverlay(text).take();
             // The position depends on the size of the rendered text, so the text has to be
             // rendered first. 9 is the number of bottom-right.
             const OverlayPosition at =
                 TextAnchorPosition(9, b.width(), b.height(), overlay.width(), overlay.height());
             // The row gives no --alpha, so 127 is the value the converter must use by itself.
             return ComposeOverlay(kBlendNormal, b, overlay, at.x, at.y, 127).take();
         }},
        {{"--filter", "Low Pass Gaussian", "--bias", "5"},
         [](const Bitmap& b) {
             // A preset is one row of numbers: the first nine are the kernel and the tenth is the
             // divisor. The bias of 5 comes from the option.
             const auto preset = LoadFilterPreset(5);
             FilterKernel k;
             std::copy(preset.begin(), preset.begin() + 9, k.begin());
             return Convolve3x3(b, k, preset[9], 5).take();
         }},
        {{"--round-corners", "6", "--border", "2", "--corners", "tr,bl"},
         [](const Bitmap& b) {
             RoundCornerParams p;
             p.radius = 6;
             p.borderWidth = 2;
             // The options name the top right and bottom left corners, so the other two are
             // switched off here and the named ones stay at their default.
             p.cutTopLeft = p.cutBottomRight = false;
             return RoundCornerImage(b, p).take();
         }},
    };
    for (const Case& c : cases) {
        // The rows share one output folder. With the old p.png still there, the new result would
        // be called p[0].png and the load below would read the result of the row before.
        std::filesystem::remove(out.file("p.png"));
        // Without --keep-32bit the random alpha of the source would be lost and the comparison
        // with the library's result would fail.
        std::vector<std::string> args = {"-q", "--keep-32bit", "-o", out.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(in.file("p.png"));
        const ProcessRun run = runConvert(args);
        ASSERT_EQ(run.status, 0) << c.args[0] << ": " << run.output;
        Bitmap result;
        ASSERT_TRUE(LoadImageFile(out.file("p.png"), result, false)) << c.args[0];
        EXPECT_EQ(test::firstDifference(c.expected(source), result), "same") << c.args[0];
    }
}

TEST(ConvertCommand, WarmsTheThumbnailsOfFolders)
{
    TempDir pictures, cache;
    // 400 x 300 is larger than a thumbnail on both sides. Brought to a width of 128 its height is
    // 300 * 128 / 400 = 96, the size checked below.
    ASSERT_TRUE(writeImageFile(pictures.file("a.jpg"), test::makeGradient(400, 300), 24, test::withJpegQuality(90)));
    ASSERT_TRUE(writeImageFile(pictures.file("b.png"), test::makePositional(50, 20), 24, {}));
    // The extension gets this file into the folder's picture list and the first two bytes are
    // those of a JPEG, but the rest cannot be decoded, so it must be counted as failed. notes.txt
    // must not be counted at all.
    test::writeFile(pictures.file("broken.jpg"), std::string("\xff\xd8 not a picture"));
    test::writeFile(pictures.file("notes.txt"), std::string("not listed"));
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);

    // The process inherits the XDG_CACHE_HOME set just before, so the thumbnails go into the
    // temporary cache and the user's own stay untouched. The variable is removed again at the end,
    // as later tests run in this same process.
    ProcessRun run = runConvert({"--warm-thumbnails", "-j2", pictures.path()});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("2 written, 0 skipped, 1 failed"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("broken.jpg"), std::string::npos) << run.output;
    const std::string root = cache.path() + "/thumbnails";
    auto a = readCurrentThumbnail(pictures.file("a.jpg"), root);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width(), 128);
    EXPECT_EQ(a->height(), 96);
    EXPECT_TRUE(readCurrentThumbnail(pictures.file("b.png"), root));

    // The second run finds two current thumbnails and skips them. The broken file is tried again
    // and fails again, so its failure is not remembered as done.
    run = runConvert({"--warm-thumbnails", pictures.path()});
    EXPECT_NE(run.output.find("0 written, 2 skipped, 1 failed"), std::string::npos) << run.output;
    // Warming needs at least one folder, and it does not go together with an output folder; both
    // are bad usage.
    EXPECT_EQ(runConvert({"--warm-thumbnails"}).status, 2);
    EXPECT_EQ(runConvert({"--warm-thumbnails", "-o", "out", pictures.path()}).status, 2);
    ::unsetenv("XDG_CACHE_HOME");
}

// Camera RAW files convert and get thumbnails like any picture, upright.
TEST(ConvertCommand, ReadsCameraRawFiles)
{
    TempDir pictures, out, cache;
    test::DngPicture picture;
    // Tag value 6 means that the picture has to be turned a quarter clockwise to be upright, so
    // the width and height of the result are swapped against the stored ones.
    picture.orientation = 6;
    // The embedded preview is 40 x 30, smaller than the picture itself. A result made from it
    // would have other sides than the 48 x 64 expected below.
    picture.previewWidth = 40;
    picture.previewHeight = 30;
    picture.preview = test::quadrantJpeg(40, 30);
    test::writeFile(pictures.file("a.dng"), test::dngFile(picture));
    // Made by the same DNG writer with its default values; the .nef name shows that this extension
    // is taken as a camera file too.
    test::writeFile(pictures.file("b.nef"), test::dngFile(test::DngPicture{}));

    ProcessRun run = runConvert({"-q", "-o", out.path(), "-f", "png", pictures.file("a.dng"), pictures.file("b.nef")});
    ASSERT_EQ(run.status, 0) << run.output;
    Bitmap a, b;
    ASSERT_TRUE(LoadImageFile(out.file("a.png"), a, false));
    ASSERT_TRUE(LoadImageFile(out.file("b.png"), b, false));
    EXPECT_EQ(a.width(), 48);
    EXPECT_EQ(a.height(), 64);
    EXPECT_EQ(b.width(), 64);

    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    run = runConvert({"--warm-thumbnails", pictures.path()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("2 written, 0 skipped, 0 failed"), std::string::npos) << run.output;
    auto thumbnail = readCurrentThumbnail(pictures.file("a.dng"), cache.path() + "/thumbnails");
    ASSERT_TRUE(thumbnail);
    // The upright picture is taller than wide, so a thumbnail that ignored the tag would be wider
    // than tall.
    EXPECT_LT(thumbnail->width(), thumbnail->height());
    ::unsetenv("XDG_CACHE_HOME");
}

std::string photoFixture(const std::string& name) { return std::string(VANTELO_FIXTURES) + "/photo/" + name; }

// Reads without load options, so a photo's pixels come back as stored and are not turned by their
// tag. An unreadable file is recorded as a failure and gives an empty bitmap; the fatal ASSERT
// form cannot be used in a function that returns a value.
Bitmap decodedPicture(const std::string& path)
{
    auto decoded = readImageFile(path);
    EXPECT_TRUE(decoded) << path;
    return decoded ? decoded.take().bitmap : Bitmap{};
}

// By default (and with --auto-orient, and AUTOORIENT=1) each photo is turned
// upright before the operation, so a resize works on the upright sizes.
TEST(ConvertCommand, AutoOrientTurnsPhotosUprightFirst)
{
    TempDir out, in;
    const Bitmap upright = decodedPicture(photoFixture("upright.png"));
    // The settings file switches the turning off, and the second run below switches it on again by
    // option: the option has to win.
    test::writeFile(in.file("s.ini"), std::string("[CONFIG]\nAUTOORIENT=0\n"));
    // Covers the eight orientation values of the EXIF standard: upright, mirrored, upside down and
    // the quarter turns.
    for (int n = 1; n <= 8; ++n) {
        const std::string source = photoFixture("orient_" + std::to_string(n) + ".png");
        const std::string turned = out.file("turned" + std::to_string(n));
        ProcessRun run = runConvert({"-o", turned, "-f", "png", "-q", source});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(test::firstDifference(upright, decodedPicture(turned + "/orient_" + std::to_string(n) + ".png")),
                  "same")
            << n;
        const std::string halved = out.file("halved" + std::to_string(n));
        run = runConvert({"-o", halved, "-f", "png", "--settings", in.file("s.ini"), "--auto-orient", "--resize",
                          "50%", "-q", source});
        ASSERT_EQ(run.status, 0) << run.output;
        const Bitmap half = decodedPicture(halved + "/orient_" + std::to_string(n) + ".png");
        // The upright picture halves to 16 x 8. The photos with tags 5 to 8 are stored with their
        // sides swapped, so without the turn they would come out as 8 x 16.
        EXPECT_EQ(half.width(), 16) << n;
        EXPECT_EQ(half.height(), 8) << n;
    }
}

// A tagged photo's result shows as the photo does: turned upright, or (with
// the metadata kept, where the result carries the tag and the operation does
// not care which way up) stored as it was with its tag. --no-auto-orient and
// AUTOORIENT=0 leave the pixels as stored, and the result then shows sideways.
TEST(ConvertCommand, TaggedPhotosShowAsTheyDidUnlessAskedOtherwise)
{
    // One conversion of the same photo, which carries tag 6. Rows that leave out the last value
    // expect the result to show upright.
    struct Case {
        std::vector<std::string> args;
        const char* extension;
        bool tagKept;     ///< the result keeps the tag (6), its pixels as stored
        bool shownUpright = true;  ///< a reader that follows the tag shows it upright
    };
    TempDir in;
    test::writeFile(in.file("off.ini"), std::string("[CONFIG]\nAUTOORIENT=0\n"));
    // A row with tagKept false and an upright picture means that the turn was done in the pixels
    // and the tag dropped. With both values false the pixels stay as stored and nothing in the
    // result tells a reader to turn them.
    const std::vector<Case> cases = {
        {{"-f", "png"}, "png", false},
        {{"-f", "bmp", "--keep-metadata"}, "bmp", false},
        {{"-f", "jpg", "--keep-metadata"}, "jpg", true},
        {{"-f", "webp", "--keep-metadata"}, "webp", true},
        {{"-f", "png", "--keep-metadata", "--greyscale"}, "png", true},
        {{"-f", "tif", "--keep-metadata", "--gamma", "1.5"}, "tif", true},
        {{"-f", "avif", "--keep-metadata"}, "avif", false},  // AVIF readers ignore the EXIF tag
        {{"-f", "jpg", "--keep-metadata", "--resize", "50%"}, "jpg", false},
        {{"-f", "png", "--keep-metadata", "--turn-right"}, "png", false},
        {{"-f", "png", "--no-auto-orient"}, "png", false, false},
        {{"-f", "png", "--settings", in.file("off.ini")}, "png", false, false},
        {{"-f", "png", "--settings", in.file("off.ini"), "--auto-orient"}, "png", false},
    };
    const std::string source = photoFixture("orient_6.jpg");
    const Bitmap stored = decodedPicture(source);
    const Bitmap upright = decodedPicture(photoFixture("upright.png"));
    const auto has = [](const std::vector<std::string>& args, const char* option) {
        return std::find(args.begin(), args.end(), option) != args.end();
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A new folder for each row: several rows write orient_6.png, and in a shared folder the
        // later ones would get a number added to the name.
        TempDir out;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-q", "-o", out.path(), source});
        const ProcessRun run = runConvert(args);
        ASSERT_EQ(run.status, 0) << i << run.output;
        const std::string result = out.file(std::string("orient_6.") + c.extension);
        // The first read follows no tag and just reports it. Values from 2 on ask the reader to
        // turn or mirror the picture; 1, or no tag, does not.
        auto asStored = readImageFile(result);
        ASSERT_TRUE(asStored) << i;
        EXPECT_EQ(asStored->metadata.orientation >= 2, c.tagKept) << i;

        // The second read does what a viewer does and turns the picture by its tag. A kept tag and
        // turned pixels must both lead to the same upright picture here; doing both would turn it
        // twice.
        LoadOptions followTag;
        followTag.applyOrientation = true;
        auto shown = readImageFile(result, followTag);
        ASSERT_TRUE(shown) << i;
        // Works on a copy, since the two reference pictures serve the other rows. The row's own
        // turn or resize is then applied to the upright picture, because the converter has to turn
        // the photo before the operation.
        Bitmap expected = (c.shownUpright ? upright : stored).clone().take();
        if (has(args, "--turn-right"))
            expected = turnBitmap(expected, TurnKind::Right).take();
        if (has(args, "--resize"))
            expected = ResampleTo(expected, expected.width() / 2, expected.height() / 2, kResampleLinear).take();
        // The photo is not square, so the sides alone tell whether it lies on its side.
        ASSERT_EQ(shown->bitmap.width(), expected.width()) << i;
        ASSERT_EQ(shown->bitmap.height(), expected.height()) << i;
        // Grey or gamma results have other colours than the reference, so for them the sides have
        // to do. For the others 18 dB is a loose bound, an error of about 32 of 255 in the root
        // mean square, which leaves room for JPEG loss.
        if (!has(args, "--greyscale") && !has(args, "--gamma"))  // else the sides tell the way up
            EXPECT_GE(test::psnr(expected, shown->bitmap), 18.0) << i;
    }
}

// Pictures without an orientation tag (or tagged 1) give the same bytes
// whether photos are turned upright or not, metadata kept or not.
TEST(ConvertCommand, UntaggedPicturesGiveTheSameBytesEitherWay)
{
    // The four names differ without their extensions, so no result gets a number and both folders
    // hold the same names.
    const std::vector<std::string> sources = {photoFixture("upright.png"), photoFixture("orient_1.jpg"),
                                              photoFixture("srgb.jpg"), photoFixture("wide_rgb.png")};
    for (const char* format : {"jpg", "png", "tif", "webp", "jxl", "bmp"}) {
        for (const bool keep : {false, true}) {
            TempDir a, b;
            // Runs the same conversion twice, into folder a with the turning on and into folder b
            // with it off. The pairs hold pointers so that the loop can pick the folder.
            for (const auto& [folder, turn] : {std::pair{&a, "--auto-orient"}, std::pair{&b, "--no-auto-orient"}}) {
                std::vector<std::string> args = {"-q", "-f", format, turn, "-o", folder->path()};
                if (keep)
                    args.push_back("--keep-metadata");
                args.insert(args.end(), sources.begin(), sources.end());
                ASSERT_EQ(runConvert(args).status, 0) << format;
            }
            const auto names = test::listFolder(a.path());
            // Checked before the loop over the names, which would otherwise pass without comparing
            // anything if the folder were empty.
            ASSERT_EQ(names.size(), sources.size()) << format;
            for (const std::string& name : names)
                EXPECT_EQ(test::readFile(a.file(name)), test::readFile(b.file(name))) << name << " keep " << keep;
        }
    }
}

// With --no-auto-orient the converter writes the bytes of the same pixels as
// stored, without their orientation tag or colour profile.
TEST(ConvertCommand, NoAutoOrientLeavesThePixelsAsStored)
{
    TempDir out, in;
    for (const char* name : {"orient_6.png", "orient_8.jpg", "wide_rgb.png", "cmyk.jpg"}) {
        const std::string plain = in.file(std::string("plain_") + name + ".png");
        // Makes a second source with the same stored pixels. The bitmap alone is passed on, so
        // neither the orientation tag nor the colour profile of the fixture gets into the new PNG.
        ASSERT_TRUE(writeImageFile(plain, decodedPicture(photoFixture(name)), 24, {}));
        ASSERT_EQ(runConvert({"-o", out.file("a"), "-f", "bmp", "--keep-32bit", "--no-auto-orient", "-q",
                              photoFixture(name)})
                      .status,
                  0);
        // This run does not switch the turning off, and need not: the plain copy has no tag to
        // follow.
        ASSERT_EQ(runConvert({"-o", out.file("b"), "-f", "bmp", "--keep-32bit", "-q", plain}).status, 0);
        // The converter replaces the last extension. "orient_6.png" gives a/orient_6.bmp, while
        // its copy "plain_orient_6.png.png" gives b/plain_orient_6.png.bmp, which is why the full
        // name appears in the second path.
        const std::string stem = std::string(name).substr(0, std::string(name).rfind('.'));
        EXPECT_EQ(test::readFile(out.file("a/" + stem + ".bmp")),
                  test::readFile(out.file("b/plain_" + std::string(name) + ".bmp")))
            << name;
    }
}

// Ctrl-C or kill during a run: the first signal stops the run like the stop
// button (the file under way is finished, no new one starts) and exits with
// 128 + the signal; a second one ends it at once. Either way no temporary file
// stays behind and every result that is there is whole.
TEST(ConvertCommand, SignalsStopTheRunAndLeaveNoTemporaries)
{
    TempDir in;
    const int kFiles = 8;
    // These seven options must stay in front of the files and end with -o, since the output folder
    // is put in after the seventh below. One worker (-j1) means one file at a time.
    std::vector<std::string> args = {"-j1", "-q", "-f", "png", "--png-level", "9", "-o"};
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = in.file("n" + std::to_string(i) + ".bmp");
        // Random pixels hardly compress, and at level 9 a picture of 1200 x 1200 keeps the encoder
        // busy. That leaves time for the signal to arrive before the eight files are done.
        ASSERT_TRUE(writeImageFile(name, randomPicture(1200, 1200, unsigned(i)), 24, {}));
        args.push_back(name);
    }
    struct Case {
        std::vector<int> signals;
        // 128 plus the signal's number: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
        int status;
    };
    for (const Case& c : {Case{{SIGINT}, 130}, Case{{SIGTERM}, 143}, Case{{SIGTERM, SIGTERM}, 143}}) {
        TempDir out;
        std::vector<std::string> argv = {VANTELO_CONVERT};
        // Puts the folder of this round between the options and the files; 7 is the number of
        // options in args and has to follow a change there.
        argv.insert(argv.end(), args.begin(), args.begin() + 7);
        argv.push_back(out.path());
        argv.insert(argv.end(), args.begin() + 7, args.end());
        // Forked and started directly, not through a shell, so the process number is the
        // converter's own and the signals reach it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // execv wants an array of character pointers that ends with a null pointer. The
            // pointers lead into argv, which the child has as its own copy and which lives until
            // the program is replaced. If that fails, the child leaves with 127 at once and does
            // not go on to run tests.
            std::vector<char*> raw;
            for (auto& a : argv)
                raw.push_back(a.data());
            raw.push_back(nullptr);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        // Signalled once the first result is there, so the next file is under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Files being written have names that begin with a dot, so such a name does not count as a
        // result yet.
        const auto resultThere = [&] {
            const auto names = test::listFolder(out.path());
            return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n[0] != '.'; });
        };
        // Looks every 5 ms and gives up after 120 seconds. The signals are then sent anyway, so a
        // converter that hangs without a result is still asked to end.
        while (!resultThere() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const int s : c.signals) {
            ::kill(child, s);
            // Two signals of the same kind that wait together are delivered as one. The pause
            // gives the first one time to arrive, so that the second counts as a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The process has to leave by itself with an exit code, after the second signal too. One
        // that the signal simply killed has no exit code and fails here.
        ASSERT_TRUE(WIFEXITED(status)) << "signals " << c.signals.size();
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const auto names = test::listFolder(out.path());
        // A full folder would mean that the run went on to the end in spite of the signal.
        EXPECT_LT(int(names.size()), kFiles);
        for (const std::string& name : names) {
            // Part of the names of temporary files, which must be gone after one signal as well as
            // after two. Reading each file that is left then shows that no result was cut short.
            EXPECT_EQ(name.find(".vantelo-"), std::string::npos) << name;
            EXPECT_TRUE(readImageFile(out.file(name))) << name;
        }
    }
}

}  // namespace
}  // namespace vantelo
