// The conversion job end to end on real files: naming, depths, errors, stop,
// and parallel runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>

#include "convert/job_runner.h"
#include "convert/unique_name.h"
#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

using test::TempDir;

// Runs whole conversion jobs on small picture files in temporary folders and checks what is left:
// result files, job flags and log lines. In most tests prepareJob fills a ConversionJob, a
// ConversionWorker ties it to a RecordingSink, and TransProc or runJobParallel works through the
// file list. The sink stores the lines and reasons it is given, so a test can check their order
// and count once the run is over. Results are read back from disk rather than taken from the job,
// so names, depths and sizes are those actually written.
struct Line {
    std::string text;
    LogKind kind;
};

// Keeps everything a job reports. Only addmsg and addReason take the mutex; the other setters and
// the query methods do not, so read the recorded values after the run has returned or been waited
// for.
class RecordingSink : public JobSink {
public:
    void addmsg(const std::string& text, LogKind kind) override
    {
        std::lock_guard lock(mutex);
        lines.push_back({text, kind});
        // The callback runs while the mutex is still held. It must not log or give a reason to the
        // same sink, directly or through something it calls, because std::mutex is not recursive.
        if (onLine)
            onLine(text);
    }
    void addReason(const std::string& text) override
    {
        std::lock_guard lock(mutex);
        // Storing the line count pins the reason to its place in the log: with a count of n, the
        // line just before the reason is lines[n - 1]. Both lists share one mutex, so the count is
        // exact with several threads too.
        reasons.push_back({text, lines.size()});
    }
    void setCaption(const std::string& text) override { caption = text; }
    void setErrorLabel(const std::string& text) override { errorLabel = text; }
    void setProgressRange(int maximum) override { range = maximum; }
    void setProgress(int position) override { positions.push_back(position); }

    int errorLines() const
    {
        return int(std::count_if(lines.begin(), lines.end(), [](const Line& l) { return l.kind == LogKind::Error; }));
    }
    bool has(const std::string& text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.text == text; });
    }

    std::mutex mutex;
    std::vector<Line> lines;
    /// Each reason with the number of log lines before it.
    std::vector<std::pair<std::string, std::size_t>> reasons;
    std::string caption, errorLabel;
    int range = 0;
    std::vector<int> positions;
    std::function<void(const std::string&)> onLine;
};

// Writes a 6 x 4 picture whose file format follows the extension in the path. A failed ASSERT here
// ends only this helper and not the calling test, which goes on with the failure recorded.
void savePicture(const std::string& path, int depth = 24)
{
    ASSERT_TRUE(writeImageFile(path, test::makePositional(6, 4), depth, {}));
}

void prepareJob(ConversionJob& job, const std::string& target, const std::string& extension)
{
    job.targetFolder = target;
    job.overrideExtension = extension;
    // An empty extension means that each result keeps its source's format.
    job.formatOverride = !extension.empty();
    job.pauses = false;
    job.bindToFirstProcessor = false;
}

// The target name a.jpg and its first numbered variant are both taken beforehand, so the first
// pass has to write a[1].jpg and the second a[2].jpg. The overwrite flag makes no difference to
// this.
TEST(ConversionJob, ResultNamesNeverOverwrite)
{
    TempDir dir;
    savePicture(dir.file("a.png"));
    test::writeFile(dir.file("a.jpg"), std::string("existing"));
    test::writeFile(dir.file("a[0].jpg"), std::string("existing too"));
    for (bool overwrite : {true, false}) {
        ConversionJob job;
        prepareJob(job, dir.path(), ".jpg");
        job.overwrite = overwrite;
        job.files = {dir.file("a.png")};
        RecordingSink sink;
        ConversionWorker worker(job, sink);
        TransProc(job, worker);
        EXPECT_TRUE(job.allSucceeded);
        // The sizes prove that the old files are untouched: "existing" has 8 bytes and "existing
        // too" has 12.
        EXPECT_EQ(test::readFile(dir.file("a.jpg")).size(), 8u);
        EXPECT_EQ(test::readFile(dir.file("a[0].jpg")).size(), 12u);
    }
    EXPECT_TRUE(readImageFile(dir.file("a[1].jpg")));
    EXPECT_TRUE(readImageFile(dir.file("a[2].jpg")));
}

