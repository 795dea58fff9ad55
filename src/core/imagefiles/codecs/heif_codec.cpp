// HEIF/HEIC with libheif: the primary picture, turned by the file's own
// rotation and mirroring as libheif does by default (so it stands upright),
// with alpha, its ICC profile and its Exif and XMP blocks; for a caller that
// wants a small picture, the file's own thumbnail where one is large enough.
// Read only.
#include "imagefiles/codecs/codecs.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imagefiles/codecs/heif_items.h"
#include "imagefiles/codecs/metadata_blocks.h"

namespace vantelo::codecs {
namespace {

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(const heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(const heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

Error errorOf(const heif_error& error)
{
    const std::string message = error.message && error.message[0] ? error.message : "damaged HEIF file";
    // A picture larger than its own header says (see the size limit below) is a damaged file.
    if (error.code == heif_error_Memory_allocation_error && error.subcode != heif_suberror_Security_limit_exceeded)
        return Error::outOfMemory();
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype)
        return Error::unsupported(message);
    return Error::corrupt(message);
}

std::vector<std::uint8_t> metadataBlock(const heif_image_handle* handle, const char* type, const char* contentType)
{
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    for (const heif_item_id id : ids) {
        if (contentType) {
            const char* content = heif_image_handle_get_metadata_content_type(handle, id);
            if (!content || std::strcmp(content, contentType) != 0)
                continue;
        }
        std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(handle, id));
        if (heif_image_handle_get_metadata(handle, id, block.data()).code == heif_error_Ok)
            return block;
    }
    return {};
}

PhotoMetadata metadataOf(const heif_image_handle* handle)
{
    PhotoMetadata metadata;
    // A profile given as colour parameters (nclx) has no ICC bytes.
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        metadata.icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
        if (metadata.icc.empty() ||
            heif_image_handle_get_raw_color_profile(handle, metadata.icc.data()).code != heif_error_Ok)
            metadata.icc.clear();
    }
    metadata.exif = exifAfterOffset(metadataBlock(handle, "Exif", nullptr));
    const auto xmp = metadataBlock(handle, "mime", "application/rdf+xml");
    metadata.xmp.assign(xmp.begin(), xmp.end());
    // libheif has applied the file's rotation and mirroring already.
    metadata.orientation = 1;
    return metadata;
}

// One image of the file (the primary picture or a thumbnail), 8 bits a
// sample, with alpha when it has one.
Result<Decoded> decodeHandle(const heif_image_handle* handle, const Limits& limits)
{
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return Error::outOfMemory();
    options->convert_hdr_to_8bit = 1;
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    heif_image* rawImage = nullptr;
    const heif_error error = heif_decode_image(handle, &rawImage, heif_colorspace_RGB,
                                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                               options.get());
    if (error.code != heif_error_Ok)
        return errorOf(error);
    std::unique_ptr<const heif_image, ImageDeleter> image(rawImage);

    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0 || heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8)
        return Error::corrupt("undecodable HEIF image data");
    auto bitmap = Bitmap::create(width, height, limits);
    if (!bitmap)
        return bitmap.error();
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = plane + std::size_t(y) * std::size_t(stride);
        std::uint32_t* out = bitmap->row(y);
        for (int x = 0; x < width; ++x, in += channels)
            out[x] = argb(alpha ? in[3] : 255, in[0], in[1], in[2]);
    }
    return Decoded{bitmap.take(), alpha ? 32 : 24};
}

