#include "imagefiles/photo_metadata.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace vantelo {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

struct TiffReader {
    std::span<const std::uint8_t> bytes;
    bool bigEndian = false;

    std::optional<std::uint32_t> u16(std::size_t at) const
    {
        if (at > bytes.size() || bytes.size() - at < 2)
            return std::nullopt;
        return bigEndian ? std::uint32_t(bytes[at]) << 8 | bytes[at + 1]
                         : std::uint32_t(bytes[at + 1]) << 8 | bytes[at];
    }
    std::optional<std::uint32_t> u32(std::size_t at) const
    {
        const auto high = u16(at + (bigEndian ? 0 : 2));
        const auto low = u16(at + (bigEndian ? 2 : 0));
        if (!high || !low)
            return std::nullopt;
        return *high << 16 | *low;
    }
};

/// Where the orientation tag's SHORT value sits, when the first IFD has one.
std::optional<std::size_t> orientationValueAt(std::span<const std::uint8_t> exif, bool& bigEndian)
{
    if (exif.size() < 8)
        return std::nullopt;
    if (exif[0] == 'I' && exif[1] == 'I' && exif[2] == 42 && exif[3] == 0)
        bigEndian = false;
    else if (exif[0] == 'M' && exif[1] == 'M' && exif[2] == 0 && exif[3] == 42)
        bigEndian = true;
    else
        return std::nullopt;
    const TiffReader reader{exif, bigEndian};
    const auto ifd = reader.u32(4);
    if (!ifd)
        return std::nullopt;
    const auto count = reader.u16(*ifd);
    if (!count)
        return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t entry = std::size_t(*ifd) + 2 + std::size_t(i) * 12;
        const auto tag = reader.u16(entry);
        const auto type = reader.u16(entry + 2);
        const auto values = reader.u32(entry + 4);
        if (!tag || !type || !values || !reader.u16(entry + 8))
            return std::nullopt;
        if (*tag == kOrientationTag) {
            if (*type != kShortType || *values != 1)
                return std::nullopt;
            return entry + 8;
        }
    }
    return std::nullopt;
}

}  // namespace

int exifOrientation(std::span<const std::uint8_t> exif)
{
    bool bigEndian = false;
    const auto at = orientationValueAt(exif, bigEndian);
    if (!at)
        return 0;
    const auto value = TiffReader{exif, bigEndian}.u16(*at);
    return value && *value >= 1 && *value <= 8 ? int(*value) : 0;
}

bool setExifOrientation(std::vector<std::uint8_t>& exif, int value)
{
    if (value < 1 || value > 8)
        return false;
    bool bigEndian = false;
    const auto at = orientationValueAt(exif, bigEndian);
    if (!at)
        return false;
    exif[*at + (bigEndian ? 0 : 1)] = 0;
    exif[*at + (bigEndian ? 1 : 0)] = std::uint8_t(value);
    return true;
}

namespace {

constexpr std::uint16_t kThumbnailOffsetTag = 0x0201;
constexpr std::uint16_t kThumbnailLengthTag = 0x0202;
constexpr std::uint16_t kLongType = 4;

// A SHORT or LONG entry's single value.
std::optional<std::uint32_t> singleNumber(const TiffReader& reader, std::size_t entry)
{
    const auto type = reader.u16(entry + 2);
    const auto count = reader.u32(entry + 4);
    if (!type || !count || *count != 1)
        return std::nullopt;
    if (*type == kShortType)
        return reader.u16(entry + 8);
    if (*type == kLongType)
        return reader.u32(entry + 8);
    return std::nullopt;
}

// [start, start + length) lies inside the block.
bool inside(std::size_t start, std::size_t length, std::size_t size)
{
    return start <= size && length <= size - start;
}

bool overlaps(std::size_t aStart, std::size_t aEnd, std::size_t bStart, std::size_t bEnd)
{
    return aStart < bEnd && bStart < aEnd;
}

}  // namespace

bool dropExifThumbnail(std::vector<std::uint8_t>& exif)
{
    if (exif.size() < 8)
        return false;
    bool bigEndian = false;
    if (exif[0] == 'M' && exif[1] == 'M' && exif[2] == 0 && exif[3] == 42)
        bigEndian = true;
    else if (!(exif[0] == 'I' && exif[1] == 'I' && exif[2] == 42 && exif[3] == 0))
        return false;
    const TiffReader reader{exif, bigEndian};
    const auto ifd0 = reader.u32(4);
    const auto count0 = ifd0 && *ifd0 >= 8 ? reader.u16(*ifd0) : std::nullopt;
    if (!count0)
        return false;
    const std::size_t nextAt = std::size_t(*ifd0) + 2 + std::size_t(*count0) * 12;
    const auto ifd1 = reader.u32(nextAt);
    if (!ifd1)
        return false;  // IFD0's entries or its link run past the end
    if (*ifd1 == 0)
        return true;   // no thumbnail
    const std::size_t ifd0End = nextAt + 4;
    const auto count1 = *ifd1 >= 8 ? reader.u16(*ifd1) : std::nullopt;
    if (!count1)
        return false;
    const std::size_t ifd1End = std::size_t(*ifd1) + 2 + std::size_t(*count1) * 12 + 4;
    if (ifd1End > exif.size() || overlaps(*ifd1, ifd1End, *ifd0, ifd0End))
        return false;
    std::optional<std::uint32_t> thumbAt, thumbLength;
    for (std::uint32_t i = 0; i < *count1; ++i) {
        const std::size_t entry = std::size_t(*ifd1) + 2 + std::size_t(i) * 12;
        const auto tag = reader.u16(entry);
        if (tag == kThumbnailOffsetTag && !(thumbAt = singleNumber(reader, entry)))
            return false;
        if (tag == kThumbnailLengthTag && !(thumbLength = singleNumber(reader, entry)))
            return false;
    }
    if (thumbAt.has_value() != thumbLength.has_value())
        return false;
    if (thumbAt) {
        if (!inside(*thumbAt, *thumbLength, exif.size()) || *thumbAt < 8 ||
            overlaps(*thumbAt, std::size_t(*thumbAt) + *thumbLength, *ifd0, ifd0End))
            return false;
        std::fill_n(exif.begin() + std::ptrdiff_t(*thumbAt), *thumbLength, std::uint8_t(0));
    }
    // Everything was checked: now the edit, which cannot fail half-way.
    std::fill(exif.begin() + std::ptrdiff_t(*ifd1), exif.begin() + std::ptrdiff_t(ifd1End), std::uint8_t(0));
    std::fill_n(exif.begin() + std::ptrdiff_t(nextAt), 4, std::uint8_t(0));
    return true;
}

std::string exifReadyToWrite(std::vector<std::uint8_t>& exif, int orientation)
{
    std::vector<std::uint8_t> copy = exif;
    if (!dropExifThumbnail(copy))
        return "the EXIF block is malformed";
    if (copy.size() > kMaxCarriedExif)
        return "the EXIF block is larger than 64 KB";
    if (orientation >= 1 && orientation <= 8)
        setExifOrientation(copy, orientation);  // a block without the tag means 1
    exif = std::move(copy);
    return {};
}

}  // namespace vantelo
