// Where a conversion run's reports go: log lines, progress, caption, error count.
#pragma once

#include <string>

namespace vantelo {

enum class LogKind { Normal, Error, Progress };

/// Where the worker's reports go. Called on the worker's thread(s), in the order
/// produced; a window's sink hands them on to its interface thread.
class JobSink {
public:
    virtual ~JobSink() = default;
    virtual void addmsg(const std::string& text, LogKind kind) = 0;
    /// Replaces the last progress line (GIF encoder progress).
    virtual void replaceProgressLine(const std::string& text) { addmsg(text, LogKind::Progress); }
    virtual void setProgressRange(int /*maximum*/) {}
    virtual void setProgress(int /*position*/) {}
    virtual void setCaption(const std::string& /*text*/) {}
    virtual void setErrorLabel(const std::string& /*text*/) {}
    /// One file is done (the command line's progress bar counts these).
    virtual void fileDone(bool /*succeeded*/) {}
    /// Why a file failed, as the library said it ("name: reason"), right after
    /// the failure's log line; the window's log does not show these.
    virtual void addReason(const std::string& /*text*/) {}
};

}  // namespace vantelo
