// The metadata JPEG and PNG files carry, read from the file's bytes without
// decoding the picture: segments and chunks are walked with bounds checks, and
// a damaged block is left out rather than failing the picture.
//
//   JPEG: APP1 "Exif\0\0" TIFF... | APP1 "http://ns.adobe.com/xap/1.0/\0" XMP |
//         APP2 "ICC_PROFILE\0" seq count data (the profile split over segments)
//   PNG:  iCCP name\0 method zlib-data | eXIf TIFF... | iTXt "XML:com.adobe.xmp"
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/jpeg_segments.h"
#include "imagefiles/photo_metadata.h"
#include "imagefiles/png_chunks.h"

namespace vantelo::codecs {
namespace {

// The lengths are given by hand because a plain C string would stop at the first NUL: "Exif" and
// its two NULs make 6 bytes, and the terminators are part of what has to match.
constexpr std::string_view kExifId{"Exif\0\0", 6};
constexpr std::string_view kXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kIccId{"ICC_PROFILE\0", 12};
constexpr std::string_view kXmpKeyword{"XML:com.adobe.xmp"};
// Profiles and packets larger than this are not real ones.
constexpr std::size_t kMaxInflated = 16 << 20;

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix)
{
    // The size test comes first, so memcmp reads no further than a payload shorter than the
    // prefix.
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

void finishOrientation(PhotoMetadata& metadata)
{
    // Zero stands for an orientation not yet set; a value already there is kept, and otherwise it
    // is taken from the EXIF block just collected.
    if (metadata.orientation == 0)
        metadata.orientation = exifOrientation(metadata.exif);
}

// Inflates a zlib stream; empty when it is damaged or larger than the bound.
std::vector<std::uint8_t> inflateBounded(std::span<const std::uint8_t> data)
{
    // Invariant of the loop: between rounds out holds exactly the bytes inflated so far, because
    // each round grows it, lets zlib write into the new part and cuts off what stayed unused.
    std::vector<std::uint8_t> out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return out;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(std::min<std::size_t>(data.size(), 0xFFFFFFFFu));
    int rc = Z_OK;
    while (rc == Z_OK) {
        const std::size_t had = out.size();
        // The bound is full and the stream has not ended, so it counts as too large; the code set
        // here makes the final check empty the result.
        if (had >= kMaxInflated) {
            rc = Z_MEM_ERROR;
            break;
        }
        // Room grows 4096, 8192, 16384 and so on up to kMaxInflated, so a small profile costs
        // little and a hostile ratio cannot run away.
        out.resize(std::min(kMaxInflated, std::max<std::size_t>(had * 2, 4096)));
        z.next_out = out.data() + had;
        z.avail_out = uInt(out.size() - had);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
        // No progress and no input left means the stream was cut short; without this exit the loop
        // would spin forever.
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
        if (rc == Z_BUF_ERROR)
            rc = Z_OK;
    }
    inflateEnd(&z);
    // Only a stream that reached its own end, checksum included, is kept; a partial profile or
    // packet is never handed on.
    if (rc != Z_STREAM_END)
        out.clear();
    return out;
}

}  // namespace

PhotoMetadata readJpegMetadata(std::span<const std::uint8_t> file)
{
    PhotoMetadata metadata;
    // Keyed by sequence number, so the parts join in order even if the file holds them as 2, 1, 3.
    // The spans point into file and are copied only at the end.
    std::map<int, std::span<const std::uint8_t>> iccChunks;
    int iccCount = 0;
    bool iccBroken = false;
    JpegSegmentWalker walker(file);
    while (const auto segment = walker.next()) {
        const std::uint8_t marker = segment->marker();
        // Compressed picture data follows SOS, so the walk ends there and the scan is not
        // searched.
        if (marker == kJpegSos || marker == kJpegEoi)
            break;
        if (!segment->head.hasLength())
            continue;
        // A truncated segment ends the walk, but EXIF and XMP found before it are kept.
        if (!segment->whole())
            break;
        const auto payload = segment->payload;
        // The empty() tests let the first non-empty EXIF and XMP blocks win; later ones are
        // ignored.
        if (marker == 0xE1 && metadata.exif.empty() && startsWith(payload, kExifId)) {
            const auto tiff = payload.subspan(kExifId.size());
            metadata.exif.assign(tiff.begin(), tiff.end());
        } else if (marker == 0xE1 && metadata.xmp.empty() && startsWith(payload, kXmpId)) {
            const auto xmp = payload.subspan(kXmpId.size());
            metadata.xmp.assign(xmp.begin(), xmp.end());
        } else if (marker == 0xE2 && startsWith(payload, kIccId) && payload.size() >= kIccId.size() + 2) {
            // After the 12-byte id come sequence at byte 12, count at byte 13 and profile data
            // from byte 14. Sequence numbers start at 1; one out of range, a count that changes or
            // a repeated number spoils the whole profile.
            const int sequence = payload[kIccId.size()], count = payload[kIccId.size() + 1];
            if (sequence < 1 || sequence > count || (iccCount && count != iccCount) ||
                !iccChunks.emplace(sequence, payload.subspan(kIccId.size() + 2)).second)
                iccBroken = true;
            iccCount = count;
        }
    }
    // With the numbers unique and within 1 to count, a matching size proves that no part is
    // missing: parts 1 and 3 of 3 give size 2, and the profile is left out.
    if (!iccBroken && iccCount > 0 && int(iccChunks.size()) == iccCount)
        for (const auto& [sequence, chunk] : iccChunks)
            metadata.icc.insert(metadata.icc.end(), chunk.begin(), chunk.end());
    finishOrientation(metadata);
    return metadata;
}

PhotoMetadata readPngMetadata(std::span<const std::uint8_t> file)
{
    PhotoMetadata metadata;
    PngChunkWalker chunks(file);
    while (const auto chunk = chunks.next()) {
        const std::string_view type = chunk->type;
        const auto data = chunk->data;
        if (type == "iCCP" && metadata.icc.empty()) {
            // name (1..79 bytes), 0, method 0, zlib data
            const auto zero = std::find(data.begin(), data.begin() + std::min<std::size_t>(data.size(), 80), 0);
            // For the name "ICC profile" the zero is at 11, the method at 12 and the zlib data
            // starts at 13. With no zero in a short chunk, at equals the size and the next test
            // fails.
            const std::size_t at = std::size_t(zero - data.begin());
            if (at >= 1 && at + 2 <= data.size() && data[at + 1] == 0)
                metadata.icc = inflateBounded(data.subspan(at + 2));
        } else if (type == "eXIf" && metadata.exif.empty()) {
            metadata.exif.assign(data.begin(), data.end());
        } else if (type == "iTXt" && metadata.xmp.empty() && startsWith(data, kXmpKeyword) &&
                   data.size() > kXmpKeyword.size() + 2 && data[kXmpKeyword.size()] == 0) {
            // keyword\0 compressed method language\0 translated\0 text
            const std::size_t flags = kXmpKeyword.size() + 1;
            const bool compressed = data[flags] != 0;
            // The keyword has 17 bytes, so its zero is at 17, the compressed flag at 18, the
            // method at 19 and the language starts at 20.
            std::size_t at = flags + 2;
            for (int field = 0; field < 2 && at <= data.size(); ++field) {
                const auto zero = std::find(data.begin() + at, data.end(), 0);
                // A missing terminator makes find return the end, so at becomes size + 1; that
                // stops the loop and fails the test below, and the packet is skipped.
                at = std::size_t(zero - data.begin()) + 1;
            }
            if (at <= data.size()) {
                const auto text = data.subspan(at);
                if (compressed) {
                    // A damaged compressed packet inflates to nothing, which leaves xmp empty, so
                    // a later iTXt packet can still fill it.
                    const auto inflated = inflateBounded(text);
                    metadata.xmp.assign(inflated.begin(), inflated.end());
                } else {
                    metadata.xmp.assign(text.begin(), text.end());
                }
            }
        }
    }
    finishOrientation(metadata);
    return metadata;
}

}  // namespace vantelo::codecs
