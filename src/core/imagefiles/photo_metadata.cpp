#include "imagefiles/photo_metadata.h"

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

}  // namespace vantelo
