// The EXIF blocks of the newer container formats, brought to the one form
// PhotoMetadata keeps: a TIFF structure without any prefix.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "imagefiles/codecs/byte_order.h"

namespace vantelo::codecs {

/// An EXIF block as a TIFF structure: a leading "Exif\0\0" (as JPEG's APP1
/// and some WebP writers put it) is dropped; empty when no TIFF header follows.
inline std::vector<std::uint8_t> exifAsTiff(std::span<const std::uint8_t> block)
{
    if (block.size() >= 6 && std::memcmp(block.data(), "Exif\0\0", 6) == 0)
        block = block.subspan(6);
    if (block.size() < 8 || !(std::memcmp(block.data(), "II*\0", 4) == 0 || std::memcmp(block.data(), "MM\0*", 4) == 0))
        return {};
    return {block.begin(), block.end()};
}

/// The EXIF item of HEIF and the Exif box of JPEG XL: a 4-byte big-endian
/// offset to the TIFF header, then the bytes it skips, then the TIFF structure.
inline std::vector<std::uint8_t> exifAfterOffset(std::span<const std::uint8_t> block)
{
    if (block.size() < 4)
        return {};
    const std::uint32_t offset = be32(block.data());
    if (offset > block.size() - 4)
        return {};
    return exifAsTiff(block.subspan(4 + offset));
}

/// A 4-byte zero offset and the TIFF structure: the payload of a JPEG XL Exif box.
inline std::vector<std::uint8_t> exifWithOffset(std::span<const std::uint8_t> tiff)
{
    std::vector<std::uint8_t> block(4, 0);
    block.insert(block.end(), tiff.begin(), tiff.end());
    return block;
}

}  // namespace vantelo::codecs
