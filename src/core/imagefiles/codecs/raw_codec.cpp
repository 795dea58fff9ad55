// Camera RAW files (DNG, CR2, CR3, NEF, ARW, RAF, ...) with LibRaw, read only.
// A caller that wants a small picture gets the file's embedded preview when it
// covers the wanted box; otherwise the raw picture is developed with the
// camera's white balance into 8-bit sRGB. Both come out upright.
#include "imagefiles/codecs/codecs.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "imagefiles/orientation.h"

namespace vantelo::codecs {
namespace {

struct RawDeleter {
    void operator()(libraw_data_t* raw) const { libraw_close(raw); }
};
struct ImageDeleter {
    void operator()(libraw_processed_image_t* image) const { libraw_dcraw_clear_mem(image); }
};
using RawPtr = std::unique_ptr<libraw_data_t, RawDeleter>;
using ImagePtr = std::unique_ptr<libraw_processed_image_t, ImageDeleter>;

// LibRaw's default handlers print to stderr. Damaged data still yields pixels
// (what is missing reads as black); an allocation that fails is reported by
// the call that made it.
void ignoreDataError(void*, const char*, int) {}
void ignoreMemoryError(void*, const char*, const char*) {}

Error errorOf(int code)
{
    switch (code) {
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_MEMPOOL_OVERFLOW:
        return Error::outOfMemory();
    case LIBRAW_FILE_UNSUPPORTED:
        return Error::unsupported("unknown camera RAW format");
    case LIBRAW_NOT_IMPLEMENTED:
        return Error::unsupported("camera RAW data of a kind LibRaw cannot read");
    case LIBRAW_TOO_BIG:
        return Error::outOfMemory("the RAW picture needs more memory than allowed");
    case LIBRAW_IO_ERROR:
        return Error::corrupt("truncated RAW file");
    default:
        return Error::corrupt("damaged RAW file");
    }
}

// LibRaw's flip (bit 2: transpose, bit 1: top-down, bit 0: left-right) as the
// EXIF orientation that turns the stored picture upright.
int exifOrientation(int flip)
{
    constexpr int kOrientation[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return kOrientation[flip & 7];
}

struct Size {
    int width = 0, height = 0;
};

// The smallest size a picture must have to cover the upright picture fitted
// into the wanted box (never enlarged).
Size neededSize(Size upright, const DecodeContext& context)
{
    const double scale = std::min({1.0, double(context.wantWidth) / upright.width,
                                   double(context.wantHeight) / upright.height});
    return {int(std::floor(upright.width * scale)), int(std::floor(upright.height * scale))};
}

// The embedded preview, upright, when it shows the whole picture (its sides
// in the picture's proportions, within 2 %) and covers the wanted size.
// Nothing when there is none or it does not do.
std::optional<Decoded> coveringPreview(libraw_data_t* raw, Size upright, const DecodeContext& context)
{
    if (libraw_unpack_thumb(raw) != LIBRAW_SUCCESS)
        return std::nullopt;
    const libraw_thumbnail_t& thumb = raw->thumbnail;
    if (!thumb.thumb || thumb.tlength == 0)
        return std::nullopt;
    const int orientation = exifOrientation(raw->sizes.flip);
    const bool swap = orientationSwapsSides(orientation);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(thumb.thumb);

    // The preview's stored size, from its own header where it has one.
    Size stored{thumb.twidth, thumb.theight};
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
        const auto header = readJpegFrameHeader({bytes, thumb.tlength});
        if (!header)
            return std::nullopt;
        stored = {header->width, header->height};
    } else if (thumb.tformat != LIBRAW_THUMBNAIL_BITMAP || thumb.tcolors != 3 ||
               std::uint64_t(thumb.twidth) * thumb.theight * 3 > thumb.tlength) {
        return std::nullopt;
    }
    const Size shown = swap ? Size{stored.height, stored.width} : stored;
    const Size need = neededSize(upright, context);
    // w / h against W / H, as |w H - h W| <= 2 % of h W.
    const double slack = 0.02 * double(shown.height) * upright.width;
    const bool same = std::abs(double(shown.width) * upright.height - double(shown.height) * upright.width) <= slack;
    if (!same || shown.width < need.width || shown.height < need.height || shown.width <= 0 || shown.height <= 0)
        return std::nullopt;

    Decoded decoded;
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
        // The stored preview lies as the raw picture does: the wanted box turns with it.
        DecodeContext jpegContext;
        jpegContext.limits = context.limits;
        jpegContext.wantWidth = swap ? context.wantHeight : context.wantWidth;
        jpegContext.wantHeight = swap ? context.wantWidth : context.wantHeight;
        auto jpeg = decodeJpeg({bytes, thumb.tlength}, jpegContext);
        if (!jpeg)
            return std::nullopt;
        decoded.bitmap = std::move(jpeg->bitmap);
    } else {
        auto bitmap = Bitmap::create(stored.width, stored.height, context.limits);
        if (!bitmap)
            return std::nullopt;
        const std::uint8_t* in = bytes;
        for (int y = 0; y < stored.height; ++y) {
            std::uint32_t* out = bitmap->row(y);
            for (int x = 0; x < stored.width; ++x, in += 3)
                out[x] = argb(255, in[0], in[1], in[2]);
        }
        decoded.bitmap = bitmap.take();
    }
    if (!orientUpright(decoded.bitmap, orientation))
        return std::nullopt;
    return decoded;
}

// The processed picture (8 bits a sample, grey or RGB) as a bitmap.
Result<Bitmap> bitmapOf(const libraw_processed_image_t& image, const Limits& limits)
{
    const int channels = image.colors;
    if (image.type != LIBRAW_IMAGE_BITMAP || image.bits != 8 || (channels != 1 && channels != 3) ||
        std::uint64_t(image.width) * image.height * std::uint64_t(channels) > image.data_size)
        return Error::corrupt("undecodable RAW picture");
    auto bitmap = Bitmap::create(image.width, image.height, limits);
    if (!bitmap)
        return bitmap.error();
    const std::uint8_t* in = image.data;
    for (int y = 0; y < image.height; ++y) {
        std::uint32_t* out = bitmap->row(y);
        for (int x = 0; x < image.width; ++x, in += channels)
            out[x] = channels == 3 ? argb(255, in[0], in[1], in[2]) : argb(255, in[0], in[0], in[0]);
    }
    return bitmap;
}

Result<Decoded> decode(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    RawPtr raw(libraw_init(0));
    if (!raw)
        return Error::outOfMemory();
    libraw_set_dataerror_handler(raw.get(), ignoreDataError, nullptr);
    libraw_set_memerror_handler(raw.get(), ignoreMemoryError, nullptr);
    // LibRaw only reads the buffer it is given.
    if (const int code = libraw_open_buffer(raw.get(), const_cast<std::uint8_t*>(file.data()), file.size());
        code != LIBRAW_SUCCESS)
        return errorOf(code);

    const libraw_image_sizes_t& sizes = raw->sizes;
    if (Status size = checkPictureSize(sizes.raw_width, sizes.raw_height, context.limits, "raw picture"); !size)
        return size.error();
    if (Status size = checkPictureSize(sizes.width, sizes.height, context.limits); !size)
        return size.error();
    if (sizes.width <= 0 || sizes.height <= 0)
        return Error::corrupt("RAW picture without a size");
    const int orientation = exifOrientation(sizes.flip);
    const Size upright = orientationSwapsSides(orientation) ? Size{sizes.height, sizes.width}
                                                            : Size{sizes.width, sizes.height};
    const bool small = context.wantWidth > 0 && context.wantHeight > 0;
    if (small)
        if (auto preview = coveringPreview(raw.get(), upright, context)) {
            preview->bitDepth = 24;
            preview->sourceWidth = upright.width;
            preview->sourceHeight = upright.height;
            preview->metadata.orientation = 1;
            return std::move(*preview);
        }

    // The raw data and the picture developed from it stay within the pixel
    // limit: LibRaw keeps 2 bytes a raw sample and 8 bytes a developed pixel.
    const std::uint64_t cap = (std::uint64_t(sizes.raw_width) * sizes.raw_height * 2 +
                               std::uint64_t(sizes.width) * sizes.height * 8) / (1024 * 1024) + 64;
    libraw_output_params_t& params = raw->params;
    params.max_raw_memory_mb = unsigned(std::min<std::uint64_t>(cap, LIBRAW_MAX_ALLOC_MB_DEFAULT));
    params.use_camera_wb = 1;
    params.output_color = 1;  // sRGB
    params.output_bps = 8;
    // Half the size (one pixel per 2 x 2 block) when that still covers the wanted box.
    if (small) {
        const Size need = neededSize(upright, context);
        params.half_size = upright.width / 2 >= need.width && upright.height / 2 >= need.height;
    }
    if (const int code = libraw_unpack(raw.get()); code != LIBRAW_SUCCESS)
        return errorOf(code);
    if (const int code = libraw_dcraw_process(raw.get()); code != LIBRAW_SUCCESS)
        return errorOf(code);
    int code = LIBRAW_SUCCESS;
    ImagePtr image(libraw_dcraw_make_mem_image(raw.get(), &code));
    if (!image)
        return errorOf(code == LIBRAW_SUCCESS ? LIBRAW_UNSUFFICIENT_MEMORY : code);
    auto bitmap = bitmapOf(*image, context.limits);
    if (!bitmap)
        return bitmap.error();
    Decoded decoded{bitmap.take(), 24};
    decoded.sourceWidth = upright.width;
    decoded.sourceHeight = upright.height;
    // LibRaw has turned the picture upright.
    decoded.metadata.orientation = 1;
    return decoded;
}

}  // namespace

Result<Decoded> decodeRaw(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    // LibRaw catches its own failures; this is for anything that still gets through.
    try {
        return decode(file, context);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    } catch (...) {
        return Error::corrupt("damaged RAW file");
    }
}

}  // namespace vantelo::codecs