TEST(ConversionJob, TargetNames)
{
    ConversionJob job;
    job.targetFolder = "/out";
    job.overrideExtension = ".png";
    // Only the last extension is replaced, so x.jpg.jpg becomes x.jpg.png. A dot in a folder name
    // does not count: /in/a.b/c has no extension and simply gains .png.
    const std::pair<const char*, const char*> cases[] = {
        {"/in/x.jpg.jpg", "/out/x.jpg.png"}, {"/in/noext", "/out/noext.png"}, {"/in/a.b/c", "/out/c.png"}};
    for (const auto& [source, target] : cases)
        EXPECT_EQ(targetNameFor(job, source), target);
    job.formatOverride = false;
    EXPECT_EQ(targetNameFor(job, "/in/p.png"), "/out/p.png");

    // The answer is numbered from the start, even when the plain name is free, so a caller has to
    // try the plain name first. The number goes before the extension, or at the end if the file
    // name has none.
    EXPECT_EQ(MakeUniqueName("/nowhere/a.jpg"), "/nowhere/a[0].jpg");
    EXPECT_EQ(MakeUniqueName("/nowhere/noext"), "/nowhere/noext[0]");
    EXPECT_EQ(MakeUniqueName("/nowhere.d/noext"), "/nowhere.d/noext[0]");
}

TEST(ConversionJob, KeepingTheSourceFormatInItsOwnFolder)
{
    TempDir dir;
    savePicture(dir.file("p.png"));
    ASSERT_TRUE(writeImageFile(dir.file("i.png"), test::makePositional(3, 3), 24, {}));
    // Renaming puts PNG bytes under an icon's name, which gives a source that can be read but
    // whose own format cannot be a target.
    std::rename(dir.file("i.png").c_str(), dir.file("i.ico").c_str());
    ConversionJob job;
    prepareJob(job, dir.path(), "");
    job.files = {dir.file("p.png"), dir.file("i.ico")};
    RecordingSink sink;
    ConversionWorker worker(job, sink);
    TransProc(job, worker);
    // Source and target folder are the same and the extension is kept, so p.png is already taken
    // by the source itself and the result moves on to p[0].png.
    EXPECT_TRUE(readImageFile(dir.file("p[0].png")));
    // The icon decodes (its content is a PNG) but icons cannot be written.
    EXPECT_FALSE(job.allSucceeded);
    EXPECT_EQ(job.errorCount, 1);
    EXPECT_TRUE(sink.has("파일을 저장할 수 없습니다."));
    EXPECT_EQ(sink.errorLabel, "오류발생 : 1");
}

// The middle file is unreadable on purpose: its error line must come straight after its own file
// line, and the third file must still be converted.
TEST(ConversionJob, LogProgressAndCaption)
{
    TempDir in, out;
    savePicture(in.file("one.bmp"));
    test::writeFile(in.file("two.png"), std::string("not a picture"));
    savePicture(in.file("three.gif"));
    ConversionJob job;
    // The results folder does not exist yet; the job creates it.
    prepareJob(job, out.path() + "/results", ".png");
    job.files = {in.file("one.bmp"), in.file("two.png"), in.file("three.gif")};
    RecordingSink sink;
    ConversionWorker worker(job, sink);
    TransProc(job, worker);

    EXPECT_EQ(sink.caption, "변환 .png");
    EXPECT_EQ(sink.range, 3);
    // Stops the test before the fixed indexes below could run past the end. More lines may follow
    // the five that are checked.
    ASSERT_GE(sink.lines.size(), 5u);
    EXPECT_EQ(sink.lines[0].text, "* 전체 3 파일");
    EXPECT_EQ(sink.lines[1].text, "- (1/3) one.bmp ");
    EXPECT_EQ(sink.lines[2].text, "- (2/3) two.png ");
    EXPECT_EQ(sink.lines[3].text, "파일을 읽어들일 수 없습니다.");
    EXPECT_EQ(sink.lines[3].kind, LogKind::Error);
    EXPECT_EQ(sink.lines[4].text, "- (3/3) three.gif ");
    EXPECT_EQ(sink.errorLines(), 1);
    EXPECT_EQ(job.errorCount, 1);
    EXPECT_FALSE(job.allSucceeded);
    EXPECT_EQ(sink.errorLabel, "오류발생 : 1");
    EXPECT_EQ(test::listFolder(out.path() + "/results"), (std::vector<std::string>{"one.png", "three.png"}));
    EXPECT_FALSE(job.running);
}

