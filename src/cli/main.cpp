// vantelo-convert: the program's conversion jobs from a terminal, files in parallel.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "cli_options.h"
#include "convert/conversion_job.h"
#include "convert/job_runner.h"
#include "convert/thumbnail_warmup.h"
#include "imagefiles/bitmap.h"
#include "imagefiles/temporary_files.h"
#include "ops/resample.h"
#include "settings/catalogue.h"
#include "settings/settings.h"
#include "settings/codec_settings.h"
#include "settings/settings_file.h"
#include "thumbnails/freedesktop_thumbnails.h"
#include "version.h"

namespace {

using namespace vantelo;

// A line as the terminal shows it: control characters in a file name (a line
// break, an escape sequence) are written as \n, \t or \xNN, so one file stays
// one line and a name cannot drive the terminal.
std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// The converter's own error lines. Libraries write debug lines of their own
// on standard error (libjxl one for every check a damaged file fails): for
// the run that descriptor leads to /dev/null and the converter writes to a
// copy of it made first. Sanitizer builds keep it, for their reports.
std::FILE* g_errors = stderr;

void keepStandardErrorForOurselves()
{
#if defined(__SANITIZE_ADDRESS__)
    return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return;
#endif
#endif
    const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::FILE* errors = copy >= 0 ? ::fdopen(copy, "w") : nullptr;
    if (!errors || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
        if (errors)
            std::fclose(errors);
        else if (copy >= 0)
            ::close(copy);
    } else {
        std::setvbuf(errors, nullptr, _IONBF, 0);
        g_errors = errors;
    }
    if (null >= 0)
        ::close(null);
}

// Log lines on stdout, errors and their reasons on stderr (in red on a
// terminal), and, on a terminal, a progress bar on stderr kept below them.
class TerminalSink : public JobSink {
public:
    TerminalSink(bool quiet, std::size_t total) : m_quiet(quiet), m_total(total)
    {
        m_colour = ::isatty(::fileno(g_errors));
        m_bar = ::isatty(::fileno(g_errors)) && !quiet;
    }

    void addmsg(const std::string& text, LogKind kind) override
    {
        std::lock_guard lock(m_mutex);
        clearBar();
        const std::string line = printable(text);
        if (kind == LogKind::Error) {
            // Quiet runs still say which file an error belongs to.
            std::fflush(stdout);
            if (m_quiet && !m_lastFileLine.empty())
                std::fprintf(g_errors, "%s\n", m_lastFileLine.c_str());
            m_lastFileLine.clear();
            if (m_colour)
                std::fprintf(g_errors, "\033[31m%s\033[0m\n", line.c_str());
            else
                std::fprintf(g_errors, "%s\n", line.c_str());
            std::fflush(g_errors);
        } else if (!m_quiet) {
            std::fprintf(stdout, "%s\n", line.c_str());
        } else {
            m_lastFileLine = line;
        }
        std::fflush(stdout);
        drawBar();
    }

    // Why the file named by the error line above failed, quiet or not.
    void addReason(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        clearBar();
        std::fprintf(g_errors, "%s\n", printable(text).c_str());
        std::fflush(g_errors);
        drawBar();
    }

    // The GIF encoder's running percentage: the progress bar says enough.
    void replaceProgressLine(const std::string&) override {}

    void fileDone(bool) override
    {
        std::lock_guard lock(m_mutex);
        ++m_done;
        clearBar();
        drawBar();
    }

    void finish()
    {
        std::lock_guard lock(m_mutex);
        clearBar();
        m_bar = false;
    }

private:
    void clearBar()
    {
        if (m_bar && m_barShown) {
            std::fputs("\r\033[K", g_errors);
            m_barShown = false;
        }
    }
    void drawBar()
    {
        if (!m_bar)
            return;
        constexpr int kWidth = 30;
        const int filled = m_total ? int(m_done * kWidth / m_total) : kWidth;
        std::string bar(std::size_t(filled), '#');
        bar.resize(kWidth, '.');
        std::fprintf(g_errors, "[%s] %zu/%zu", bar.c_str(), m_done, m_total);
        std::fflush(g_errors);
        m_barShown = true;
    }

    std::mutex m_mutex;
    bool m_quiet;
    bool m_colour = false;
    bool m_bar = false;
    bool m_barShown = false;
    std::size_t m_total;
    std::size_t m_done = 0;
    std::string m_lastFileLine;
};

// Ctrl-C, kill and a closed terminal, taken on a thread of their own: the
// first stops the run the way the stop button does (the files under way end,
// no new one starts), a second ends the process at once after removing the
// temporaries of the writes still under way.
class StopSignals {
public:
    StopSignals()
    {
        sigemptyset(&m_set);
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&m_set, s);
        // Blocked before any other thread starts, so every thread inherits it
        // and only the watcher takes them.
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
    }
    void watch(ConversionWorker& worker)
    {
        std::thread([this, &worker] {
            for (;;) {
                int signal = 0;
                if (sigwait(&m_set, &signal) != 0)
                    continue;
                if (m_received.exchange(signal) != 0) {
                    removeTemporariesUnderWay();
                    ::_exit(128 + signal);
                }
                worker.requestStop();
            }
        }).detach();
    }
    /// The first signal taken, 0 when none.
    int received() const { return m_received.load(); }

private:
    sigset_t m_set{};
    std::atomic<int> m_received{0};
};

