// Writing the freedesktop thumbnails of whole folders ahead of browsing them.
#include "convert/thumbnail_warmup.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "imagefiles/format_table.h"
#include "thumbnails/freedesktop_thumbnails.h"
#include "thumbnails/thumbnail_cell.h"

namespace vantelo {

// Lists the pictures of all folders first, then lets the calling thread and its helpers work
// through that one list. The list no longer changes once they start, so they read it without a
// lock and share only atomic counters and the locked failure report.
WarmupCounts warmThumbnails(const std::vector<std::string>& folders, int threads, const std::string& root,
                            const std::function<void(const std::string&, const std::string&)>& onFailure)
{
    namespace fs = std::filesystem;
    WarmupCounts counts;
    std::mutex reportMutex;
    auto report = [&](const std::string& path, const std::string& message) {
        // Guards the plain failed count and also covers the callback, so a slow onFailure holds up
        // other threads that fail.
        std::lock_guard lock(reportMutex);
        ++counts.failed;
        if (onFailure)
            onFailure(path, message);
    };

    // The pictures to look at: readable kinds by extension, as the browser lists them.
    const std::string extensions = extensionList();
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        std::error_code ec;
        // Freedesktop thumbnails are keyed by the file's absolute URI, so a relative folder must
        // be resolved first.
        const fs::path base = fs::absolute(folder, ec).lexically_normal();
        fs::directory_iterator it(base, ec);
        if (ec) {
            report(folder, "cannot read the folder");
            continue;
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            // Kept apart from ec so that an entry whose type cannot be read is passed over without
            // ending the listing.
            std::error_code typeError;
            if (it->is_regular_file(typeError) && IsImageFile(it->path().filename().string(), extensions))
                files.push_back(it->path().string());
            if (ec)
                break;
        }
    }

    std::atomic<std::size_t> next{0};
    std::atomic<int> written{0}, skipped{0};
    auto body = [&] {
        // The atomic increment hands each index to exactly one thread.
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const std::string& file = files[i];
            if (hasCurrentThumbnail(file, root)) {
                ++skipped;
                continue;
            }
            auto thumbnail = makeNormalThumbnail(file);
            if (!thumbnail) {
                report(file, thumbnail.error().message);
                continue;
            }
            if (Status s = writeThumbnail(file, *thumbnail, root); !s) {
                report(file, s.error().message);
                continue;
            }
            ++written;
        }
    };
    std::vector<std::thread> helpers;
    // Counting from 1 leaves a place for the calling thread: 8 threads and 3 files start 2
    // helpers, and 0 threads starts none.
    for (int t = 1; t < threads && std::size_t(t) < files.size(); ++t)
        helpers.emplace_back(body);
    body();
    // Joining comes before the counts are read and before the locals that body refers to go away.
    for (auto& t : helpers)
        t.join();
    counts.written = written;
    counts.skipped = skipped;
    return counts;
}

}  // namespace vantelo
