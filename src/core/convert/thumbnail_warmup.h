// Writing the freedesktop thumbnails of whole folders ahead of browsing them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vantelo {

struct WarmupCounts {
    int written = 0;
    int skipped = 0;  ///< already had a current thumbnail
    int failed = 0;
};

/// Makes the normal thumbnail of every readable picture in each folder (not
/// recursive) that has no current one, up to threads files at once, into the
/// thumbnail cache under root. onFailure(path, message) is called for each
/// file (or folder) that failed, from any of the threads, one call at a time.
WarmupCounts warmThumbnails(const std::vector<std::string>& folders, int threads, const std::string& root,
                            const std::function<void(const std::string&, const std::string&)>& onFailure);

}  // namespace vantelo