// The settings a run starts from; problem says what is wrong with --settings
// (empty when nothing is).
Settings settingsFor(const cli::Options& o, std::string& problem)
{
    // Without any settings file: what a settings file without those keys gives
    // (compressed PNG and so on), not the desktop program's first-start values.
    Settings settings = keyDefaults();
    problem.clear();
    if (!o.settingsFile.empty()) {
        struct stat st {};
        if (::stat(o.settingsFile.c_str(), &st) != 0) {
            problem = "not found";
            return settings;
        }
        // A folder, a device or a file this user may not read is no settings file either.
        if (!S_ISREG(st.st_mode) || ::access(o.settingsFile.c_str(), R_OK) != 0) {
            problem = "is not a readable file";
            return settings;
        }
        loadSettings(o.settingsFile, settings);
    } else {
        const auto exe = executablePath();
        if (!exe.empty()) {
            const auto ini = iniPathFor(exe.parent_path() / "vantelo");
            if (std::filesystem::exists(ini))
                loadSettings(ini, settings);
        }
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv)
{
    // Every file's bitmap is freed and the next one allocated at about the same
    // size: keep that memory in the heap instead of unmapping and faulting it in
    // again for each file (that costs more than decoding a JPEG).
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::vector<std::string> args(argv + 1, argv + argc);
    const cli::Parsed parsed = cli::parseArguments(args);
    const cli::Options& o = parsed.options;
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "vantelo-convert: %s\nTry 'vantelo-convert --help'.\n", parsed.error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(cli::usageText().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("vantelo-convert %s\n", kVersion);
        return 0;
    }

    if (o.maxPixels)
        setPixelLimit(std::uint64_t(*o.maxPixels));
    keepStandardErrorForOurselves();
    if (o.warmThumbnails) {
        const std::string root = thumbnailRoot();
        if (root.empty()) {
            std::fprintf(g_errors, "vantelo-convert: no thumbnail folder (set HOME or XDG_CACHE_HOME)\n");
            return 2;
        }
        const int threads = o.jobs > 0 ? o.jobs : int(std::max(1u, std::thread::hardware_concurrency()));
        const WarmupCounts counts =
            warmThumbnails(o.files, threads, root, [](const std::string& path, const std::string& message) {
                std::fprintf(stdout, "%s: %s\n", path.c_str(), message.c_str());
            });
        std::printf("%d written, %d skipped, %d failed\n", counts.written, counts.skipped, counts.failed);
        return counts.failed == 0 ? 0 : 1;
    }

    const auto exe = executablePath();
    initTranslation(exe.empty() ? std::filesystem::current_path() : exe.parent_path(),
                    o.language.empty() ? std::nullopt : std::optional<std::string>(o.language));

    std::string settingsProblem;
    Settings settings = settingsFor(o, settingsProblem);
    if (!settingsProblem.empty()) {
        std::fprintf(g_errors, "vantelo-convert: settings file '%s' %s\n", o.settingsFile.c_str(),
                     settingsProblem.c_str());
        return 2;
    }
    for (const cli::CodecValue& given : o.codec)
        setFromOption(settings, *given.setting, *given.option, given.value);
    if (o.workResampler)
        settings.sampleModeW = *o.workResampler;
    if (o.keepMetadata)
        settings.keepMetadata = true;
    if (o.autoOrient)
        settings.autoOrient = *o.autoOrient;
    if (o.maxPixels)
        settings.maxPixels = *o.maxPixels;
    setPixelLimit(std::uint64_t(settings.maxPixels));

    std::error_code ec;
    std::filesystem::path output = o.output;
    while (output.has_relative_path() && !output.has_filename())
        output = output.parent_path();  // "out/" -> "out"
    if (!output.parent_path().empty())
        std::filesystem::create_directories(output.parent_path(), ec);

    ConversionJob job;
    job.files = o.files;
    job.targetFolder = output.string();
    job.formatOverride = !o.format.empty();
    job.overrideExtension = o.format;
    copyCodecSettings(settings, job);
    job.overwrite = settings.overwrite && !o.noOverwrite;
    job.keep32Bit = o.keep32Bit;
    job.keepTime = o.keepTime;
    job.lossless = o.lossless;
    job.pauses = false;
    job.bindToFirstProcessor = false;
    cli::applyOperation(o, job);

    const int threads = o.jobs > 0 ? o.jobs : int(std::max(1u, std::thread::hardware_concurrency()));
    StopSignals signals;  // no other thread runs yet
    TerminalSink sink(o.quiet, job.files.size());
    ConversionWorker worker(job, sink);
    signals.watch(worker);
    runJobParallel(job, worker, threads);
    sink.finish();
    if (const int signal = signals.received(); signal != 0) {
        std::fprintf(g_errors, "vantelo-convert: stopped by signal %d (%s)\n", signal, strsignal(signal));
        return 128 + signal;
    }
    return job.allSucceeded ? 0 : 1;
}
