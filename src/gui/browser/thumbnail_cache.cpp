// The finished thumbnail cells of an image list.
#include "browser/thumbnail_cache.h"

#include "thumbnails/thumbnail_cell.h"

namespace vantelo {

// Keeps finished cells in a queue, oldest first, and finds them by a linear search for the path's
// hash. The public calls that read or change entries take the lock themselves, except addLocked,
// which like findLocked expects the caller to hold it: a std::mutex must not be locked twice by
// one thread.
void ThumbnailCache::raiseCapacity(int capacity)
{
    if (m_capacity < capacity)
        m_capacity = capacity;
}

int ThumbnailCache::findLocked(std::uint32_t key) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key == key)
            return int(i);
    return -1;
}

// The index is valid only until entries are next added or removed.
int ThumbnailCache::find(const std::string& path) const
{
    const std::uint32_t key = PathHash(path);
    std::lock_guard<std::mutex> guard(m_lock);
    return findLocked(key);
}

bool ThumbnailCache::lookup(std::uint32_t key, QImage& image) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int k = findLocked(key);
    if (k < 0)
        return false;
    image = m_entries[std::size_t(k)].image;  // shared, not copied
    return true;
}

QImage ThumbnailCache::image(const std::string& path) const
{
    QImage image;
    (void)lookup(PathHash(path), image);
    return image;
}

int ThumbnailCache::count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_entries.size());
}

void ThumbnailCache::remove(int index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (index >= 0 && index < int(m_entries.size()))
        m_entries.erase(m_entries.begin() + index);
}

void ThumbnailCache::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
}

// A lowered capacity takes effect here: with 300 entries and a capacity of 100, 201 go before the
// new one is added.
void ThumbnailCache::addLocked(std::uint32_t key, QImage image)
{
    // Oldest out first; the capacity never drops below one screenful.
    while (!m_entries.empty() && int(m_entries.size()) >= m_capacity)
        m_entries.pop_front();
    m_entries.push_back({key, std::move(image)});
}

}  // namespace vantelo
