// The conversion worker: runs a job file by file (load, operate, save, log) on a
// thread of its own and reports through a sink.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "convert/conversion_job.h"
#include "convert/job_sink.h"
#include "ops/operation_control.h"

namespace vantelo {

/// Runs one job. The owner starts it, may ask it to stop, and waits for it.
class ConversionWorker : public OperationControl {
public:
    ConversionWorker(ConversionJob& job, JobSink& sink) : m_job(job), m_sink(sink) {}
    ~ConversionWorker();
    ConversionWorker(const ConversionWorker&) = delete;
    ConversionWorker& operator=(const ConversionWorker&) = delete;

    /// Start the run on a new thread: TransProc with one file at a time, or, with
    /// threads above 1, that many files at once (no pauses then).
    void start(int threads = 1);
    /// Ask the run to end after the files being worked on.
    void requestStop();
    bool stopRequested() const override;
    /// Wait until the run has ended.
    void wait();

    /// Sleep for the job's pause (nothing when the job has no pauses); a stop
    /// request ends the sleep early.
    void pause(int milliseconds) override;
    void addmsg(const std::string& text, bool isError);

    ConversionJob& job() { return m_job; }
    JobSink& sink() { return m_sink; }

private:
    ConversionJob& m_job;
    JobSink& m_sink;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

/// The whole job, one file after the other, on the calling thread.
void TransProc(ConversionJob& job, ConversionWorker& worker);

/// The whole job with up to threads files at once, on the calling thread and
/// helpers; each file's log lines reach the sink together.
void runJobParallel(ConversionJob& job, ConversionWorker& worker, int threads);

/// The target name of a source: the target folder plus the source's file name,
/// with its final extension replaced by overrideExtension when formatOverride is set.
std::string targetNameFor(const ConversionJob& job, const std::string& source);

/// The depth a job saves a result at (writeImageFile's bitDepth): 32 bits
/// when it keeps them (keep32Bit), else its source's depth.
int resultBitDepth(bool keep32Bit, int sourceBitDepth);

}  // namespace vantelo
