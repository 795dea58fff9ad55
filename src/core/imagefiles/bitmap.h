// The 32-bit bitmap every part of the program works on: bytes blue, green, red,
// alpha in memory (the word 0xAARRGGBB), rows top-down, no padding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "result.h"

namespace vantelo {

/// The most pixels a picture may have: pictures with more are refused before
/// anything is allocated. The program's limit may be set lower (pixelLimit).
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 28;

/// The pixel limit pictures are read under: kMaxPixels unless set lower.
std::uint64_t pixelLimit();
/// Sets the pixel limit for what is read from here on, clamped to 1..kMaxPixels.
void setPixelLimit(std::uint64_t pixels);

/// Size limits a decoder checks header fields against before allocating.
struct Limits {
    std::uint64_t maxPixels = pixelLimit();
};

/// Success when width x height is a size the limit allows (Bitmap::sizeAllowed);
/// else the TooLarge error "<what> size WxH is out of range" carrying the size.
/// Decoders check header sizes with it before they allocate anything.
Status checkPictureSize(std::int64_t width, std::int64_t height, const Limits& limits,
                        std::string_view what = "picture");

/// A pixel word from its channels.
constexpr std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}
constexpr std::uint32_t alphaOf(std::uint32_t p) { return p >> 24; }
constexpr std::uint32_t redOf(std::uint32_t p) { return (p >> 16) & 0xFF; }
constexpr std::uint32_t greenOf(std::uint32_t p) { return (p >> 8) & 0xFF; }
constexpr std::uint32_t blueOf(std::uint32_t p) { return p & 0xFF; }

/// A rectangle of a picture; right and bottom are exclusive.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    /// Its pixels as a 64-bit count (0 when empty).
    std::uint64_t area() const { return empty() ? 0 : std::uint64_t(width()) * std::uint64_t(height()); }
    /// The smallest rectangle holding both (an empty one adds nothing).
    PixelRect united(const PixelRect& other) const
    {
        if (empty())
            return other;
        if (other.empty())
            return *this;
        return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                std::max(bottom, other.bottom)};
    }
    bool operator==(const PixelRect&) const = default;
};

/// A 32-bit BGRA bitmap plus what the loader says about transparency.
/// Move-only: copies are explicit (clone) because pictures can be large.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(Bitmap&&) noexcept = default;
    Bitmap& operator=(Bitmap&&) noexcept = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    /// A bitmap of width x height, pixels left uninitialised; fails on sizes
    /// that are not positive or larger than the limit, or when memory runs out.
    static Result<Bitmap> create(int width, int height, const Limits& limits = {});
    /// The same, every pixel set to fill.
    static Result<Bitmap> filled(int width, int height, std::uint32_t fill, const Limits& limits = {});
    /// True when width x height is a size the limit allows.
    static bool sizeAllowed(std::int64_t width, std::int64_t height, const Limits& limits = {});

    /// A copy of the pixels and the transparency; fails when memory runs out.
    /// An empty bitmap gives an empty copy.
    Result<Bitmap> clone() const;
    void clear();

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool empty() const { return !m_pixels; }
    std::size_t pixelCount() const { return std::size_t(m_width) * std::size_t(m_height); }

    std::uint32_t* row(int y) { return m_pixels.get() + std::size_t(y) * std::size_t(m_width); }
    const std::uint32_t* row(int y) const { return m_pixels.get() + std::size_t(y) * std::size_t(m_width); }
    std::uint32_t* data() { return m_pixels.get(); }
    const std::uint32_t* data() const { return m_pixels.get(); }
    std::uint32_t pixel(int x, int y) const { return row(y)[x]; }
    void setPixel(int x, int y, std::uint32_t p) { row(y)[x] = p; }

    /// The loader marks pictures that have a transparent colour (GIF, ICO).
    bool transparent = false;
    /// The transparent colour as 0x00RRGGBB.
    std::uint32_t transparentColour = 0;

private:
    struct FreePixels {
        void operator()(std::uint32_t* pixels) const noexcept;
    };
    int m_width = 0;
    int m_height = 0;
    std::unique_ptr<std::uint32_t[], FreePixels> m_pixels;
};

/// The largest per-channel difference between two bitmaps of the same size
/// (alpha included); -1 when the sizes differ.
int maxDifference(const Bitmap& a, const Bitmap& b);

}  // namespace vantelo
