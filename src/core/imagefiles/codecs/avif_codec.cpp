// AVIF with libavif: the primary picture read into the bitmap (alpha kept,
// deeper samples rounded to 8 bits), its ICC profile, EXIF and XMP, and the
// rotation and mirroring of the container given as the EXIF orientation they
// amount to (libavif leaves the pixels as they are stored). Written with
// quality as quantisers, at a speed fit for batch work.
#include "imagefiles/codecs/codecs.h"

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "imagefiles/codecs/heif_items.h"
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

/// AV1's largest frame side.
constexpr std::uint32_t kMaxAv1Side = 65536;

/// The largest pictures written: AV1 takes sides up to 65536, but libavif's
/// readers refuse by default what is wider or higher than 32768 or larger than
/// 16384 x 16384 pixels in all (its imageDimensionLimit and imageSizeLimit),
/// so a larger file would be one nobody opens.
constexpr int kMaxWrittenSide = AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT;
constexpr std::uint64_t kMaxWrittenPixels = AVIF_DEFAULT_IMAGE_SIZE_LIMIT;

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

// Bits of an AV1 header, most significant first; 0 past the end.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint32_t read(int bits)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++m_bit) {
            const std::size_t byte = m_bit / 8;
            v = (v << 1) | (byte < m_bytes.size() ? (m_bytes[byte] >> (7 - m_bit % 8)) & 1u : 0u);
        }
        return v;
    }
    bool overrun() const { return m_bit > m_bytes.size() * 8; }
    void skipUvlc()
    {
        int zeros = 0;
        while (!overrun() && read(1) == 0)
            ++zeros;
        read(std::min(zeros, 32));
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_bit = 0;
};

struct FrameSize {
    std::uint32_t width = 0, height = 0;
};

// The largest frame an AV1 sequence header allows.
std::optional<FrameSize> sequenceFrameSize(std::span<const std::uint8_t> obu)
{
    BitReader bits(obu);
    bits.read(3);  // profile
    bits.read(1);  // still picture
    if (bits.read(1)) {
        bits.read(5);  // the reduced header's level
    } else {
        bool decoderModel = false;
        int delayBits = 0;
        if (bits.read(1)) {  // timing info
            bits.read(32);
            bits.read(32);
            if (bits.read(1))
                bits.skipUvlc();
            decoderModel = bits.read(1) != 0;
            if (decoderModel) {
                delayBits = int(bits.read(5)) + 1;
                bits.read(32);
                bits.read(5);
                bits.read(5);
            }
        }
        const bool displayDelay = bits.read(1) != 0;
        const int points = int(bits.read(5)) + 1;
        for (int i = 0; i < points && !bits.overrun(); ++i) {
            bits.read(12);
            if (bits.read(5) > 7)
                bits.read(1);
            if (decoderModel && bits.read(1)) {
                bits.read(delayBits);
                bits.read(delayBits);
                bits.read(1);
            }
            if (displayDelay && bits.read(1))
                bits.read(4);
        }
    }
    const int widthBits = int(bits.read(4)) + 1, heightBits = int(bits.read(4)) + 1;
    FrameSize size;
    size.width = bits.read(widthBits) + 1;
    size.height = bits.read(heightBits) + 1;
    if (bits.overrun())
        return std::nullopt;
    return size;
}

// The frame size of the first sequence header among an AV1 sample's OBUs.
std::optional<FrameSize> av1FrameSize(std::span<const std::uint8_t> sample)
{
    std::size_t pos = 0;
    while (pos < sample.size()) {
        const std::uint8_t header = sample[pos++];
        const int type = (header >> 3) & 15;
        if (header & 4)
            ++pos;  // extension byte
        if (!(header & 2))
            return std::nullopt;  // OBUs in an item carry their sizes
        std::uint64_t size = 0;
        for (int i = 0; i < 8 && pos < sample.size(); ++i) {
            const std::uint8_t b = sample[pos++];
            size |= std::uint64_t(b & 0x7F) << (7 * i);
            if (!(b & 0x80))
                break;
        }
        if (pos > sample.size() || size > sample.size() - pos)
            return std::nullopt;
        if (type == 1)
            return sequenceFrameSize(sample.subspan(pos, std::size_t(size)));
        pos += std::size_t(size);
    }
    return std::nullopt;
}

// The container's checks before libavif decodes anything: a grid is held to
// its header (heif::checkDerivedImages), and a coded picture smaller than the
// header's size is refused, for libavif would scale it up to that size.
Status checkItems(const heif::Items& items, std::span<const std::uint8_t> file, const Limits& limits)
{
    const heif::Item* primary = items.find(items.primary);
    if (!primary || primary->width == 0)
        return Status::success();
    // The header's size first: libavif, held to the same limit, would call a
    // larger picture a damaged file.
    if (Status size = checkPictureSize(primary->width, primary->height, limits); !size)
        return size;
    if (Status derived = heif::checkDerivedImages(items, file, limits, "AVIF"); !derived)
        return derived;
    if (primary->type != heif::fourcc("av01"))
        return Status::success();
    const auto frame = av1FrameSize(heif::itemBytes(items, *primary, file, 4096));
    if (frame && (frame->width < primary->width || frame->height < primary->height))
        return Error::corrupt("AVIF picture data " + std::to_string(frame->width) + "x" +
                              std::to_string(frame->height) + " is smaller than its header");
    return Status::success();
}

}  // namespace

Result<Decoded> decodeAvif(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    DecoderPtr decoder(avifDecoderCreate());
    if (!decoder)
        return Error::outOfMemory();
    const auto items = heif::readItems(file);
    if (items) {
        if (Status checked = checkItems(*items, file, context.limits); !checked)
            return checked.error();
    }
    // libavif keeps a decoder per grid tile, each with its own threads (and
    // their memory): the tiles share the threads, one each when they are many.
    const heif::Item* primary = items ? items->find(items->primary) : nullptr;
    const int tiles = primary && primary->type == heif::fourcc("grid") ? int(primary->tiles.size()) : 1;
    decoder->maxThreads = std::max(1, threadCount() / std::max(tiles, 1));
    // Files from older writers break rules the strict mode insists on.
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    // The coded frames are held to the picture limit too (dav1d refuses larger
    // frames), and sides to AV1's own bound.
    decoder->imageSizeLimit =
        std::uint32_t(std::clamp<std::uint64_t>(context.limits.maxPixels, 1, std::numeric_limits<std::uint32_t>::max()));
    decoder->imageDimensionLimit = kMaxAv1Side;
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
    if (image.width() > kMaxWrittenSide || image.height() > kMaxWrittenSide ||
        std::uint64_t(image.width()) * std::uint64_t(image.height()) > kMaxWrittenPixels)
        return Error::invalidArgument("AVIF pictures are at most 32768 pixels wide and high, 16384 x 16384 in all");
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
