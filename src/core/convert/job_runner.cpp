// The conversion worker: for each file load, operate, save and log.
#include "convert/job_runner.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include "convert/animated_gif_resize.h"
#include "convert/job_operations.h"
#include "convert/unique_name.h"
#include "imagefiles/format_table.h"
#include "imagefiles/jpeg_transform.h"
#include "imagefiles/orientation.h"
#include "imagefiles/photo_metadata.h"
#include "imagefiles/temporary_files.h"
#include "imagefiles/vanteloImaging.h"
#include "settings/catalogue.h"
#include "text_format.h"

namespace vantelo {
namespace {

constexpr int kStepPause = 70;
// How often a result whose free name another program took meanwhile tries the next one.
constexpr int kNameAttempts = 100;

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Collects one file's log lines so parallel files never interleave theirs.
class FileLog : public JobSink {
public:
    void addmsg(const std::string& text, LogKind kind) override { m_lines.push_back({text, kind, false}); }
    void addReason(const std::string& text) override { m_lines.push_back({text, LogKind::Error, true}); }
    void replaceProgressLine(const std::string& text) override
    {
        for (auto line = m_lines.rbegin(); line != m_lines.rend(); ++line)
            if (line->kind == LogKind::Progress && !line->reason) {
                line->text = text;
                return;
            }
        addmsg(text, LogKind::Progress);
    }
    void flushTo(JobSink& sink)
    {
        for (const Line& line : m_lines) {
            if (line.reason)
                sink.addReason(line.text);
            else
                sink.addmsg(line.text, line.kind);
        }
        m_lines.clear();
    }

private:
    struct Line {
        std::string text;
        LogKind kind;
        bool reason;
    };
    std::vector<Line> m_lines;
};

// The save step's checks around a writer. A run's own result names were free
// when it claimed them: one that exists now was taken by another program
// meanwhile, never deleted (claimedFree), and the result tries the next name.
Status writeResult(const ConversionJob& job, const std::string& target, bool claimedFree,
                   const std::function<Status()>& write)
{
    Status result;
    // One look at the name: a file that appears after it is caught by the
    // rename that never replaces, never deleted here.
    const bool exists = pathExists(target);
    if (exists && claimedFree) {
        result = Error{"the name was taken meanwhile", ErrorKind::Exists};
    } else if (exists && !job.overwrite) {
        result = Error::io("the file exists");
    } else if (exists && ::unlink(target.c_str()) != 0) {
        result = Error::io(std::string("cannot remove the existing file: ") + std::strerror(errno));
    } else {
        try {
            result = write();
        } catch (const std::bad_alloc&) {
            result = Error::outOfMemory();
        } catch (...) {
            result = Error{"the file could not be saved", ErrorKind::Failed};
        }
    }
    return result;
}

// The save step without releasing the bitmap; metadata, when given, goes into
// the result as far as its format carries it (what the writer left out, and
// why, goes to leftOut).
Status writeJobResult(const ConversionJob& job, const std::string& target, const Bitmap& bitmap, int sourceBitDepth,
                      bool claimedFree, const PhotoMetadata* metadata = nullptr, LeftOutMetadata* leftOut = nullptr)
{
    return writeResult(job, target, claimedFree, [&] {
        const int depth = resultBitDepth(job.keep32Bit, sourceBitDepth);
        EncodeOptions options = job.codecSettings;
        options.metadata = metadata;
        options.leftOut = leftOut;
        // Never replace a file that appeared meanwhile: results do not overwrite.
        return writeImageFile(target, bitmap, depth, options, false);
    });
}

// A file's bytes as the result, through the same temporary name and rename.
Status writeBytesResult(const ConversionJob& job, const std::string& target, const std::vector<std::uint8_t>& bytes)
{
    return writeResult(job, target, true, [&] {
        return writeFileAtomically(
            target,
            [&](std::FILE* out) -> Status {
                if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
                    return Error::io("could not write the file");
                return {};
            },
            false);
    });
}

// The metadata a result carries: the source's, with its EXIF block made ready
// (thumbnail dropped, orientation tag set); a block that cannot be made ready
// is left out and the log says why.
const PhotoMetadata* metadataToCarry(const ConversionJob& job, PhotoMetadata& metadata, const std::string& fileName,
                                     JobSink& log)
{
    if (!job.keepMetadata)
        return nullptr;
    if (!metadata.exif.empty()) {
        const std::string why = exifReadyToWrite(metadata.exif, metadata.orientation);
        if (!why.empty()) {
            metadata.exif.clear();
            log.addmsg(tr("EXIF 정보를 옮기지 않습니다."), LogKind::Normal);
            log.addReason(fileName + ": " + why);
        }
    }
    return &metadata;
}

// The lossless operation of a job, when it has one for this source and target.
std::optional<JpegTurn> losslessTurnFor(const ConversionJob& job, const std::string& source, const std::string& target)
{
    if (FileKindFromExtension(source) != FileKind::Jpeg || FileKindFromExtension(target) != FileKind::Jpeg)
        return std::nullopt;
    switch (job.operation) {
    case OperationKind::TurnLeft: return JpegTurn::Left;
    case OperationKind::TurnRight: return JpegTurn::Right;
    case OperationKind::FlipH: return JpegTurn::FlipH;
    case OperationKind::FlipV: return JpegTurn::FlipV;
    default: return std::nullopt;
    }
}

// The lossless turn of a JPEG file; nothing when the normal path must do the
// work instead (the log says why).
std::optional<TransformedJpeg> losslessResult(const ConversionJob& job, const std::string& source,
                                              const std::string& target, JobSink& log)
{
    const std::optional<JpegTurn> turn = losslessTurnFor(job, source, target);
    Result<TransformedJpeg> done =
        Error{"only JPEG to JPEG turns and flips are lossless", ErrorKind::Unsupported};
    if (turn) {
        const auto bytes = readPictureFile(source);
        done = bytes ? transformJpegLosslessly(*bytes, *turn, job.autoOrient) : Result<TransformedJpeg>(bytes.error());
    }
    if (!done) {
        log.addmsg(tr("무손실 변환을 할 수 없어 보통 변환을 합니다."), LogKind::Normal);
        log.addReason(fileNameOf(source) + ": " + done.error().message);
        return std::nullopt;
    }
    if (done->trimmed())
        log.addmsg(formatText(tr("가장자리를 잘라냈습니다: %dx%d → %dx%d"),
                              {std::to_string(done->fullWidth), std::to_string(done->fullHeight),
                               std::to_string(done->width), std::to_string(done->height)}),
                   LogKind::Normal);
    return std::move(*done);
}

// The result takes its source's modification time.
void keepModificationTime(const std::string& source, const std::string& result, JobSink& log)
{
    struct stat st {};
    timespec times[2] = {{0, UTIME_OMIT}, {}};
    if (::stat(source.c_str(), &st) == 0) {
        times[1] = st.st_mtim;
        if (::utimensat(AT_FDCWD, result.c_str(), times, 0) == 0)
            return;
    }
    log.addmsg(tr("수정 시각을 옮길 수 없습니다."), LogKind::Error);
    log.addReason(fileNameOf(result) + ": " + std::strerror(errno));
}

enum class FileOutcome { Done, Failed, EndRun };

// One file of the run: where it comes from, where its result goes, and where
// its log lines go.
struct FileRun {
    ConversionJob& job;
    ConversionWorker& worker;
    const std::string& source;
    std::string target;
    JobSink& log;
    NameHints& names;

