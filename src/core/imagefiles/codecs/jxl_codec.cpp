// JPEG XL with libjxl: the picture turned upright by the file's own
// orientation (libjxl's default), 8-bit samples read as they are and deeper
// ones scaled to 8 bits with rounding, alpha kept; the ICC profile the pixels
// come in (none for plain sRGB) and the Exif and XMP boxes. Written lossy (a
// distance worked out from the quality) or lossless, in sRGB or with the ICC
// profile handed over, with Exif and XMP boxes.
#include "imagefiles/codecs/codecs.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagefiles/codecs/metadata_blocks.h"
#include "imagefiles/codecs/profile_to_write.h"
#include "imagefiles/photo_metadata.h"

namespace vantelo::codecs {
namespace {

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct EncoderDeleter {
    void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
};
struct RunnerDeleter {
    void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};
using RunnerPtr = std::unique_ptr<void, RunnerDeleter>;

RunnerPtr makeRunner()
{
    const std::size_t threads = std::min<std::size_t>(JxlThreadParallelRunnerDefaultNumWorkerThreads(), 8);
    return RunnerPtr(JxlThreadParallelRunnerCreate(nullptr, threads));
}

bool isPlainSrgb(const JxlColorEncoding& c)
{
    return c.color_space == JXL_COLOR_SPACE_RGB && c.white_point == JXL_WHITE_POINT_D65 &&
           c.primaries == JXL_PRIMARIES_SRGB && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The ICC profile that describes the decoded pixels; none when they are sRGB.
std::vector<std::uint8_t> iccOf(JxlDecoder* decoder)
{
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
            JXL_DEC_SUCCESS &&
        isPlainSrgb(encoding))
        return {};
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
        size == 0)
        return {};
    std::vector<std::uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) !=
        JXL_DEC_SUCCESS)
        return {};
    return icc;
}

// The box being read (Exif or XMP) into a buffer that grows as needed.
struct BoxReader {
    std::vector<std::uint8_t>* target = nullptr;
    std::vector<std::uint8_t> exif, xml;

    void start(JxlDecoder* decoder)
    {
        JxlBoxType type;
        if (JxlDecoderGetBoxType(decoder, type, JXL_TRUE) != JXL_DEC_SUCCESS)
            return;
        target = std::memcmp(type, "Exif", 4) == 0 ? &exif : std::memcmp(type, "xml ", 4) == 0 ? &xml : nullptr;
        if (target) {
            target->assign(4096, 0);
            JxlDecoderSetBoxBuffer(decoder, target->data(), target->size());
        }
    }
    bool grow(JxlDecoder* decoder)
    {
        if (!target)
            return false;
        const std::size_t filled = target->size() - JxlDecoderReleaseBoxBuffer(decoder);
        if (target->size() >= (std::size_t(64) << 20))
            return false;  // larger metadata than any camera writes
        target->resize(target->size() * 2);
        JxlDecoderSetBoxBuffer(decoder, target->data() + filled, target->size() - filled);
        return true;
    }
    void finish(JxlDecoder* decoder)
    {
        if (!target)
            return;
        target->resize(target->size() - JxlDecoderReleaseBoxBuffer(decoder));
        target = nullptr;
    }
};

// Bytes in RGBA order to the bitmap's words, in place.
void rgbaToWords(Bitmap& bitmap)
{
    auto* bytes = reinterpret_cast<std::uint8_t*>(bitmap.data());
    for (std::size_t i = 0, n = bitmap.pixelCount(); i < n; ++i, bytes += 4)
        std::swap(bytes[0], bytes[2]);
}

// 16-bit RGBA samples to bitmap words, rounding.
void wideToWords(const std::uint16_t* in, std::size_t count, std::uint32_t* out)
{
    const auto to8 = [](std::uint32_t v) { return (v * 255 + 32767) / 65535; };
    for (std::size_t i = 0; i < count; ++i, in += 4)
        out[i] = argb(to8(in[3]), to8(in[0]), to8(in[1]), to8(in[2]));
}

void wideToWords(const std::vector<std::uint16_t>& samples, Bitmap& bitmap)
{
    wideToWords(samples.data(), bitmap.pixelCount(), bitmap.data());
}

// libjxl's rows of 16-bit samples written straight into the bitmap (called
// from its threads, each with other pixels).
void wideRowToBitmap(void* bitmap, std::size_t x, std::size_t y, std::size_t count, const void* samples)
{
    wideToWords(static_cast<const std::uint16_t*>(samples), count, static_cast<Bitmap*>(bitmap)->row(int(y)) + x);
}

