// The image file directories (IFDs) of a TIFF structure, read with bounds
// checks: EXIF blocks, TIFF files and the metadata parser all go through here.
//
//   "II" 42 ifd0-offset | IFD: count, count x entry, next-IFD offset | ...
//   entry: tag(2) type(2) count(4) value-or-offset(4)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>

namespace vantelo {

/// One IFD: where its entry count sits and how many entries it says it has
/// (they may run past the end of the bytes).
struct TiffIfd {
    std::uint64_t at = 0;
    std::uint16_t count = 0;

    std::uint64_t entryAt(unsigned index) const { return at + 2 + std::uint64_t(index) * 12; }
    /// Where the offset of the next IFD sits.
    std::uint64_t linkAt() const { return entryAt(count); }
    /// The first byte after the IFD and its link.
    std::uint64_t end() const { return linkAt() + 4; }
};

/// One 12-byte IFD entry, all of it inside the bytes.
struct TiffEntry {
    std::uint64_t at = 0;
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;

    /// Where the value (up to 4 bytes) or the offset of a longer value sits.
    std::uint64_t valueAt() const { return at + 8; }
};

/// TIFF field types the readers here interpret.
constexpr std::uint16_t kTiffShort = 3;
constexpr std::uint16_t kTiffLong = 4;

/// The bytes of a TIFF structure in their byte order. Offsets count from the
/// first byte (the "II" / "MM" of the header); every read answers nothing when
/// it would reach past the end.
class TiffStructure {
public:
    TiffStructure(std::span<const std::uint8_t> bytes, bool bigEndian) : m_bytes(bytes), m_bigEndian(bigEndian) {}

    /// The structure when bytes begin with a TIFF header ("II*\0" or "MM\0*")
    /// followed by the first IFD's offset; nothing otherwise.
    static std::optional<TiffStructure> withHeader(std::span<const std::uint8_t> bytes);

    bool bigEndian() const { return m_bigEndian; }
    std::span<const std::uint8_t> bytes() const { return m_bytes; }

    /// n bytes at at lie inside the structure.
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= m_bytes.size() && n <= m_bytes.size() - at; }
    std::optional<std::uint16_t> u16(std::uint64_t at) const;
    std::optional<std::uint32_t> u32(std::uint64_t at) const;

    /// The first IFD's offset, from the header.
    std::optional<std::uint32_t> firstIfd() const { return u32(4); }
    /// The IFD at offset; nothing when its entry count lies past the end.
    std::optional<TiffIfd> ifd(std::uint64_t offset) const;
    /// An IFD's entry; nothing when its 12 bytes are not all there.
    std::optional<TiffEntry> entry(const TiffIfd& ifd, unsigned index) const;
    /// The offset of the IFD after this one (0: none); nothing when the link
    /// lies past the end.
    std::optional<std::uint32_t> nextIfd(const TiffIfd& ifd) const { return u32(ifd.linkAt()); }

    /// An entry's value of byteCount bytes: inside the value field when it
    /// holds at most 4, else at the offset the field holds. Nothing when it
    /// would reach past the end.
    std::optional<std::span<const std::uint8_t>> valueBytes(const TiffEntry& entry, std::uint64_t byteCount) const;
    /// The value of a SHORT or LONG entry holding exactly one.
    std::optional<std::uint32_t> singleNumber(const TiffEntry& entry) const;

private:
    std::span<const std::uint8_t> m_bytes;
    bool m_bigEndian;
};

/// Bounds a walk over IFDs that may point at each other: each IFD is entered
/// once, and no more than maxIfds of them in all.
class TiffIfdGuard {
public:
    explicit TiffIfdGuard(int maxIfds) : m_maxIfds(maxIfds) {}
    /// True when the IFD at offset may be walked now (and counts it as walked).
    bool enter(std::uint32_t offset);

private:
    std::unordered_set<std::uint32_t> m_visited;
    int m_entered = 0;
    int m_maxIfds;
};

}  // namespace vantelo
