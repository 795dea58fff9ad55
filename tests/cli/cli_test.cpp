// vantelo-convert run as a real process: usage errors, conversions, exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "cli_options.h"
#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

using test::TempDir;

struct ProcessRun {
    int status;
    std::string output;
};

std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ProcessRun runConvert(const std::vector<std::string>& args)
{
    std::string command = quote(VANTELO_CONVERT);
    for (const auto& a : args)
        command += " " + quote(a);
    command += " 2>&1";
    ProcessRun run{-1, {}};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ConvertCommand, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"a.jpg"},                                      // no output folder
        {"-o", "out"},                                  // no files
        {"-o", "out", "-f", "webp", "a.jpg"},           // unknown format
        {"-o", "out", "--jpeg-quality", "0", "a.jpg"},  // out of range
        {"-o", "out", "--png-level", "10", "a.jpg"},
        {"-o", "out", "--tiff-compression", "zip", "a.jpg"},
        {"-o", "out", "--gif-reduction", "web", "a.jpg"},
        {"-o", "out", "-j", "0", "a.jpg"},
        {"-o", "out", "--bogus", "a.jpg"},
        {"-o", "out", "--turn-left", "a.jpg"},          // an operation of a later version
    };
    for (const auto& args : cases) {
        const ProcessRun run = runConvert(args);
        EXPECT_EQ(run.status, 2) << args.back() << ": " << run.output;
        EXPECT_NE(run.output.find("vantelo-convert:"), std::string::npos);
    }
    EXPECT_EQ(runConvert({"--help"}).status, 0);
    const ProcessRun version = runConvert({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("vantelo-convert ", 0), 0u);
}

TEST(ConvertCommand, ConvertsInParallelWithUniqueNames)
{
    TempDir in, out;
    std::vector<std::string> args = {"-o", out.file("new/deeper"), "-f", "png", "-j", "2", "--lang", "ko"};
    for (const char* name : {"a.bmp", "a.tif", "b.jpg", "c.gif"}) {
        ASSERT_TRUE(saveImageFile(in.file(name), test::makePositional(8, 8), 0x201, 24, {}));
        args.push_back(in.file(name));
    }
    const ProcessRun run = runConvert(args);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::listFolder(out.file("new/deeper")),
              (std::vector<std::string>{"a.png", "a[0].png", "b.png", "c.png"}));
    EXPECT_NE(run.output.find("* 전체 4 파일"), std::string::npos);
}

TEST(ConvertCommand, FailuresExitWithOneAndSpeakEnglishWhenAsked)
{
    TempDir in, out;
    ASSERT_TRUE(saveImageFile(in.file("good.png"), test::makePositional(4, 4), 0, 24, {}));
    test::writeFile(in.file("bad.png"), std::string("nope"));
    const ProcessRun run = runConvert({"-o", out.path(), "--lang", "en", "-q", in.file("good.png"), in.file("bad.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Cannot read the file."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("bad.png"), std::string::npos);  // quiet still names the file
    EXPECT_EQ(run.output.find("good.png"), std::string::npos);
    // Without -f each result keeps its source's format and name.
    EXPECT_EQ(test::listFolder(out.path()), (std::vector<std::string>{"good.png"}));
}

TEST(ConvertCommand, CodecOptionsReachTheEncoders)
{
    TempDir in, out;
    ASSERT_TRUE(saveImageFile(in.file("p.png"), test::makePositional(9, 9, 120), 0, 32, {}));
    const ProcessRun run = runConvert({"-o", out.path(), "-f", "tif", "--tiff-compression", "deflate", "--keep-32bit",
                                in.file("p.png")});
    ASSERT_EQ(run.status, 0) << run.output;
    auto back = loadImageFile(out.file("p.tif"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bitDepth, 32);
    EXPECT_EQ(alphaOf(back->bitmap.pixel(3, 3)), 120u);

    // A settings file gives the codec settings; the option wins over it.
    test::writeFile(in.file("s.ini"), std::string("[CONFIG]\nJPEGQ=10\n"));
    ASSERT_EQ(runConvert({"-o", out.path(), "-f", "jpg", "--settings", in.file("s.ini"), in.file("p.png")}).status, 0);
    ASSERT_EQ(runConvert({"-o", out.path(), "-f", "jpg", "--settings", in.file("s.ini"), "--jpeg-quality", "100",
                          in.file("p.png")})
                  .status,
              0);
    EXPECT_LT(test::readFile(out.file("p.jpg")).size(), test::readFile(out.file("p[0].jpg")).size());
    EXPECT_EQ(runConvert({"-o", out.path(), "--settings", in.file("none.ini"), in.file("p.png")}).status, 2);
}

TEST(ConvertCommand, ParsesValuesInBothForms)
{
    auto parsed = cli::parseArguments({"--output=out", "--format=JPEG", "--jpeg-quality=55", "-j3", "--", "-odd.png"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_EQ(parsed.options.output, "out");
    EXPECT_EQ(parsed.options.format, ".jpg");
    EXPECT_EQ(parsed.options.jpegQuality, 55);
    EXPECT_EQ(parsed.options.jobs, 3);
    EXPECT_EQ(cli::parseArguments({"-oout", "-fpng", "a.bmp"}).options.format, ".png");
    EXPECT_EQ(parsed.options.files, (std::vector<std::string>{"-odd.png"}));
}

}  // namespace
}  // namespace vantelo
