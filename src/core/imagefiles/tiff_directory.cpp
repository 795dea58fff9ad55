// The IFDs of a TIFF structure, read with bounds checks.
#include "imagefiles/tiff_directory.h"

#include <cstring>

#include "imagefiles/byte_order.h"

namespace vantelo {

std::optional<TiffStructure> TiffStructure::withHeader(std::span<const std::uint8_t> bytes)
{
    // Four bytes of mark and four of offset, so firstIfd() has a value on any structure returned
    // here. Where that offset points is not checked yet.
    if (bytes.size() < 8)
        return std::nullopt;
    if (std::memcmp(bytes.data(), "II*\0", 4) == 0)
        return TiffStructure(bytes, false);
    if (std::memcmp(bytes.data(), "MM\0*", 4) == 0)
        return TiffStructure(bytes, true);
    return std::nullopt;
}

std::optional<std::uint16_t> TiffStructure::u16(std::uint64_t at) const
{
    if (!has(at, 2))
        return std::nullopt;
    const std::uint8_t* p = m_bytes.data() + at;
    return m_bigEndian ? be16(p) : le16(p);
}

std::optional<std::uint32_t> TiffStructure::u32(std::uint64_t at) const
{
    if (!has(at, 4))
        return std::nullopt;
    const std::uint8_t* p = m_bytes.data() + at;
    return m_bigEndian ? be32(p) : le32(p);
}

std::optional<TiffIfd> TiffStructure::ifd(std::uint64_t offset) const
{
    const auto count = u16(offset);
    if (!count)
        return std::nullopt;
    // Only the count itself is known to be inside the bytes; entry() checks each entry as it is
    // read.
    return TiffIfd{offset, *count};
}

std::optional<TiffEntry> TiffStructure::entry(const TiffIfd& ifd, unsigned index) const
{
    const std::uint64_t at = ifd.entryAt(index);
    if (!has(at, 12))
        return std::nullopt;
    // The 12-byte check above covers these reads, so none of them can be empty. The index is not
    // compared with ifd.count; that bound is the caller's.
    return TiffEntry{at, *u16(at), *u16(at + 2), *u32(at + 4)};
}

std::optional<std::span<const std::uint8_t>> TiffStructure::valueBytes(const TiffEntry& entry,
                                                                        std::uint64_t byteCount) const
{
    std::uint64_t start = entry.valueAt();
    // The dereference relies on an entry that came from entry(), whose value field was checked.
    // Eight bytes, for example, lie at the stored offset, while four or fewer sit in the field
    // itself.
    if (byteCount > 4)
        start = *u32(entry.valueAt());
    if (!has(start, byteCount))
        return std::nullopt;
    return m_bytes.subspan(std::size_t(start), std::size_t(byteCount));
}

std::optional<std::uint32_t> TiffStructure::singleNumber(const TiffEntry& entry) const
{
    if (entry.count != 1)
        return std::nullopt;
    // A SHORT fills the first two bytes of the field in either byte order; read as four bytes, a
    // big-endian 5 would come out as 0x00050000.
    if (entry.type == kTiffShort)
        return u16(entry.valueAt());
    if (entry.type == kTiffLong)
        return u32(entry.valueAt());
    return std::nullopt;
}

bool TiffIfdGuard::enter(std::uint32_t offset)
{
    // The limit is tested first, and a repeated offset does not use it up: with a limit of 2,
    // offsets 8, 8, 50, 90 answer true, false, true, false.
    if (m_entered >= m_maxIfds || !m_visited.insert(offset).second)
        return false;
    ++m_entered;
    return true;
}

}  // namespace vantelo
