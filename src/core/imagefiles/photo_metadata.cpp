/*
 * Reads and edits an EXIF block through TiffStructure, which finds the directories and the byte
 * order in the caller's bytes. Reading and setting the orientation share one lookup, so a tag that
 * reads as 1..8 can also be set. Dropping the thumbnail only overwrites bytes with zeros, so the
 * block keeps its length and its other offsets. exifReadyToWrite does this on a copy, then checks
 * the size, then sets the orientation, and replaces the caller's block last.
 */
#include "imagefiles/photo_metadata.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "imagefiles/tiff_directory.h"

namespace vantelo {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;

/// Where the orientation tag's SHORT value sits, when the first IFD has one.
std::optional<std::size_t> orientationValueAt(const TiffStructure& tiff)
{
    const auto ifd0 = tiff.firstIfd();
    const auto ifd = ifd0 ? tiff.ifd(*ifd0) : std::nullopt;
    if (!ifd)
        return std::nullopt;
    for (unsigned i = 0; i < ifd->count; ++i) {
        const auto entry = tiff.entry(*ifd, i);
        if (!entry)
            return std::nullopt;
        if (entry->tag == kOrientationTag) {
            // A single SHORT fits in the entry's own value field, which is why valueAt() can be
            // returned directly; another type or count would give that field another layout.
            if (entry->type != kTiffShort || entry->count != 1)
                return std::nullopt;
            return entry->valueAt();
        }
    }
    return std::nullopt;
}

}  // namespace

int exifOrientation(std::span<const std::uint8_t> exif)
{
    const auto tiff = TiffStructure::withHeader(exif);
    const auto at = tiff ? orientationValueAt(*tiff) : std::nullopt;
    if (!at)
        return 0;
    const auto value = tiff->u16(*at);
    return value && *value >= 1 && *value <= 8 ? int(*value) : 0;
}

bool setExifOrientation(std::vector<std::uint8_t>& exif, int value)
{
    if (value < 1 || value > 8)
        return false;
    const auto tiff = TiffStructure::withHeader(exif);
    const auto at = tiff ? orientationValueAt(*tiff) : std::nullopt;
    if (!at)
        return false;
    const bool bigEndian = tiff->bigEndian();
    // The two bytes follow the block's own order: 6 is stored as 00 06 in a big-endian block and
    // as 06 00 in a little-endian one.
    exif[*at + (bigEndian ? 0 : 1)] = 0;
    exif[*at + (bigEndian ? 1 : 0)] = std::uint8_t(value);
    return true;
}

namespace {

constexpr std::uint16_t kThumbnailOffsetTag = 0x0201;
constexpr std::uint16_t kThumbnailLengthTag = 0x0202;

// [start, start + length) lies inside the block.
bool inside(std::size_t start, std::size_t length, std::size_t size)
{
    // Subtracting keeps start + length from wrapping: with size 100, start 90 and length 20, the
    // test is 20 <= 10 and fails.
    return start <= size && length <= size - start;
}

bool overlaps(std::size_t aStart, std::size_t aEnd, std::size_t bStart, std::size_t bEnd)
{
    return aStart < bEnd && bStart < aEnd;
}

}  // namespace

bool dropExifThumbnail(std::vector<std::uint8_t>& exif)
{
    const auto tiff = TiffStructure::withHeader(exif);
    if (!tiff)
        return false;
    const auto ifd0Offset = tiff->firstIfd();
    // An offset below 8 would point into the TIFF header itself.
    const auto ifd0 = ifd0Offset && *ifd0Offset >= 8 ? tiff->ifd(*ifd0Offset) : std::nullopt;
    if (!ifd0)
        return false;
    const auto ifd1Offset = tiff->nextIfd(*ifd0);
    if (!ifd1Offset)
        return false;  // IFD0's entries or its link run past the end
    if (*ifd1Offset == 0)
        return true;   // no thumbnail
    const std::size_t ifd0Start = ifd0->at, ifd0End = ifd0->end();
    const auto ifd1 = *ifd1Offset >= 8 ? tiff->ifd(*ifd1Offset) : std::nullopt;
    if (!ifd1)
        return false;
    const std::size_t ifd1Start = ifd1->at, ifd1End = ifd1->end();
    // IFD1 is zeroed as a whole further down, so it must end inside the block and share no byte
    // with IFD0, which has to survive.
    if (ifd1End > exif.size() || overlaps(ifd1Start, ifd1End, ifd0Start, ifd0End))
        return false;
    std::optional<std::uint32_t> thumbAt, thumbLength;
    for (unsigned i = 0; i < ifd1->count; ++i) {
        const auto entry = tiff->entry(*ifd1, i);  // all there: the IFD ends inside the block
        if (entry->tag == kThumbnailOffsetTag && !(thumbAt = tiff->singleNumber(*entry)))
            return false;
        if (entry->tag == kThumbnailLengthTag && !(thumbLength = tiff->singleNumber(*entry)))
            return false;
    }
    // An offset without a length, or the reverse, is malformed. With neither, only the directory
    // is cleared.
    if (thumbAt.has_value() != thumbLength.has_value())
        return false;
    if (thumbAt) {
        if (!inside(*thumbAt, *thumbLength, exif.size()) || *thumbAt < 8 ||
            overlaps(*thumbAt, std::size_t(*thumbAt) + *thumbLength, ifd0Start, ifd0End))
            return false;
        std::fill_n(exif.begin() + std::ptrdiff_t(*thumbAt), *thumbLength, std::uint8_t(0));
    }
    // Everything was checked: now the edit, which cannot fail half-way.
    std::fill(exif.begin() + std::ptrdiff_t(ifd1Start), exif.begin() + std::ptrdiff_t(ifd1End), std::uint8_t(0));
    // A zero link means that no directory follows IFD0.
    std::fill_n(exif.begin() + std::ptrdiff_t(ifd0->linkAt()), 4, std::uint8_t(0));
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