// A job without files succeeds and logs nothing. A target folder that cannot be created fails the
// job as one single error, before the first file line is logged.
TEST(ConversionJob, EmptyListAndUncreatableFolder)
{
    TempDir dir;
    {
        ConversionJob job;
        prepareJob(job, dir.file("x"), ".png");
        RecordingSink sink;
        ConversionWorker worker(job, sink);
        TransProc(job, worker);
        EXPECT_TRUE(job.allSucceeded);
        EXPECT_TRUE(sink.lines.empty());
    }
    {
        savePicture(dir.file("a.bmp"));
        ConversionJob job;
        prepareJob(job, dir.file("missing/parent"), ".png");  // only one level is created
        job.files = {dir.file("a.bmp")};
        RecordingSink sink;
        ConversionWorker worker(job, sink);
        TransProc(job, worker);
        EXPECT_FALSE(job.allSucceeded);
        EXPECT_EQ(job.errorCount, 1);
        EXPECT_TRUE(sink.has("폴더를 생성할 수 없습니다."));
        EXPECT_FALSE(sink.has("- (1/1) a.bmp "));
    }
}

// Each case converts one source and compares the depth of the result read back. The GIF comes back
// with 8 bits although savePicture was asked for 24, and keep32Bit lifts the 24-bit source to 32.
TEST(ConversionJob, ResultsKeepTheirSourcesDepth)
{
    TempDir in, out;
    savePicture(in.file("eight.gif"));
    ASSERT_TRUE(writeImageFile(in.file("alpha.png"), test::makePositional(6, 4, 100), 32, {}));
    savePicture(in.file("colour.bmp"), 24);
    struct Case {
        const char* source;
        const char* extension;
        bool keep32;
        int depth;
    };
    const Case cases[] = {{"eight.gif", ".png", false, 8},
                          {"eight.gif", ".bmp", false, 8},
                          {"colour.bmp", ".bmp", false, 24},
                          {"alpha.png", ".png", false, 32},
                          {"alpha.png", ".bmp", false, 32},
                          {"colour.bmp", ".png", true, 32}};
    for (const Case& c : cases) {
        ConversionJob job;
        prepareJob(job, out.path(), c.extension);
        job.keep32Bit = c.keep32;
        job.files = {in.file(c.source)};
        RecordingSink sink;
        ConversionWorker worker(job, sink);
        TransProc(job, worker);
        ASSERT_TRUE(job.allSucceeded) << c.source;
        // Cuts at the first dot, so eight.gif with .png is looked up as eight.png. This finds the
        // result only while that plain name is free in the output folder.
        std::string stem = std::string(c.source).substr(0, std::string(c.source).find('.'));
        std::string result = out.file(stem + c.extension);
        auto back = readImageFile(result);
        ASSERT_TRUE(back) << result;
        EXPECT_EQ(back->bitDepth, c.depth) << c.source << " -> " << c.extension;
        std::remove(result.c_str());
    }
}

// In a blend the first file is the picture and the second is the overlay, so three listed files
// give a single result, a.png.
TEST(ConversionJob, ImageBlendConvertsOnlyTheFirstFile)
{
    TempDir in, out;
    savePicture(in.file("a.bmp"));
    savePicture(in.file("b.bmp"));
    savePicture(in.file("c.bmp"));
    ConversionJob job;
    prepareJob(job, out.path(), ".png");
    job.operation = OperationKind::BlendImage;
    job.files = {in.file("a.bmp"), in.file("b.bmp"), in.file("c.bmp")};
    RecordingSink sink;
    ConversionWorker worker(job, sink);
    TransProc(job, worker);
    EXPECT_TRUE(job.allSucceeded);
    EXPECT_EQ(test::listFolder(out.path()), std::vector<std::string>{"a.png"});

    // An overlay that cannot be read: the first file fails, nothing else is tried.
    ConversionJob bad;
    // A different extension from the first run makes a wrongly written result show up as a new
    // name in the folder listing.
    prepareJob(bad, out.path(), ".jpg");
    bad.operation = OperationKind::BlendImage;
    bad.files = {in.file("a.bmp"), in.file("missing.png"), in.file("c.bmp")};
    RecordingSink badSink;
    ConversionWorker badWorker(bad, badSink);
    TransProc(bad, badWorker);
    EXPECT_TRUE(badSink.has("이미지 변환 실패"));
    EXPECT_EQ(bad.errorCount, 1);
    EXPECT_EQ(test::listFolder(out.path()), std::vector<std::string>{"a.png"});
}

