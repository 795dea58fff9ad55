// The metadata parser: splits a JPEG into marker segments (or takes a TIFF file
// whole), walks the TIFF IFDs and Photoshop resources for thumbnails and text tags.
#include "imagefiles/exif_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "imagefiles/byte_order.h"
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/jpeg_segments.h"
#include "imagefiles/photo_metadata.h"
#include "imagefiles/tiff_directory.h"

namespace vantelo {

namespace {

constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp13 = 0xED;

// In an APP1 record the TIFF header follows FF E1, the length and "Exif\0\0".
constexpr std::size_t kExifHeaderStart = 10;

// Hostile files can point IFDs at each other or overlap thousands of them;
// these bound the work one segment can cause. Real files stay far below them.
constexpr int kMaxIfdDepth = 16;
constexpr int kMaxIfdsPerSegment = 1024;
constexpr int kMaxEntriesPerSegment = 1 << 14;
// The report is for reading: a segment adds at most this much value text; once a
// value would pass it, the segment adds no further lines.
constexpr std::size_t kMaxReportBytes = std::size_t(1) << 20;
// The most of a TIFF-structured file the EXIF window reads (its directories
// may lie after the picture data, so the file is read whole up to this): a
// file of sparse gigabytes is not read whole for its tags, which past this
// read as damaged.
constexpr std::size_t kMaxExifFileBytes = std::size_t(1) << 30;

struct TagLabel {
    std::uint16_t tag;
    const char* label;
    bool blankAfter;
};

constexpr TagLabel kReportedTags[] = {
    {269, "Document Name:", false},
    {270, "Description:", false},
    {271, "Maker:", true},
    {272, "Model:", true},
    {285, "Page Name:", true},
    {305, "Software:", false},
    {306, "Date:", true},
    {315, "Artist :", false},
    {316, "Host Computer :", false},
    {336, "DotRange:", false},
    {33432, "Copyright:", false},
    {36867, "Original Date:", false},
    {36868, "Create Date:", false},
    {37395, "History:", false},
    {42016, "Image Unique ID:", false},
    {50708, "Unique Camera Model:", false},
    {50709, "Localize Camera Model:", false},
    {50735, "Camera Serial Number:", false},
    {50827, "Original Name:", false},
};

const TagLabel* reportedTag(std::uint16_t tag)
{
    for (const TagLabel& t : kReportedTags)
        if (t.tag == tag)
            return &t;
    return nullptr;
}

// Tags whose value is the offset of a further IFD (with its own chain).
bool isIfdPointer(std::uint16_t tag)
{
    return tag == 17 || tag == 330 || tag == 400 || tag == 40965;
}

constexpr std::uint16_t kTagCompression = 259;
constexpr std::uint16_t kTagThumbnailOffset = 513;
constexpr std::uint16_t kTagThumbnailLength = 514;
constexpr std::uint16_t kJpegCompression = 6;

// One walk over the IFDs of one record. Every read goes through the
// TiffStructure, so nothing outside the record's bytes is touched.
class IfdWalk {
public:
    IfdWalk(const ExifSegment& segment, std::size_t base, std::vector<std::string>* lines)
        : m_tiff(std::span(segment.bytes).subspan(base), segment.bytes[base] != 'I'),
          m_length(segment.length),
          m_base(base),
          m_lines(lines)
    {
        // Big-endian files store RGB thumbnails in the order our bitmaps call
        // BGR unless a Compression entry says JPEG.
        swapRedBlue = m_tiff.bigEndian();
    }

    std::uint32_t ifd0Offset() const { return m_tiff.firstIfd().value_or(0); }

    /// Walks the IFD at offset (relative to the TIFF header) and answers the
    /// offset of the next one, 0 to stop.
    std::uint32_t walk(std::uint32_t offset, int depth)
    {
        if (offset == 0 || std::uint64_t(offset) + 10 >= m_length)
            return 0;
        if (depth > kMaxIfdDepth || !m_guard.enter(offset))
            return 0;  // too deep, too many, or a loop back to an IFD already walked

        const auto ifd = m_tiff.ifd(offset);
        if (!ifd)
            return 0;
        std::optional<std::uint32_t> thumbPosition;
        std::uint32_t thumbSize = 0;
        bool exhausted = false;
        for (unsigned i = 0; i < ifd->count; ++i) {
            const auto entry = m_tiff.entry(*ifd, i);
            if (!entry)
                break;  // the rest of the IFD, and its next offset, lie past the end
            if (m_entriesWalked >= kMaxEntriesPerSegment) {
                exhausted = true;
                break;
            }
            ++m_entriesWalked;
            const std::uint32_t value = *m_tiff.u32(entry->valueAt());
            if (isIfdPointer(entry->tag)) {
                for (std::uint32_t v = value; v != 0;)
                    v = walk(v, depth + 1);
            } else if (entry->tag == kTagCompression) {
                if (m_tiff.u16(entry->valueAt()) == kJpegCompression)
                    swapRedBlue = false;
            } else if (entry->tag == kTagThumbnailOffset) {
                thumbPosition = value;
            } else if (entry->tag == kTagThumbnailLength) {
                thumbSize = value;
            }
            if (m_lines)
                reportTag(*entry);
        }
        const std::uint32_t next = exhausted ? 0 : m_tiff.nextIfd(*ifd).value_or(0);

        // A later IFD with a thumbnail replaces an earlier one; one that would
        // reach past the record is left out.
        if (thumbPosition && thumbSize > 0 && m_tiff.has(*thumbPosition, thumbSize))
            thumbnail = ExifThumbnailSlot{m_base + *thumbPosition, thumbSize, false};
        return next;
    }

