// The 32-bit bitmap: allocation under the size limit, copies and comparison.
#include "imagefiles/bitmap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>

namespace vantelo {
namespace {

std::atomic<std::uint64_t> g_pixelLimit{kMaxPixels};

}  // namespace

std::uint64_t pixelLimit()
{
    return g_pixelLimit.load(std::memory_order_relaxed);
}

void setPixelLimit(std::uint64_t pixels)
{
    g_pixelLimit.store(std::clamp<std::uint64_t>(pixels, 1, kMaxPixels), std::memory_order_relaxed);
}

bool Bitmap::sizeAllowed(std::int64_t width, std::int64_t height, const Limits& limits)
{
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return false;
    return std::uint64_t(width) * std::uint64_t(height) <= limits.maxPixels;
}

Status checkPictureSize(std::int64_t width, std::int64_t height, const Limits& limits, std::string_view what)
{
    if (!Bitmap::sizeAllowed(width, height, limits))
        return Error::tooLarge(width, height, std::string(what));
    return Status::success();
}

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Pixel memory. The kernel is asked to back the whole 2 MB stretches of large
// pictures with huge pages where it can: touching a fresh picture then costs a
// few hundred page faults instead of tens of thousands. (Plain malloc keeps the
// heap free of alignment gaps, so memory freed by one picture serves the next.)
std::uint32_t* allocatePixels(std::size_t count)
{
    const std::size_t bytes = std::max<std::size_t>(count * sizeof(std::uint32_t), 1);
    void* memory = std::malloc(bytes);
#ifdef MADV_HUGEPAGE
    if (memory && bytes >= 2 * kHugePage) {
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(memory) + kHugePage - 1) / kHugePage * kHugePage;
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) / kHugePage * kHugePage;
        if (end > start)
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#endif
    return static_cast<std::uint32_t*>(memory);
}

}  // namespace

void Bitmap::FreePixels::operator()(std::uint32_t* pixels) const noexcept { std::free(pixels); }

Result<Bitmap> Bitmap::create(int width, int height, const Limits& limits)
{
    if (Status size = checkPictureSize(width, height, limits); !size)
        return size.error();
    Bitmap b;
    b.m_pixels.reset(allocatePixels(std::size_t(width) * std::size_t(height)));
    if (!b.m_pixels)
        return Error::outOfMemory();
    b.m_width = width;
    b.m_height = height;
    return b;
}

Result<Bitmap> Bitmap::filled(int width, int height, std::uint32_t fill, const Limits& limits)
{
    auto b = create(width, height, limits);
    if (b)
        std::fill_n(b->data(), b->pixelCount(), fill);
    return b;
}

Result<Bitmap> Bitmap::clone() const
{
    Bitmap b;
    if (m_pixels) {
        b.m_pixels.reset(allocatePixels(pixelCount()));
        if (!b.m_pixels)
            return Error::outOfMemory();
        std::copy_n(m_pixels.get(), pixelCount(), b.m_pixels.get());
        b.m_width = m_width;
        b.m_height = m_height;
    }
    b.transparent = transparent;
    b.transparentColour = transparentColour;
    return b;
}

void Bitmap::clear()
{
    m_pixels.reset();
    m_width = m_height = 0;
    transparent = false;
    transparentColour = 0;
}

int maxDifference(const Bitmap& a, const Bitmap& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return -1;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixelCount(); ++i) {
        const std::uint32_t p = a.data()[i], q = b.data()[i];
        for (int s = 0; s < 32; s += 8)
            worst = std::max(worst, std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)));
    }
    return worst;
}

}  // namespace vantelo
