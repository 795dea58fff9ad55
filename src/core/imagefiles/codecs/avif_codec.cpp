// AVIF with libavif: the primary picture read into the bitmap (alpha kept,
// deeper samples rounded to 8 bits), its ICC profile, EXIF and XMP, and the
// rotation and mirroring of the container given as the EXIF orientation they
// amount to (libavif leaves the pixels as they are stored). Written with
// quality as quantisers, at a speed fit for batch work.
#include "imagefiles/codecs/codecs.h"

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "imagefiles/codecs/metadata_blocks.h"
#include "imagefiles/codecs/profile_to_write.h"

namespace vantelo::codecs {
namespace {

struct DecoderDeleter {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
struct EncoderDeleter {
    void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
};
struct ImageDeleter {
    void operator()(avifImage* i) const { avifImageDestroy(i); }
};
using DecoderPtr = std::unique_ptr<avifDecoder, DecoderDeleter>;
using EncoderPtr = std::unique_ptr<avifEncoder, EncoderDeleter>;
using ImagePtr = std::unique_ptr<avifImage, ImageDeleter>;

/// The encoder's speed: 0 is slowest and smallest, 10 fastest. Measured on a
/// 3-megapixel photo with one thread: speed 6 took 5.4 s, 7 took 4.2 s and 8
/// took 2.7 s, with files 7 % larger than at 6; batch work takes 8.
constexpr int kEncodeSpeed = 8;

int threadCount() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

std::string messageOf(avifResult result, const avifDiagnostics& diag)
{
    return diag.error[0] ? std::string(diag.error) : std::string(avifResultToString(result));
}

// The EXIF orientation of the container's transforms, applied rotation first
// (anti-clockwise in quarter turns), then the mirror (mode 0 exchanges top and
// bottom, mode 1 left and right).
int orientationOf(const avifImage& image)
{
    const int turns = (image.transformFlags & AVIF_TRANSFORM_IROT) ? image.irot.angle & 3 : 0;
    const int mirror = (image.transformFlags & AVIF_TRANSFORM_IMIR) ? (image.imir.mode & 1) : -1;
    // [mirror + 1][turns]: no mirror, top-bottom mirror, left-right mirror.
    static constexpr int kOrientation[3][4] = {{1, 8, 3, 6}, {4, 5, 2, 7}, {2, 7, 4, 5}};
    return kOrientation[mirror + 1][turns];
}

}  // namespace

Result<Decoded> decodeAvif(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    DecoderPtr decoder(avifDecoderCreate());
    if (!decoder)
        return Error::outOfMemory();
    decoder->maxThreads = threadCount();
    // Files from older writers break rules the strict mode insists on.
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    avifResult result = avifDecoderSetIOMemory(decoder.get(), file.data(), file.size());
    if (result == AVIF_RESULT_OK)
        result = avifDecoderParse(decoder.get());
    if (result != AVIF_RESULT_OK)
        return Error::corrupt(messageOf(result, decoder->diag));
    const avifImage& header = *decoder->image;
    // The size of the container's header, before any sample is decoded.
    if (Status size = checkPictureSize(header.width, header.height, context.limits); !size)
        return size.error();
    result = avifDecoderNextImage(decoder.get());
    if (result != AVIF_RESULT_OK)
        return Error::corrupt(messageOf(result, decoder->diag));
    const avifImage& image = *decoder->image;
    if (Status size = checkPictureSize(image.width, image.height, context.limits); !size)
        return size.error();
    auto bitmap = Bitmap::create(int(image.width), int(image.height), context.limits);
    if (!bitmap)
        return bitmap.error();

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &image);
    rgb.depth = 8;  // deeper samples are scaled with rounding by libavif
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.pixels = reinterpret_cast<std::uint8_t*>(bitmap->data());
    rgb.rowBytes = std::uint32_t(image.width) * 4;
    result = avifImageYUVToRGB(&image, &rgb);
    if (result != AVIF_RESULT_OK)
        return Error::corrupt(avifResultToString(result));