/// The frames libjxl composes into the first picture shown may hold this many
/// times the picture's pixels: a layered picture of as many canvas-sized
/// layers, or an animation's zero-duration frames before its first shown one.
constexpr std::uint64_t kMaxLayers = 16;

// The frames under the first picture shown are every frame up to the first
// with a duration (an animation's zero-duration frames are blended into the
// next) or the last one (a still picture's layers); libjxl composes them all
// before it gives a pixel. Their sizes are read from the frame headers (a
// second decoder that composes nothing skips the frames' data) and their
// area is bounded before anything is decoded.
Status checkFirstPictureWork(std::span<const std::uint8_t> file, const Limits& limits)
{
    std::unique_ptr<JxlDecoder, DecoderDeleter> scan(JxlDecoderCreate(nullptr));
    if (!scan)
        return Error::outOfMemory();
    if (JxlDecoderSubscribeEvents(scan.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
        JxlDecoderSetCoalescing(scan.get(), JXL_FALSE) != JXL_DEC_SUCCESS)
        return Error{"JPEG XL decoder set-up failed", ErrorKind::Failed};
    JxlDecoderSetInput(scan.get(), file.data(), file.size());
    JxlBasicInfo info{};
    std::uint64_t work = 0;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(scan.get());
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(scan.get(), &info) != JXL_DEC_SUCCESS)
                return Status::success();
            continue;
        }
        JxlFrameHeader header;
        if (status != JXL_DEC_FRAME || JxlDecoderGetFrameHeader(scan.get(), &header) != JXL_DEC_SUCCESS)
            return Status::success();  // damage and the end are the real decode's to report
        work += std::uint64_t(header.layer_info.xsize) * std::uint64_t(header.layer_info.ysize);
        const std::uint64_t picture = std::uint64_t(info.xsize) * std::uint64_t(info.ysize);
        if (work > std::min(picture * kMaxLayers, limits.maxPixels * 4))
            return Error::tooLarge("the frames under the first JPEG XL picture are too large",
                                   header.layer_info.xsize, header.layer_info.ysize);
        if (header.duration > 0 || header.is_last)
            return Status::success();
    }
}

// Quality 1..100 to a Butteraugli distance, the way cjxl maps its own quality:
// 100 is 0.1 (visually lossless), 90 is 1.0, 30 is 6.4 and below that the
// distance climbs steeply up to 15.
float distanceFor(int quality)
{
    const int q = std::clamp(quality, 1, 100);
    const double d = q >= 30 ? 0.1 + (100 - q) * 0.09 : 6.4 + std::pow(2.5, (30 - q) / 5.0) / 6.25;
    return float(std::min(d, 15.0));
}

}  // namespace

