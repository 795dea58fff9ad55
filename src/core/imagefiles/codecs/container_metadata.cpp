// The EXIF blocks of WebP, HEIF/HEIC, AVIF and JPEG XL files, read without
// decoding the picture.
#include "imagefiles/codecs/container_metadata.h"

#include <jxl/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "imagefiles/codecs/heif_items.h"
#include "imagefiles/codecs/metadata_blocks.h"
#include "imagefiles/photo_metadata.h"

namespace vantelo::codecs {
namespace {

// EXIF items larger than this are not real ones.
constexpr std::size_t kMaxExifItem = std::size_t(16) << 20;

// The length test comes first, so a span too short for four bytes at the offset gives false and is
// not read. The array's fifth byte is the literal's terminating zero and is not compared.
bool isType(std::span<const std::uint8_t> bytes, std::size_t at, const char (&type)[5])
{
    return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, type, 4) == 0;
}

// The items the file's 'cdsc' references say describe the item primary.
std::set<std::uint32_t> describing(std::span<const std::uint8_t> file, std::uint32_t primary)
{
    std::set<std::uint32_t> found;
    bool seenMeta = false;
    heif::forEachBox(file, [&](std::uint32_t type, std::span<const std::uint8_t> meta) {
        // Only the first top-level meta box counts. Its first four bytes are version and flags,
        // skipped below to reach the child boxes.
        if (type != heif::fourcc("meta") || seenMeta || meta.size() < 4)
            return;
        seenMeta = true;
        heif::forEachBox(meta.subspan(4), [&](std::uint32_t box, std::span<const std::uint8_t> payload) {
            if (box != heif::fourcc("iref"))
                return;
            heif::Cursor c(payload);
            // Version 0 of iref stores item ids in 2 bytes, later ones in 4; the read after it
            // passes over the three flag bytes.
            const int idSize = c.read(1) == 0 ? 2 : 4;
            c.read(3);
            heif::forEachBox(c.rest(), [&](std::uint32_t reference, std::span<const std::uint8_t> ids) {
                if (reference != heif::fourcc("cdsc"))
                    return;
                heif::Cursor r(ids);
                const auto from = std::uint32_t(r.read(idSize));
                const std::uint64_t count = r.read(2);
                // The count comes from the file, so the loop also ends once the cursor runs out,
                // and an id from a failed read is not matched.
                for (std::uint64_t i = 0; i < count && !r.failed(); ++i)
                    if (r.read(idSize) == primary && !r.failed())
                        found.insert(from);
            });
        });
    });
    return found;
}

}  // namespace

PhotoMetadata readWebpMetadata(std::span<const std::uint8_t> file)
{
    PhotoMetadata metadata;
    if (!isType(file, 0, "RIFF") || !isType(file, 8, "WEBP"))
        return metadata;
    // The RIFF size leaves out its own 8-byte header: a stored 100 puts the end at 108, or at the
    // file's end if that is nearer.
    const std::size_t end = std::min<std::size_t>(file.size(), std::size_t(le32(file.data() + 4)) + 8);
    std::size_t pos = 12;
    // Testing pos against end first keeps the unsigned subtraction from wrapping, as a tiny RIFF
    // size or a missing last pad byte can leave pos beyond end.
    while (pos <= end && end - pos >= 8) {
        const std::size_t size = le32(file.data() + pos + 4);
        if (size > end - pos - 8)
            break;
        if (isType(file, pos, "EXIF")) {
            metadata.exif = exifAsTiff(file.subspan(pos + 8, size));
            break;
        }
        // Chunks are padded to even length: a 5-byte payload advances pos by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    metadata.orientation = exifOrientation(metadata.exif);
    return metadata;
}

PhotoMetadata readHeifMetadata(std::span<const std::uint8_t> file)
{
    PhotoMetadata metadata;
    const auto items = heif::readItems(file);
    if (!items)
        return metadata;
    const std::set<std::uint32_t> ofPrimary = describing(file, items->primary);
    const heif::Item* chosen = nullptr;
    for (const auto& [id, item] : items->items) {
        if (item.type != heif::fourcc("Exif"))
            continue;
        // The first Exif item is a fallback, replaced only by one that describes the primary. If
        // items 3 and 5 are Exif and only 5 refers to the primary, 3 is taken and then gives way
        // to 5.
        if (!chosen || (ofPrimary.contains(id) && !ofPrimary.contains(chosen->id)))
            chosen = &item;
    }
    if (chosen)
        metadata.exif = exifAfterOffset(heif::itemBytes(*items, *chosen, file, kMaxExifItem));
    return metadata;
}

PhotoMetadata readJxlMetadata(std::span<const std::uint8_t> file)
{
    PhotoMetadata metadata;
    if (!isType(file, 4, "JXL "))
        return metadata;
    // libjxl walks the boxes (and unpacks a Brotli-compressed "brob" Exif box,
    // as cjxl writes them); with box events only, no picture is decoded.
    const std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), file.data(), file.size()) != JXL_DEC_SUCCESS)
        return metadata;
    // Tells libjxl that no more input follows, so that it can finish the last box.
    JxlDecoderCloseInput(decoder.get());
    std::vector<std::uint8_t> box;
    bool reading = false;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT && reading && box.size() < kMaxExifItem) {
            // Releasing returns the count of unused bytes and must precede the resize, which may
            // move the storage. A full 4096-byte buffer grows to 8192 and writing resumes at
            // offset 4096. At the size cap this branch is no longer taken, and the box is dropped
            // below.
            const std::size_t filled = box.size() - JxlDecoderReleaseBoxBuffer(decoder.get());
            box.resize(std::min(kMaxExifItem, box.size() * 2));
            JxlDecoderSetBoxBuffer(decoder.get(), box.data() + filled, box.size() - filled);
            continue;
        }
        if (reading) {  // the Exif box is complete only when the next event comes
            box.resize(box.size() - JxlDecoderReleaseBoxBuffer(decoder.get()));
            if (status == JXL_DEC_BOX || status == JXL_DEC_SUCCESS)
                metadata.exif = exifAfterOffset(box);
            break;
        }
        if (status != JXL_DEC_BOX)
            break;
        JxlBoxType type;
        // JXL_TRUE asks for the type inside a "brob" box, so a compressed Exif box matches too.
        // The type has no terminating zero, hence memcmp.
        if (JxlDecoderGetBoxType(decoder.get(), type, JXL_TRUE) == JXL_DEC_SUCCESS &&
            std::memcmp(type, "Exif", 4) == 0) {
            box.assign(4096, 0);
            reading = JxlDecoderSetBoxBuffer(decoder.get(), box.data(), box.size()) == JXL_DEC_SUCCESS;
        }
    }
    return metadata;
}

}  // namespace vantelo::codecs