    const bool alpha = image.alphaPlane != nullptr;
    Decoded decoded{bitmap.take(), alpha ? 32 : 24};
    decoded.metadata.icc.assign(image.icc.data, image.icc.data + image.icc.size);
    decoded.metadata.exif = exifAsTiff({image.exif.data, image.exif.size});
    decoded.metadata.xmp.assign(reinterpret_cast<const char*>(image.xmp.data), image.xmp.size);
    decoded.metadata.orientation = orientationOf(image);
    return decoded;
}

Status encodeAvif(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    const bool alpha = image.hasAlpha();
    ImagePtr yuv(avifImageCreate(std::uint32_t(image.width()), std::uint32_t(image.height()), 8,
                                 AVIF_PIXEL_FORMAT_YUV420));
    if (!yuv)
        return Error::outOfMemory();
    yuv->yuvRange = AVIF_RANGE_FULL;
    // Colours as the program holds them: sRGB.
    yuv->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    yuv->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    yuv->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, yuv.get());
    rgb.depth = 8;
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.ignoreAlpha = alpha ? AVIF_FALSE : AVIF_TRUE;
    rgb.rowBytes = std::uint32_t(image.width()) * 4;
    std::vector<std::uint32_t> reduced;
    if (image.depth() >= 24) {
        // The bitmap's words are B, G, R, A bytes already.
        rgb.pixels = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(image.bitmap().data()));
    } else {
        reduced.resize(std::size_t(image.width()) * std::size_t(image.height()));
        for (int y = 0; y < image.height(); ++y)
            image.pixelRow(y, reduced.data() + std::size_t(y) * std::size_t(image.width()));
        rgb.pixels = reinterpret_cast<std::uint8_t*>(reduced.data());
    }
    avifResult result = avifImageRGBToYUV(yuv.get(), &rgb);
    if (result != AVIF_RESULT_OK)
        return Error{std::string("AVIF conversion failed: ") + avifResultToString(result),
                     result == AVIF_RESULT_OUT_OF_MEMORY ? ErrorKind::OutOfMemory : ErrorKind::Failed};

    if (const PhotoMetadata* metadata = options.metadata) {
        if (const auto icc = profileToWrite(options, SampleModel::Rgb); !icc.empty())
            avifImageSetProfileICC(yuv.get(), icc.data(), icc.size());
        if (!metadata->exif.empty())
            avifImageSetMetadataExif(yuv.get(), metadata->exif.data(), metadata->exif.size());
        if (!metadata->xmp.empty())
            avifImageSetMetadataXMP(yuv.get(), reinterpret_cast<const std::uint8_t*>(metadata->xmp.data()),
                                    metadata->xmp.size());
    }

    EncoderPtr encoder(avifEncoderCreate());
    if (!encoder)
        return Error::outOfMemory();
    // Quality 1..100 onto the quantisers 63..0.
    const int quality = std::clamp(options.avifQuality, 1, 100);
    const int quantizer = int(std::lround((100 - quality) * AVIF_QUANTIZER_WORST_QUALITY / 100.0));
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = std::min(quantizer, 10);
    encoder->speed = kEncodeSpeed;
    encoder->maxThreads = threadCount();
    avifRWData output = AVIF_DATA_EMPTY;
    result = avifEncoderWrite(encoder.get(), yuv.get(), &output);
    if (result != AVIF_RESULT_OK) {
        avifRWDataFree(&output);
        return Error{"AVIF encoding failed: " + messageOf(result, encoder->diag),
                     result == AVIF_RESULT_OUT_OF_MEMORY ? ErrorKind::OutOfMemory : ErrorKind::Failed};
    }
    const bool written = std::fwrite(output.data, 1, output.size, out) == output.size;
    avifRWDataFree(&output);
    return written ? Status::success() : Error::io("write error");
}

}  // namespace vantelo::codecs