Result<Decoded> decodeJxl(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    if (JxlSignatureCheck(file.data(), file.size()) < JXL_SIG_CODESTREAM)
        return Error::corrupt("not a JPEG XL file");
    if (Status work = checkFirstPictureWork(file, context.limits); !work)
        return work.error();
    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    RunnerPtr runner = makeRunner();
    if (!decoder || !runner)
        return Error::outOfMemory();
    if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE |
                                                     JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
        return Error{"JPEG XL decoder set-up failed", ErrorKind::Failed};
    JxlDecoderSetDecompressBoxes(decoder.get(), JXL_TRUE);
    // The input is not closed: libjxl then reports a cut-off file by asking
    // for more input rather than printing to the standard error.
    JxlDecoderSetInput(decoder.get(), file.data(), file.size());

    JxlBasicInfo info{};
    JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Bitmap bitmap;
    std::vector<std::uint16_t> wide;
    PhotoMetadata metadata;
    BoxReader boxes;
    bool haveImage = false;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_ERROR || status == JXL_DEC_NEED_MORE_INPUT) {
            // Metadata boxes cut off after a whole picture lose only themselves.
            if (haveImage)
                break;
            return Error::corrupt(status == JXL_DEC_NEED_MORE_INPUT ? "truncated JPEG XL file"
                                                                     : "damaged JPEG XL file");
        }
        if (status == JXL_DEC_SUCCESS)
            break;
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
                return Error::corrupt("unreadable JPEG XL header");
            if (Status size = checkPictureSize(info.xsize, info.ysize, context.limits); !size)
                return size.error();
            if (info.bits_per_sample > 8 || info.exponent_bits_per_sample > 0)
                format.data_type = JXL_TYPE_UINT16;
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            metadata.icc = iccOf(decoder.get());
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            if (haveImage)
                break;  // the frames of an animation after the first
            // The picture comes out upright: orientations 5..8 swap its sides.
            const bool swapped = info.orientation >= JXL_ORIENT_TRANSPOSE;
            auto created = Bitmap::create(int(swapped ? info.ysize : info.xsize),
                                          int(swapped ? info.xsize : info.ysize), context.limits);
            if (!created)
                return created.error();
            bitmap = created.take();
            std::size_t need = 0;
            const std::size_t sampleBytes = format.data_type == JXL_TYPE_UINT8 ? 1 : 2;
            if (JxlDecoderImageOutBufferSize(decoder.get(), &format, &need) != JXL_DEC_SUCCESS ||
                need != bitmap.pixelCount() * 4 * sampleBytes)
                return Error::corrupt("unexpected JPEG XL image size");
            void* buffer = bitmap.data();
            JxlDecoderStatus set = JXL_DEC_SUCCESS;
            if (sampleBytes == 2 && info.orientation == JXL_ORIENT_IDENTITY) {
                // Deep samples come row by row into the bitmap: a buffer of
                // them would take twice the bitmap's memory.
                set = JxlDecoderSetImageOutCallback(decoder.get(), &format, wideRowToBitmap, &bitmap);
            } else {
                if (sampleBytes == 2) {
                    wide.resize(bitmap.pixelCount() * 4);
                    buffer = wide.data();
                }
                set = JxlDecoderSetImageOutBuffer(decoder.get(), &format, buffer, need);
            }
            if (set != JXL_DEC_SUCCESS)
                return Error{"JPEG XL decoder set-up failed", ErrorKind::Failed};
        } else if (status == JXL_DEC_FULL_IMAGE) {
            haveImage = true;  // the first frame is the picture; boxes may follow
            if (format.data_type == JXL_TYPE_UINT8)
                rgbaToWords(bitmap);
            else if (!wide.empty())
                wideToWords(wide, bitmap);
            wide = {};
        } else if (status == JXL_DEC_BOX) {
            boxes.finish(decoder.get());
            boxes.start(decoder.get());
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            if (!boxes.grow(decoder.get()))
                break;
        }
    }
    boxes.finish(decoder.get());
    if (!haveImage)
        return Error::corrupt("JPEG XL file without a picture");
    const bool alpha = info.alpha_bits > 0;
    Decoded decoded{std::move(bitmap), alpha ? 32 : 24};
    decoded.metadata = std::move(metadata);
    decoded.metadata.exif = exifAfterOffset(boxes.exif);
    decoded.metadata.xmp.assign(boxes.xml.begin(), boxes.xml.end());
    decoded.metadata.orientation = 1;  // libjxl has turned the picture
    return decoded;
}