// Turning the 6 x 4 source gives 4 x 6 and leaves it at 24 bits. Rounded corners need alpha, so
// they come out transparent only when 32 bits are asked for.
TEST(ConversionJob, OperationResultsKeepTheSourcesDepthUnlessAskedFor32Bits)
{
    TempDir in, out;
    savePicture(in.file("a.jpg"));
    {
        ConversionJob job;
        prepareJob(job, out.path(), ".bmp");
        job.operation = OperationKind::TurnLeft;
        job.files = {in.file("a.jpg")};
        RecordingSink sink;
        ConversionWorker worker(job, sink);
        TransProc(job, worker);
        auto back = readImageFile(out.file("a.bmp"));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->bitDepth, 24);
        EXPECT_EQ(back->bitmap.width(), 4);
        EXPECT_EQ(back->bitmap.height(), 6);
    }
    ASSERT_TRUE(writeImageFile(in.file("big.jpg"), test::makePositional(20, 20), 24, test::withJpegQuality(90)));
    for (bool keep32Bit : {false, true}) {
        ConversionJob job;
        prepareJob(job, out.path(), ".png");
        job.operation = OperationKind::RoundCorners;
        job.roundCorner.radius = 5;
        job.keep32Bit = keep32Bit;
        job.files = {in.file("big.jpg")};
        RecordingSink sink;
        ConversionWorker worker(job, sink);
        TransProc(job, worker);
        ASSERT_TRUE(job.allSucceeded);
        // The pass without 32 bits runs first and takes big.png, so the second pass ends up as
        // big[0].png.
        auto back = readImageFile(out.file(keep32Bit ? "big[0].png" : "big.png"));
        ASSERT_TRUE(back);
        // The corner pixel lies outside the rounding of radius 5. With 32 bits its alpha is 0; a
        // 24-bit result has no alpha to store and reads back as 255.
        EXPECT_EQ(alphaOf(back->bitmap.pixel(0, 0)), keep32Bit ? 0u : 255u);
        EXPECT_EQ(alphaOf(back->bitmap.pixel(10, 10)), 255u);
    }
}

TEST(ConversionJob, StopEndsTheRunAfterTheCurrentFile)
{
    TempDir in, out;
    ConversionJob job;
    prepareJob(job, out.path(), ".png");
    for (int i = 0; i < 10; ++i) {
        const std::string name = in.file("f" + std::to_string(i) + ".bmp");
        savePicture(name);
        job.files.push_back(name);
    }
    RecordingSink sink;
    ConversionWorker worker(job, sink);
    // Set before the worker starts, since it is called during the run. The third file's line is
    // logged before that file is converted, so the stop request arrives while file 3 is still to
    // be finished: three results, not two.
    sink.onLine = [&](const std::string& text) {
        if (text.rfind("- (3/10)", 0) == 0)
            worker.requestStop();
    };
    worker.start();
    // The job and the sink may be read only after this, once the worker has ended.
    worker.wait();
    // A stopped run counts as not fully successful even though no file failed, so allSucceeded and
    // errorCount have to be read separately.
    EXPECT_FALSE(job.allSucceeded);
    EXPECT_EQ(job.errorCount, 0);
    EXPECT_EQ(sink.errorLabel, "오류발생 : 0");
    EXPECT_EQ(test::listFolder(out.path()).size(), 3u);
    EXPECT_FALSE(job.running);
}