    // The window's line, then the library's reason for the command line.
    FileOutcome fail(const char* message, const Error& why) const
    {
        log.addmsg(tr(message), LogKind::Error);
        log.addReason(fileNameOf(source) + ": " + why.message);
        return FileOutcome::Failed;
    }
};

// The save step of every path: write tries the run's free name for the
// target, and the next one when another program took it between the check and
// the rename. Then the bitmap is released, the outcome logged and the source's
// modification time carried on request.
FileOutcome saveFile(FileRun& run, Bitmap& bitmap, const std::function<Status(const std::string& name)>& write)
{
    Status saved;
    std::string savedName;
    for (int attempt = 1;; ++attempt) {
        const std::string name = claimTargetName(run.target, &run.names);
        try {
            saved = write(name);
        } catch (const std::bad_alloc&) {
            saved = Error::outOfMemory();
        } catch (...) {
            saved = Error{"the file could not be saved", ErrorKind::Failed};
        }
        releaseTargetName(name);
        savedName = name;
        if (saved || saved.error().kind != ErrorKind::Exists || attempt == kNameAttempts)
            break;
    }
    bitmap.clear();
    if (!saved) {
        run.fail("파일을 저장할 수 없습니다.", saved.error());
        run.worker.pause(kStepPause);
        return FileOutcome::Failed;
    }
    if (run.job.keepTime)
        keepModificationTime(run.source, savedName, run.log);
    run.worker.pause(kStepPause);
    return FileOutcome::Done;
}

// A JPEG turned losslessly: its new bytes are the result, no picture decoded.
FileOutcome losslessFile(FileRun& run, Bitmap& bitmap, const TransformedJpeg& lossless)
{
    run.worker.pause(kStepPause);
    return saveFile(run, bitmap,
                    [&](const std::string& name) { return writeBytesResult(run.job, name, lossless.bytes); });
}

// An animated GIF resized into a GIF: read once, as its frames.
FileOutcome animatedGifFile(FileRun& run, Bitmap& bitmap)
{
    const Result<GifResizeSource> gif = readGifResizeSource(run.source);
    if (!gif)
        return run.fail("파일을 읽어들일 수 없습니다.", gif.error());
    run.worker.pause(kStepPause);
    return saveFile(run, bitmap, [&](const std::string& name) {
        return resizeGifAnimation(run.job, *gif, name, run.worker, run.log);
    });
}

// Whether the operation's result is the same whichever way up the picture is:
// only then can a result keep its source's orientation tag unturned.
bool worksPixelByPixel(OperationKind operation)
{
    switch (operation) {
    case OperationKind::FormatOnly:
    case OperationKind::Colour:
    case OperationKind::Gamma:
    case OperationKind::Greyscale: return true;
    default: return false;
    }
}

// Whether a result of this kind, written with carried, holds orientation as
// its readers see it: TIFF and JPEG XL in a field of their own, JPEG, PNG and
// WebP in the EXIF block (AVIF readers go by the container's transforms, which
// the writer does not set).
bool orientationWritten(FileKind target, const PhotoMetadata& carried, int orientation)
{
    switch (target) {
    case FileKind::Tiff:
    case FileKind::Jxl: return true;
    case FileKind::Jpeg:
    case FileKind::Png:
    case FileKind::WebP: return exifOrientation(carried.exif) == orientation;
    default: return false;
    }
}

// Any other file: decoded as one picture, the job's operation run on it, and
// saved with the source's metadata as far as the job keeps it.
FileOutcome pictureFile(FileRun& run, Bitmap& bitmap)
{
    ConversionJob& job = run.job;
    Result<Decoded> decoded = readImageFile(run.source);
    if (!decoded)
        return run.fail("파일을 읽어들일 수 없습니다.", decoded.error());
    bitmap = std::move(decoded->bitmap);
    const int depth = decoded->bitDepth;
    PhotoMetadata metadata = std::move(decoded->metadata);
    const int orientation = metadata.orientation != 0 ? metadata.orientation : exifOrientation(metadata.exif);
    const PhotoMetadata* carried = metadataToCarry(job, metadata, fileNameOf(run.source), run.log);
    // Turned upright on request, unless the result keeps the tag and the
    // operation does not care which way up the picture is. A turned picture is
    // sized by the operation as it is shown, and its tag reads 1 from here on.
    const bool tagKept = carried && worksPixelByPixel(job.operation) &&
                         orientationWritten(FileKindFromExtension(run.target), *carried, orientation);
    if (job.autoOrient && !tagKept && orientation >= 2 && orientation <= 8) {
        if (Status turned = orientUpright(bitmap, orientation); !turned)
            return run.fail("파일을 읽어들일 수 없습니다.", turned.error());
        metadata.orientation = 1;
        if (!metadata.exif.empty())
            setExifOrientation(metadata.exif, 1);
    }
    run.worker.pause(kStepPause);

    if (JobOperation operation = operationFor(job.operation)) {
        Status done;
        try {
            done = operation(job, bitmap, &run.worker);
        } catch (...) {
            return FileOutcome::EndRun;  // an operation that throws ends the whole run
        }
        if (!done && done.error().kind == ErrorKind::RunAborted)
            return FileOutcome::EndRun;
        if (!done) {
            run.worker.pause(kStepPause);
            return run.fail("이미지 변환 실패", done.error());
        }
    }

    LeftOutMetadata leftOut;
    const FileOutcome outcome = saveFile(run, bitmap, [&](const std::string& name) {
        return writeJobResult(job, name, bitmap, depth, true, carried, &leftOut);
    });
    if (outcome == FileOutcome::Done && !leftOut.profile.empty()) {
        run.log.addmsg(tr("색 프로파일을 옮기지 않습니다."), LogKind::Normal);
        run.log.addReason(fileNameOf(run.source) + ": " + leftOut.profile);
    }
    return outcome;
}

// One file: load, operate, save. Lines go to log; the bitmap is the caller's.
FileOutcome processFile(ConversionJob& job, ConversionWorker& worker, std::size_t index, Bitmap& bitmap,
                        JobSink& log, NameHints& names)
{
    const std::size_t n = job.files.size();
    const std::string& source = job.files[index];
    FileRun run{job, worker, source, targetNameFor(job, source), log, names};
    log.addmsg(formatText("- (%d/%d) %s ", {std::to_string(index + 1), std::to_string(n), fileNameOf(source)}),
               LogKind::Normal);

    const bool gifPath = job.operation == OperationKind::Resize && FileKindFromExtension(source) == FileKind::Gif &&
                         FileKindFromExtension(run.target) == FileKind::Gif;
    // A lossless JPEG turn needs no picture at all.
    const std::optional<TransformedJpeg> lossless =
        job.lossless ? losslessResult(job, source, run.target, log) : std::nullopt;
    if (lossless)
        return losslessFile(run, bitmap, *lossless);
    if (gifPath)
        return animatedGifFile(run, bitmap);
    return pictureFile(run, bitmap);
}

// Steps before the files: caption, count, progress range, target folder.
bool prepareRun(ConversionJob& job, ConversionWorker& worker)
{
    JobSink& sink = worker.sink();
    sink.setCaption(tr("변환 ") + job.overrideExtension);
    // One file has a line of its own, so languages with plurals can say it.
    sink.addmsg(job.files.size() == 1 ? tr("* 전체 1 파일")
                                      : formatText(tr("* 전체 %d 파일"), {std::to_string(job.files.size())}),
                LogKind::Normal);
    sink.setProgressRange(int(job.files.size()));
    sink.setProgress(1);
    if (!pathExists(job.targetFolder) && ::mkdir(job.targetFolder.c_str(), 0777) != 0) {
        sink.addmsg(tr("폴더를 생성할 수 없습니다."), LogKind::Error);
        job.errorCount = 1;
        return false;
    }
    // What a killed run into this folder left behind.
    removeStaleTemporaries(job.targetFolder);
    return true;
}

void finishRun(ConversionJob& job, ConversionWorker& worker, bool succeeded)
{
    job.allSucceeded = succeeded && job.errorCount == 0;
    if (!job.allSucceeded)
        worker.sink().setErrorLabel(formatText(tr("오류발생 : %d"), {std::to_string(job.errorCount.load())}));
}

void bindToFirstProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

}  // namespace

std::string targetNameFor(const ConversionJob& job, const std::string& source)
{
    std::string name = fileNameOf(source);
    if (job.formatOverride) {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.erase(dot);
        name += job.overrideExtension;
    }
    return job.targetFolder + "/" + name;
}

int resultBitDepth(bool keep32Bit, int sourceBitDepth) { return keep32Bit ? 0 : sourceBitDepth; }

void TransProc(ConversionJob& job, ConversionWorker& worker)
{
    runJobParallel(job, worker, 1);
}

void runJobParallel(ConversionJob& job, ConversionWorker& worker, int threads)
{
    job.running = true;
    job.allSucceeded = false;
    job.errorCount = 0;
    if (worker.stopRequested()) {
        job.running = false;
        return;
    }
    if (job.files.empty()) {
        job.allSucceeded = true;
        job.running = false;
        return;
    }
    if (!prepareRun(job, worker)) {
        finishRun(job, worker, false);
        job.running = false;
        return;
    }

    // The window's image blend converts its first file only: the second entry is the overlay.
    const bool firstFileOnly = job.operation == OperationKind::BlendImage && job.blendOverlayPath.empty();
    const std::size_t n = firstFileOnly ? std::min<std::size_t>(1, job.files.size()) : job.files.size();
    std::atomic<std::size_t> next{0};
    NameHints names;
    std::atomic<bool> endRun{false};
    std::atomic<bool> stopped{false};
    std::mutex sinkMutex;
    JobSink& sink = worker.sink();

    if (threads <= 1) {
        Bitmap bitmap;  // one file's picture at a time
        for (std::size_t i = 0; i < n; ++i) {
            sink.setProgress(int(i + 1));
            const FileOutcome outcome = processFile(job, worker, i, bitmap, sink, names);
            if (outcome == FileOutcome::EndRun) {
                bitmap.clear();
                job.allSucceeded = false;
                job.running = false;
                return;
            }
            if (outcome == FileOutcome::Failed)
                ++job.errorCount;
            sink.fileDone(outcome == FileOutcome::Done);
            if (worker.stopRequested()) {
                stopped = true;
                break;
            }
            worker.pause(kStepPause);
        }
    } else {
        std::atomic<int> done{0};
        auto body = [&] {
            Bitmap bitmap;
            FileLog log;
            for (;;) {
                if (worker.stopRequested() || endRun) {
                    stopped = stopped || worker.stopRequested();
                    return;
                }
                const std::size_t i = next++;
                if (i >= n)
                    return;
                const FileOutcome outcome = processFile(job, worker, i, bitmap, log, names);
                if (outcome == FileOutcome::EndRun)
                    endRun = true;
                if (outcome == FileOutcome::Failed)
                    ++job.errorCount;
                std::lock_guard lock(sinkMutex);
                log.flushTo(sink);
                sink.setProgress(++done);
                sink.fileDone(outcome == FileOutcome::Done);
            }
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads && std::size_t(t) < n; ++t)
            helpers.emplace_back(body);
        body();
        for (auto& t : helpers)
            t.join();
        if (endRun) {
            job.allSucceeded = false;
            job.running = false;
            return;
        }
    }
    finishRun(job, worker, !stopped);
    job.running = false;
}

ConversionWorker::~ConversionWorker()
{
    requestStop();
    wait();
}

void ConversionWorker::start(int threads)
{
    m_job.running = true;
    m_thread = std::thread([this, threads] {
        if (m_job.bindToFirstProcessor)
            bindToFirstProcessor();
        if (threads <= 1)
            TransProc(m_job, *this);
        else
            runJobParallel(m_job, *this, threads);
    });
}

void ConversionWorker::requestStop()
{
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
}

bool ConversionWorker::stopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_stop;
}

void ConversionWorker::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void ConversionWorker::pause(int milliseconds)
{
    if (!m_job.pauses || milliseconds <= 0)
        return;
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_stop; });
}

void ConversionWorker::addmsg(const std::string& text, bool isError)
{
    m_sink.addmsg(text, isError ? LogKind::Error : LogKind::Normal);
}

}  // namespace vantelo