namespace {

// The whole file in memory, with icc as its colour profile (sRGB when empty).
// A profile libjxl refuses is an error of kind Unsupported.
Result<std::vector<std::uint8_t>> encodeJxlFile(const SaveImage& image, const EncodeOptions& options,
                                                std::span<const std::uint8_t> icc)
{
    std::unique_ptr<JxlEncoder, EncoderDeleter> encoder(JxlEncoderCreate(nullptr));
    RunnerPtr runner = makeRunner();
    if (!encoder || !runner)
        return Error::outOfMemory();
    if (JxlEncoderSetParallelRunner(encoder.get(), JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS)
        return Error{"JPEG XL encoder set-up failed", ErrorKind::Failed};

    const bool alpha = image.hasAlpha();
    const PhotoMetadata* metadata = options.metadata;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(image.width());
    info.ysize = std::uint32_t(image.height());
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.num_extra_channels = alpha ? 1 : 0;
    info.alpha_bits = alpha ? 8 : 0;
    info.uses_original_profile = options.jxlLossless ? JXL_TRUE : JXL_FALSE;
    // Readers turn a JPEG XL picture by the code stream's orientation and
    // ignore the Exif one, so the picture's orientation goes into both.
    if (metadata) {
        const int orientation = metadata->exif.empty() ? metadata->orientation : exifOrientation(metadata->exif);
        if (orientation >= 1 && orientation <= 8)
            info.orientation = JxlOrientation(orientation);
    }
    if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS)
        return Error::tooLarge("JPEG XL encoder refused the picture's size", image.width(), image.height());
    if (!icc.empty()) {
        if (JxlEncoderSetICCProfile(encoder.get(), icc.data(), icc.size()) != JXL_ENC_SUCCESS)
            return Error::unsupported("the JPEG XL encoder refused the colour profile");
    } else {
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
        if (JxlEncoderSetColorEncoding(encoder.get(), &srgb) != JXL_ENC_SUCCESS)
            return Error{"JPEG XL encoder set-up failed", ErrorKind::Failed};
    }
    if (metadata && (!metadata->exif.empty() || !metadata->xmp.empty())) {
        if (JxlEncoderUseBoxes(encoder.get()) != JXL_ENC_SUCCESS)
            return Error{"JPEG XL encoder set-up failed", ErrorKind::Failed};
        if (!metadata->exif.empty()) {
            const auto block = exifWithOffset(metadata->exif);
            if (JxlEncoderAddBox(encoder.get(), "Exif", block.data(), block.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
                return Error::invalidArgument("JPEG XL encoder refused the Exif block");
        }
        if (!metadata->xmp.empty() &&
            JxlEncoderAddBox(encoder.get(), "xml ", reinterpret_cast<const std::uint8_t*>(metadata->xmp.data()),
                             metadata->xmp.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
            return Error::invalidArgument("JPEG XL encoder refused the XMP block");
    }

    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    if (!settings)
        return Error::outOfMemory();
    if (options.jxlLossless) {
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
        JxlEncoderSetFrameDistance(settings, 0.0f);
    } else {
        JxlEncoderSetFrameDistance(settings, distanceFor(options.jxlQuality));
    }

    const int channels = alpha ? 4 : 3;
    const std::size_t rowBytes = std::size_t(image.width()) * std::size_t(channels);
    std::vector<std::uint8_t> pixels(rowBytes * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* row = pixels.data() + std::size_t(y) * rowBytes;
        if (alpha)
            image.rgbaRow(y, row);
        else
            image.rgbRow(y, row);
    }
    const JxlPixelFormat format{std::uint32_t(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS)
        return Error{"JPEG XL encoding failed", ErrorKind::Failed};
    pixels = {};
    JxlEncoderCloseInput(encoder.get());

    std::vector<std::uint8_t> output(std::size_t(1) << 16);
    std::size_t used = 0;
    for (;;) {
        std::uint8_t* next = output.data() + used;
        std::size_t room = output.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &room);
        used = std::size_t(next - output.data());
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return Error{"JPEG XL encoding failed", ErrorKind::Failed};
        output.resize(output.size() * 2);
    }
    output.resize(used);
    return output;
}

// True when a reader gets the colour profile back from the file's header:
// libjxl can write a profile its own decoder then calls a corrupted stream.
bool profileReadsBack(std::span<const std::uint8_t> file)
{
    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_COLOR_ENCODING) != JXL_DEC_SUCCESS)
        return false;
    JxlDecoderSetInput(decoder.get(), file.data(), file.size());
    JxlDecoderCloseInput(decoder.get());
    std::size_t size = 0;
    if (JxlDecoderProcessInput(decoder.get()) != JXL_DEC_COLOR_ENCODING ||
        JxlDecoderGetICCProfileSize(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0)
        return false;
    std::vector<std::uint8_t> icc(size);
    return JxlDecoderGetColorAsICCProfile(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, icc.data(),
                                          size) == JXL_DEC_SUCCESS;
}

}  // namespace

Status encodeJxl(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    // Only a profile of RGB colours goes in: libjxl stops the whole process
    // on a CMYK or Lab one.
    const auto icc = profileToWrite(options, SampleModel::Rgb);
    auto file = encodeJxlFile(image, options, icc);
    if (!icc.empty() && (file ? !profileReadsBack(*file) : file.error().kind == ErrorKind::Unsupported)) {
        profileLeftOut(options, file ? "the JPEG XL encoder could not store the colour profile readably"
                                     : "the JPEG XL encoder refused the colour profile");
        file = encodeJxlFile(image, options, {});
    }
    if (!file)
        return file.error();
    if (std::fwrite(file->data(), 1, file->size(), out) != file->size())
        return Error::io("write error");
    return Status::success();
}

}  // namespace vantelo::codecs