// The window's lines stay as they are; the library's reason for a failed file
// goes to the sink's reason hook right after that file's error line, one file
// at a time or several at once.
TEST(ConversionJob, FailuresSayWhyAfterTheirErrorLine)
{
    TempDir in;
    savePicture(in.file("good.bmp"));
    test::writeFile(in.file("broken.png"), std::string("not a picture"));
    // Reading the broken file directly gives the library's own message, so the test does not
    // depend on its wording. The expected reason is that message with the file name in front.
    const std::string loadReason = "broken.png: " + readImageFile(in.file("broken.png")).error().message;
    struct Case {
        OperationKind operation;
        int percent;
        const char* errorLine;
        std::string reason;  ///< empty: any reason that names good.bmp
    };
    const Case cases[] = {
        {OperationKind::FormatOnly, 10000, "파일을 읽어들일 수 없습니다.", loadReason},
        {OperationKind::Resize, 0, "이미지 변환 실패", ""},  // 0 % is no size
    };
    for (const Case& c : cases) {
        for (int threads : {1, 3}) {
            TempDir out;
            ConversionJob job;
            prepareJob(job, out.path(), ".png");
            job.operation = c.operation;
            job.resize.percent = c.percent;
            // In the load case only broken.png fails, which makes one failure. In the resize case
            // good.bmp is listed twice and fails both times, which makes two.
            job.files = {c.reason.empty() ? in.file("good.bmp") : in.file("broken.png"), in.file("good.bmp")};
            RecordingSink sink;
            ConversionWorker worker(job, sink);
            runJobParallel(job, worker, threads);
            const int failures = c.reason.empty() ? 2 : 1;
            ASSERT_EQ(int(sink.reasons.size()), failures) << c.errorLine << ", threads " << threads;
            EXPECT_EQ(sink.errorLines(), failures);
            for (const auto& [text, before] : sink.reasons) {
                ASSERT_GE(before, 1u);
                // The line just before the reason must be this file's error line, also with three
                // threads, where another file's lines could otherwise slip in between.
                EXPECT_EQ(sink.lines[before - 1].kind, LogKind::Error);
                EXPECT_EQ(sink.lines[before - 1].text, c.errorLine);
                if (c.reason.empty()) {
                    // Something must follow the file name: a bare "good.bmp: " would not be a
                    // reason.
                    EXPECT_GT(text.size(), std::string("good.bmp: ").size()) << text;
                }
                // Finding the text at position 0 is a test for how the reason starts; rfind with 0
                // looks nowhere else.
                EXPECT_EQ(text.rfind(c.reason.empty() ? "good.bmp: " : c.reason, 0), 0u) << text;
            }
        }
    }
}

// Four threads compete for one name. Choosing a free name and claiming it must act as one step, or
// two threads could pick the same name and fewer than twelve files would remain.
TEST(ConversionJob, ParallelRunsNeverShareAResultName)
{
    TempDir in, out;
    ConversionJob job;
    prepareJob(job, out.path(), ".png");
    // Twelve sources whose results all want the name a.png.
    for (int i = 0; i < 12; ++i) {
        const std::string folder = in.file("d" + std::to_string(i));
        ::mkdir(folder.c_str(), 0755);
        savePicture(folder + "/a.bmp");
        job.files.push_back(folder + "/a.bmp");
    }
    // One source that does not exist adds a single error among the twelve successes.
    job.files.push_back(in.file("missing.bmp"));
    RecordingSink sink;
    ConversionWorker worker(job, sink);
    runJobParallel(job, worker, 4);
    EXPECT_EQ(job.errorCount, 1);
    const auto names = test::listFolder(out.path());
    EXPECT_EQ(names.size(), 12u);
    EXPECT_TRUE(std::count(names.begin(), names.end(), "a.png"));
    // Twelve results are a.png and then a[0].png to a[10].png, so this last number shows that none
    // was skipped.
    EXPECT_TRUE(std::count(names.begin(), names.end(), "a[10].png"));
    // Each file's lines arrive together: an error line follows its own file line.
    for (std::size_t i = 0; i < sink.lines.size(); ++i) {
        if (sink.lines[i].kind == LogKind::Error) {
            EXPECT_NE(sink.lines[i - 1].text.find("missing.bmp"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace vantelo