// The smallest thumbnail of the primary picture that still covers the
// picture fitted into wantWidth x wantHeight and shows it the same way up;
// 0 when none does or the caller wants the whole picture.
heif_item_id coveringThumbnail(const heif_image_handle* primary, int wantWidth, int wantHeight)
{
    const int width = heif_image_handle_get_width(primary), height = heif_image_handle_get_height(primary);
    int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (wantWidth <= 0 || wantHeight <= 0 || width <= 0 || height <= 0 || count <= 0)
        return 0;
    // The picture fitted into the wanted box, never enlarged.
    const double scale = std::min({1.0, double(wantWidth) / width, double(wantHeight) / height});
    const double needWidth = std::floor(width * scale), needHeight = std::floor(height * scale);
    std::vector<heif_item_id> ids(std::size_t(std::min(count, 64)));
    count = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), int(ids.size()));
    heif_item_id best = 0;
    double bestArea = 0;
    for (int i = 0; i < count; ++i) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[std::size_t(i)], &raw).code != heif_error_Ok)
            continue;
        const std::unique_ptr<const heif_image_handle, HandleDeleter> thumb(raw);
        const double w = heif_image_handle_get_width(thumb.get()), h = heif_image_handle_get_height(thumb.get());
        // The same picture: its sides in the picture's proportions, to a pixel.
        const bool same = std::abs(w * height - h * width) <= std::max(width, height);
        if (same && w >= needWidth && h >= needHeight && (best == 0 || w * h < bestArea)) {
            best = ids[std::size_t(i)];
            bestArea = w * h;
        }
    }
    return best;
}

}  // namespace

Result<Decoded> decodeHeif(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    // A grid or overlay is put together at the size its own record gives,
    // which libheif does not hold to the header's: a file of a kilobyte could
    // ask for gigabytes. Records and tiles are checked against the header first.
    if (const auto items = heif::readItems(file)) {
        if (Status derived = heif::checkDerivedImages(*items, file, context.limits, "HEIF"); !derived)
            return derived.error();
    }
    std::unique_ptr<heif_context, ContextDeleter> heif(heif_context_alloc());
    if (!heif)
        return Error::outOfMemory();
    heif_context_set_max_decoding_threads(heif.get(), int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
    heif_error error = heif_context_read_from_memory_without_copy(heif.get(), file.data(), file.size(), nullptr);
    if (error.code != heif_error_Ok)
        return errorOf(error);
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(heif.get(), &rawHandle);
    if (error.code != heif_error_Ok)
        return errorOf(error);
    std::unique_ptr<const heif_image_handle, HandleDeleter> handle(rawHandle);
    // Both the stored size and the size after rotation, before anything is decoded.
    if (Status size = checkPictureSize(heif_image_handle_get_ispe_width(handle.get()),
                                       heif_image_handle_get_ispe_height(handle.get()), context.limits);
        !size)
        return size.error();
    if (Status size = checkPictureSize(heif_image_handle_get_width(handle.get()),
                                       heif_image_handle_get_height(handle.get()), context.limits);
        !size)
        return size.error();
    // Every side libheif meets (grid, tile, coded picture) is kept near the
    // checked picture's as well (this libheif bounds sides, not areas): coded
    // sizes are padded to whole blocks and edge tiles may reach past the
    // picture, so the bound leaves 1024 for those, and small pictures get 4096.
    const int side = std::max({heif_image_handle_get_ispe_width(handle.get()), heif_image_handle_get_ispe_height(handle.get()),
                               heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())});
    heif_context_set_maximum_image_size_limit(heif.get(), std::max(4096, side + 1024));

    // A caller that wants a small picture (a thumbnail) gets the file's
    // embedded thumbnail when one covers it; one that does not decode falls
    // back to the picture itself.
    if (const heif_item_id thumbnail = coveringThumbnail(handle.get(), context.wantWidth, context.wantHeight)) {
        heif_image_handle* rawThumb = nullptr;
        if (heif_image_handle_get_thumbnail(handle.get(), thumbnail, &rawThumb).code == heif_error_Ok) {
            std::unique_ptr<const heif_image_handle, HandleDeleter> thumb(rawThumb);
            if (auto small = decodeHandle(thumb.get(), context.limits)) {
                small->metadata = metadataOf(handle.get());
                small->sourceWidth = heif_image_handle_get_width(handle.get());
                small->sourceHeight = heif_image_handle_get_height(handle.get());
                return small;
            }
        }
    }
    auto decoded = decodeHandle(handle.get(), context.limits);
    if (decoded)
        decoded->metadata = metadataOf(handle.get());
    return decoded;
}

}  // namespace vantelo::codecs
