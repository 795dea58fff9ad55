// The finished thumbnail cells of an image list, keyed by path hash: the
// renderer thread adds them, the painting on the interface thread reads them.
#pragma once

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace vantelo {

/// The cells, oldest first; every call may come from either thread.
class ThumbnailCache {
public:
    /// How many entries are kept (at least one); the oldest go first.
    void setCapacity(int capacity) { m_capacity = std::max(1, capacity); }
    int capacity() const { return m_capacity; }
    /// Raises the capacity to `capacity` when it is below (one screenful).
    void raiseCapacity(int capacity);

    /// Index of the entry of path (oldest first), -1 when none.
    int find(const std::string& path) const;
    /// True when key has an entry; its cell (null: the file failed) goes to image.
    bool lookup(std::uint32_t key, QImage& image) const;
    /// The entry's cell (null for an entry without bitmap or none).
    QImage image(const std::string& path) const;
    /// The number of entries.
    int count() const;
    void remove(int index);
    void clear();

    /// The entries' lock. A renderer publishes its results under it and its
    /// stop is requested under it, so that a stopped renderer adds nothing.
    std::mutex& mutex() const { return m_lock; }
    /// With mutex() held: adds an entry, the oldest out first.
    void addLocked(std::uint32_t key, QImage image);

private:
    struct Entry {
        std::uint32_t key = 0;
        QImage image;  // null: the file failed
    };
    int findLocked(std::uint32_t key) const;

    mutable std::mutex m_lock;  // guards m_entries
    std::deque<Entry> m_entries;
    std::atomic<int> m_capacity{300};
};

}  // namespace vantelo
