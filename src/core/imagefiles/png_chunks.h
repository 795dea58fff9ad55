// The chunks of a PNG file walked with bounds checks, for readers that want a
// chunk's bytes without decoding the picture:
//
//   89 'PNG' 0D 0A 1A 0A | length(4, big-endian) type(4) data(length) crc(4) | ... | IEND
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "imagefiles/byte_order.h"

namespace vantelo {

/// The 8 bytes every PNG file begins with.
inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

/// True when bytes begin with the PNG signature.
inline bool hasPngSignature(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0;
}

/// One chunk: its four-letter type and its data (the CRC is not checked).
struct PngChunk {
    std::string_view type;
    std::span<const std::uint8_t> data;
};

/// Walks the chunks after the signature, in file order.
class PngChunkWalker {
public:
    explicit PngChunkWalker(std::span<const std::uint8_t> file) : m_file(file) {}

    /// The next chunk; nothing at IEND, at the end of the bytes, or at a chunk
    /// whose data and CRC are not all there.
    std::optional<PngChunk> next()
    {
        if (m_position > m_file.size() || m_file.size() - m_position < 12)
            return std::nullopt;
        const std::size_t length = be32(m_file.data() + m_position);
        if (length > m_file.size() - m_position - 12)
            return std::nullopt;
        const PngChunk chunk{std::string_view(reinterpret_cast<const char*>(m_file.data() + m_position + 4), 4),
                             m_file.subspan(m_position + 8, length)};
        if (chunk.type == "IEND")
            return std::nullopt;
        m_position += 12 + length;
        return chunk;
    }

private:
    std::span<const std::uint8_t> m_file;
    std::size_t m_position = 8;
};

}  // namespace vantelo