    std::optional<ExifThumbnailSlot> thumbnail;
    bool swapRedBlue = false;

private:
    // The text is the entry's count of bytes (in the value field when they
    // fit, else at the offset it holds) up to the first zero byte.
    void reportTag(const TiffEntry& entry)
    {
        const TagLabel* label = reportedTag(entry.tag);
        if (!label)
            return;
        const auto value = m_tiff.valueBytes(entry, entry.count);
        if (!value)
            return;
        // Look for the end only as far as the report may still grow.
        const std::size_t room = kMaxReportBytes - m_reportBytes;
        const std::size_t window = std::min<std::uint64_t>(entry.count, std::uint64_t(room) + 1);
        const std::uint8_t* text = value->data();
        const void* zero = std::memchr(text, 0, window);
        const std::size_t textLength = zero ? std::size_t(static_cast<const std::uint8_t*>(zero) - text) : window;
        if (textLength > room) {
            m_reportBytes = kMaxReportBytes;  // the report is full: no further lines
            return;
        }
        std::string line = label->label;
        line.append(reinterpret_cast<const char*>(text), textLength);
        if (label->blankAfter)
            line += ' ';
        m_reportBytes += textLength;
        m_lines->push_back(std::move(line));
    }

    TiffStructure m_tiff;
    std::size_t m_length;
    std::size_t m_base;
    std::vector<std::string>* m_lines;
    TiffIfdGuard m_guard{kMaxIfdsPerSegment};
    int m_entriesWalked = 0;
    std::size_t m_reportBytes = 0;
};

}  // namespace

// The input: a file of ours read through a 2048-byte buffer, or the caller's
// bytes (borrowed, never freed).
class TEXIFParser::Input {
public:
    explicit Input(std::FILE* file) : m_file(file) {}
    explicit Input(std::span<const std::uint8_t> data) : m_data(data) {}
    ~Input()
    {
        if (m_file)
            std::fclose(m_file);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    void rewind()
    {
        m_pos = 0;
        if (m_file) {
            std::rewind(m_file);
            m_bufferPos = m_bufferLength = 0;
        }
    }

    bool readByte(std::uint8_t& b) { return read(&b, 1) == 1; }

    /// Reads up to n bytes; fewer at the end of the input.
    std::size_t read(std::uint8_t* out, std::size_t n)
    {
        if (!m_file) {
            const std::size_t take = std::min(n, m_data.size() - m_pos);
            std::copy_n(m_data.data() + m_pos, take, out);
            m_pos += take;
            return take;
        }
        std::size_t done = 0;
        while (done < n) {
            if (m_bufferPos == m_bufferLength && !fill())
                break;
            const std::size_t take = std::min(n - done, m_bufferLength - m_bufferPos);
            std::copy_n(m_buffer.data() + m_bufferPos, take, out + done);
            m_bufferPos += take;
            done += take;
        }
        return done;
    }

    /// Appends everything from here to the end of the input, up to
    /// kMaxExifFileBytes in all: offsets past that read as damaged.
    void readRest(std::vector<std::uint8_t>& out)
    {
        if (!m_file) {
            out.insert(out.end(), m_data.begin() + std::ptrdiff_t(m_pos), m_data.end());
            m_pos = m_data.size();
            return;
        }
        const long here = std::ftell(m_file);
        if (here >= 0 && std::fseek(m_file, 0, SEEK_END) == 0) {
            const long end = std::ftell(m_file);
            if (end > here)
                out.reserve(std::min(kMaxExifFileBytes,
                                     out.size() + std::size_t(end - here) + (m_bufferLength - m_bufferPos)));
            std::fseek(m_file, here, SEEK_SET);
        }
        std::array<std::uint8_t, 65536> chunk;
        while (out.size() < kMaxExifFileBytes) {
            const std::size_t got = read(chunk.data(), std::min(chunk.size(), kMaxExifFileBytes - out.size()));
            out.insert(out.end(), chunk.data(), chunk.data() + got);
            if (got < chunk.size())
                break;
        }
    }

private:
    bool fill()
    {
        m_bufferPos = 0;
        m_bufferLength = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
        return m_bufferLength > 0;
    }

    std::FILE* m_file = nullptr;
    std::array<std::uint8_t, 2048> m_buffer{};
    std::size_t m_bufferPos = 0;
    std::size_t m_bufferLength = 0;
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

TEXIFParser::TEXIFParser() = default;
TEXIFParser::~TEXIFParser() = default;

bool TEXIFParser::OpenFile()
{
    m_input.reset();
    m_scanned = false;
    std::FILE* file = std::fopen(FileName.c_str(), "rb");
    if (!file)
        return false;
    try {
        m_input = std::make_unique<Input>(file);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return false;
    }
    return true;
}

int TEXIFParser::Orientation() const
{
    static const std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    for (const ExifSegment& segment : m_segments) {
        const std::span<const std::uint8_t> bytes = segment.bytes;
        if (m_tiffMode)
            return exifOrientation(bytes);
        // FF E1, the length, "Exif\0\0", then the TIFF structure.
        if (segment.marker() == 0xE1 && bytes.size() > 10 && std::memcmp(bytes.data() + 4, kExif, 6) == 0)
            return exifOrientation(bytes.subspan(10));
    }
    return 0;
}

void TEXIFParser::clear()
{
    m_segments.clear();
    Lines.clear();
    m_tiffMode = false;
}

Status TEXIFParser::ParseStream(std::span<const std::uint8_t> data)
{
    m_input.reset();
    clear();
    try {
        m_input = std::make_unique<Input>(data);
    } catch (const std::bad_alloc&) {
        m_scanned = true;
        return Error::outOfMemory("Add Error");
    }
    return ScanSegments();
}

Status TEXIFParser::ScanSegments()
{
    m_segments.clear();
    m_tiffMode = false;
    m_scanned = true;
    if (!m_input)
        return {};
    Input& in = *m_input;
    try {
        in.rewind();
        std::uint8_t first[2];
        if (in.read(first, 2) == 2 &&
            ((first[0] == 'I' && first[1] == 'I') || (first[0] == 'M' && first[1] == 'M'))) {
            m_tiffMode = true;
            ExifSegment whole;
            whole.bytes.assign(first, first + 2);
            in.readRest(whole.bytes);
            whole.length = whole.bytes.size();
            m_segments.push_back(std::move(whole));
            return {};
        }
        in.rewind();
        for (;;) {
            const auto head = readJpegSegmentHead([&in](std::uint8_t& byte) { return in.readByte(byte); });
            if (!head)
                break;
            ExifSegment segment;
            segment.bytes = {0xFF, head->marker};
            if (head->marker == kJpegSos || !head->hasLength()) {
                segment.length = 2;
                m_segments.push_back(std::move(segment));
                if (head->marker == kJpegSos)
                    break;  // the compressed picture follows; it is never read
                continue;
            }
            segment.bytes.insert(segment.bytes.end(), head->lengthField, head->lengthField + head->lengthBytes);
            if (head->lengthBytes < 2) {
                // Cut off inside the length field: keep what is there.
                segment.length = segment.bytes.size();
                m_segments.push_back(std::move(segment));
                break;
            }
            segment.length = head->length();
            const std::size_t payload = head->payloadSize();
            segment.bytes.resize(4 + payload);
            const std::size_t read = in.read(segment.bytes.data() + 4, payload);
            segment.bytes.resize(4 + read);
            m_segments.push_back(std::move(segment));
            if (read < payload)
                break;  // the file ends inside this segment
        }
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory("Add Error");
    }
    return {};
}

bool TEXIFParser::readExifSegment(ExifSegment& segment)
{
    if (segment.length < 10)
        return false;
    std::size_t base = 0;
    if (!m_tiffMode) {
        static constexpr std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
        if (segment.bytes.size() < 10 || std::memcmp(segment.bytes.data() + 4, kExif, 6) != 0)
            return false;  // XMP or another kind of APP1
        base = kExifHeaderStart;
    }
    if (segment.bytes.size() < base + 8)
        return false;  // no room for the TIFF header

    IfdWalk walk(segment, base, CollectText ? &Lines : nullptr);
    for (std::uint32_t ifd = walk.ifd0Offset(); ifd != 0;)
        ifd = walk.walk(ifd, 0);
    if (!walk.thumbnail)
        return false;
    // The swap flag is read as the whole walk left it.
    walk.thumbnail->swapRedBlue = walk.swapRedBlue;
    segment.exifThumbnail = walk.thumbnail;
    return true;
}

//   FF ED len "Photoshop 3.0" 0 | "8BIM" id name-pascal-even size data-even | "8BIM" ...
// Thumbnail resources 1036 / 1033: data = 28-byte header (JPEG size at 20) + JPEG.
bool TEXIFParser::readPhotoshopSegment(ExifSegment& segment)
{
    if (segment.length < 8)
        return false;
    segment.photoshopThumbnail.reset();
    const std::vector<std::uint8_t>& b = segment.bytes;
    const std::uint64_t limit = segment.length;
    auto has = [&](std::uint64_t pos, std::uint64_t n) { return pos + n <= b.size(); };

    std::uint64_t pos = 4;
    while (pos < limit && has(pos, 1) && b[pos] != 0)
        ++pos;
    ++pos;  // the identifier's zero byte

    while (pos < limit && has(pos, 4) && std::memcmp(b.data() + pos, "8BIM", 4) == 0) {
        pos += 4;
        if (!has(pos, 4))
            break;  // id, name length and the byte after it
        const std::uint16_t id = be16(b.data() + pos);
        const unsigned nameLength = b[pos + 2];
        if (nameLength == 0 && b[pos + 3] == 0)
            pos += 4;
        else
            pos += 2 + (nameLength % 2 == 0 ? nameLength + 2 : nameLength + 1);
        // pos is now at the resource's 4-byte data size.
        if (id == 1036 || id == 1033) {
            if (!has(pos + 24, 4))
                break;
            const std::uint32_t jpegSize = be32(b.data() + pos + 24);
            const std::uint64_t jpegStart = pos + 32;
            if (has(jpegStart, jpegSize))
                segment.photoshopThumbnail = ExifThumbnailSlot{std::size_t(jpegStart), jpegSize, id == 1033};
            pos = jpegStart + jpegSize + (jpegSize & 1);
        } else {
            if (!has(pos, 4))
                break;
            const std::uint32_t dataSize = be32(b.data() + pos);
            pos += 4 + std::uint64_t(dataSize) + (dataSize & 1);
        }
    }
    return segment.photoshopThumbnail.has_value();
}

bool TEXIFParser::analyseSegment(ExifSegment& segment)
{
    segment.exifThumbnail.reset();
    segment.photoshopThumbnail.reset();
    if (m_tiffMode)
        return readExifSegment(segment);
    switch (segment.marker()) {
    case kApp13:
        return readPhotoshopSegment(segment);
    case kApp1:
        return readExifSegment(segment);
    default:
        return false;
    }
}

Result<Bitmap> TEXIFParser::ExtractThumbnail(bool photoshopFirst)
{
    if (!m_scanned) {
        Status scan = ScanSegments();
        if (!scan)
            return scan.error();
    }
    // The report is rebuilt by every call, like the thumbnail slots.
    Lines.clear();

    int exifIndex = -1, photoshopIndex = -1;
    try {
        for (std::size_t i = 0; i < m_segments.size(); ++i) {
            ExifSegment& segment = m_segments[i];
            if (segment.bytes.size() < 2)
                continue;
            if (!analyseSegment(segment))
                continue;
            // The last qualifying segment of each kind wins.
            if (!m_tiffMode && segment.marker() == kApp13)
                photoshopIndex = int(i);
            else
                exifIndex = int(i);
        }
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }

    int chosen = exifIndex >= 0 ? exifIndex : photoshopIndex;
    if (photoshopFirst && photoshopIndex >= 0)
        chosen = photoshopIndex;
    if (chosen < 0)
        return Error{"no thumbnail", ErrorKind::NoImageData};
    const ExifSegment& segment = m_segments[std::size_t(chosen)];
    const std::optional<ExifThumbnailSlot>& slot =
        segment.photoshopThumbnail ? segment.photoshopThumbnail : segment.exifThumbnail;
    if (!slot)
        return Error{"no thumbnail", ErrorKind::NoImageData};

    Result<Decoded> decoded =
        codecs::decodeJpeg(std::span(segment.bytes).subspan(slot->position, slot->size), DecodeContext{});
    if (!decoded)
        return Error{"thumbnail does not decode: " + decoded.error().message, decoded.error().kind};
    Bitmap bitmap = std::move(decoded->bitmap);
    if (bitmap.empty())
        return Error{"thumbnail does not decode", ErrorKind::Corrupt};
    if (slot->swapRedBlue) {
        // The stored pixels are B, G, R: exchange red and blue, keep 24 bits (opaque).
        std::uint32_t* p = bitmap.data();
        for (std::size_t i = 0, n = bitmap.pixelCount(); i < n; ++i)
            p[i] = argb(255, blueOf(p[i]), greenOf(p[i]), redOf(p[i]));
    }
    return bitmap;
}

}  // namespace vantelo
