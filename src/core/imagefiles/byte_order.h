// Little- and big-endian integers in file bytes: the readers and writers every
// codec's headers, chunks and pixel words go through, and the other readers of
// binary files (thumbnails' PNG chunks, message catalogues) with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantelo {

// Readers at a pointer: the caller has checked that the bytes are there (these
// serve the pixel loops, where a check per value would cost).

/// The 16-bit little-endian value at p; 2 bytes at p must be readable.
constexpr std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
/// The 32-bit little-endian value at p; 4 bytes at p must be readable.
constexpr std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
/// The 16-bit big-endian value at p; 2 bytes at p must be readable.
constexpr std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
/// The 32-bit big-endian value at p; 4 bytes at p must be readable.
constexpr std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Readers at an offset into a span: 0 when the value would reach past its end,
// so a header field read here never touches memory outside the file.

/// The 16-bit little-endian value at offset, or 0 past the end of bytes.
constexpr std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return offset <= bytes.size() && bytes.size() - offset >= 2 ? le16(bytes.data() + offset) : 0;
}
/// The 32-bit little-endian value at offset, or 0 past the end of bytes.
constexpr std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return offset <= bytes.size() && bytes.size() - offset >= 4 ? le32(bytes.data() + offset) : 0;
}
/// The 16-bit big-endian value at offset, or 0 past the end of bytes.
constexpr std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return offset <= bytes.size() && bytes.size() - offset >= 2 ? be16(bytes.data() + offset) : 0;
}
/// The 32-bit big-endian value at offset, or 0 past the end of bytes.
constexpr std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return offset <= bytes.size() && bytes.size() - offset >= 4 ? be32(bytes.data() + offset) : 0;
}

/// The low 16 bits of v at p, low byte first.
constexpr void putLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
/// v at p, low byte first.
constexpr void putLe32(std::uint8_t* p, std::uint32_t v)
{
    putLe16(p, v);
    putLe16(p + 2, v >> 16);
}
/// The low 16 bits of v at p, high byte first.
constexpr void putBe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
/// v at p, high byte first.
constexpr void putBe32(std::uint8_t* p, std::uint32_t v)
{
    putBe16(p, v >> 16);
    putBe16(p + 2, v);
}

/// The low 16 bits of v appended, low byte first.
inline void appendLe16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
/// v appended, low byte first.
inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    appendLe16(out, v);
    appendLe16(out, v >> 16);
}
/// The low 16 bits of v appended, high byte first.
inline void appendBe16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
/// v appended, high byte first.
inline void appendBe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    appendBe16(out, v >> 16);
    appendBe16(out, v);
}

}  // namespace vantelo
