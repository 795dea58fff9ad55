// The marker segments of a JPEG file, read one at a time with bounds checks:
//
//   FF [FF ...] code                              SOI, EOI, TEM, RST0..7: no length
//   FF [FF ...] code  len-hi len-lo  payload...   every other marker; the length
//                                                 counts itself, not the code
//
// Any number of 0xFF fill bytes may stand before a marker's code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantelo {

constexpr std::uint8_t kJpegSoi = 0xD8;
constexpr std::uint8_t kJpegEoi = 0xD9;
constexpr std::uint8_t kJpegSos = 0xDA;

/// True for the markers with no length field: SOI, EOI, TEM and RST0..7.
constexpr bool jpegMarkerStandsAlone(std::uint8_t code)
{
    return code == kJpegSoi || code == kJpegEoi || code == 0x01 || (code >= 0xD0 && code <= 0xD7);
}

/// The start of a segment as read from the file: the marker's code and the
/// bytes of its length field.
struct JpegSegmentHead {
    std::uint8_t marker = 0;
    /// The length field as stored; lengthBytes of them are there (2, fewer when
    /// the bytes end inside it, 0 for a marker standing alone).
    std::uint8_t lengthField[2] = {0, 0};
    int lengthBytes = 0;

    bool hasLength() const { return !jpegMarkerStandsAlone(marker); }
    /// The length field's value: it counts its own 2 bytes and the payload.
    /// 0 for a marker standing alone or a field cut off.
    std::size_t length() const { return lengthBytes == 2 ? std::size_t(lengthField[0]) << 8 | lengthField[1] : 0; }
    /// The payload's size by the length field (0 when the field is below 2).
    std::size_t payloadSize() const { return length() >= 2 ? length() - 2 : 0; }
};

/// Reads a segment's head from a source of bytes, readByte(std::uint8_t&)
/// giving the next one or false at the end: 0xFF, any fill bytes, the code,
/// and for a marker with a length its length field (lengthBytes says how much
/// of it was there). Nothing when the first byte is no 0xFF or the bytes end
/// before the code.
template <class ReadByte>
std::optional<JpegSegmentHead> readJpegSegmentHead(ReadByte&& readByte)
{
    std::uint8_t byte = 0;
    if (!readByte(byte) || byte != 0xFF)
        return std::nullopt;
    do {
        if (!readByte(byte))
            return std::nullopt;
    } while (byte == 0xFF);
    JpegSegmentHead head;
    head.marker = byte;
    if (head.hasLength())
        while (head.lengthBytes < 2 && readByte(head.lengthField[head.lengthBytes]))
            ++head.lengthBytes;
    return head;
}

/// One segment of a JPEG held in memory.
struct JpegSegment {
    JpegSegmentHead head;
    /// The payload after the length field: head.payloadSize() bytes, fewer when
    /// the file ends first; empty for a marker standing alone.
    std::span<const std::uint8_t> payload;

    std::uint8_t marker() const { return head.marker; }
    std::size_t length() const { return head.length(); }
    /// The length field is whole and at least 2, and the payload all there.
    bool whole() const
    {
        return !head.hasLength() || (head.lengthBytes == 2 && head.length() >= 2 && payload.size() == head.payloadSize());
    }
};

/// Walks the segments of a JPEG in memory, from a position onwards (2: after SOI).
/// The walker never reads outside the bytes; what to do at SOS, at EOI and with
/// a broken segment is the caller's choice.
class JpegSegmentWalker {
public:
    explicit JpegSegmentWalker(std::span<const std::uint8_t> bytes, std::size_t position = 2)
        : m_bytes(bytes), m_position(position)
    {
    }

    /// The next segment, the position moved past it. Nothing when the bytes end
    /// or the byte at the position does not begin a marker.
    std::optional<JpegSegment> next()
    {
        auto head = readJpegSegmentHead([this](std::uint8_t& byte) {
            if (m_position >= m_bytes.size())
                return false;
            byte = m_bytes[m_position++];
            return true;
        });
        if (!head)
            return std::nullopt;
        JpegSegment segment{*head, {}};
        if (head->lengthBytes == 2) {
            const std::size_t take = std::min(head->payloadSize(), m_bytes.size() - m_position);
            segment.payload = m_bytes.subspan(m_position, take);
            m_position += take;
        }
        return segment;
    }

    /// Moves to the next 0xFF: a lenient reader's way past bytes that belong to
    /// no segment.
    void skipToMarker()
    {
        while (m_position < m_bytes.size() && m_bytes[m_position] != 0xFF)
            ++m_position;
    }

    std::size_t position() const { return m_position; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_position;
};

}  // namespace vantelo
