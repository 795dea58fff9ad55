// WebP with libwebp: still pictures (lossy, lossless, alpha) read straight into
// the bitmap, animations composed frame by frame on one canvas, the ICC profile,
// EXIF and XMP chunks read through the demuxer; written lossy or lossless, the
// metadata chunks added through the muxer.
#include "imagefiles/codecs/codecs.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imagefiles/animation.h"
#include "imagefiles/codecs/metadata_blocks.h"
#include "imagefiles/codecs/profile_to_write.h"
#include "imagefiles/photo_metadata.h"

namespace vantelo::codecs {
namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

struct MuxDeleter {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};
using MuxPtr = std::unique_ptr<WebPMux, MuxDeleter>;

/// The largest side libwebp writes.
constexpr int kMaxSide = WEBP_MAX_DIMENSION;

// The file parsed by the demuxer (a truncated or damaged container fails
// here) with its canvas checked against the limits.
Result<DemuxPtr> openDemuxer(std::span<const std::uint8_t> file, const Limits& limits)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK)
        return Error::corrupt("not a WebP file");
    const WebPData data{file.data(), file.size()};
    DemuxPtr demux(WebPDemux(&data));
    if (!demux)
        return Error::corrupt("damaged or truncated WebP file");
    const std::int64_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::int64_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    if (Status size = checkPictureSize(width, height, limits); !size)
        return size.error();
    return demux;
}

std::span<const std::uint8_t> chunk(WebPDemuxer* demux, const char* fourcc)
{
    WebPChunkIterator it;
    if (!WebPDemuxGetChunk(demux, fourcc, 1, &it))
        return {};
    // The chunk's bytes stay in the file, which outlives the iterator.
    const std::span<const std::uint8_t> bytes(it.chunk.bytes, it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    return bytes;
}

PhotoMetadata metadataOf(WebPDemuxer* demux)
{
    PhotoMetadata metadata;
    const auto icc = chunk(demux, "ICCP");
    metadata.icc.assign(icc.begin(), icc.end());
    metadata.exif = exifAsTiff(chunk(demux, "EXIF"));
    const auto xmp = chunk(demux, "XMP ");
    metadata.xmp.assign(xmp.begin(), xmp.end());
    // libwebp does not turn the picture; the EXIF block tells how it stands.
    metadata.orientation = exifOrientation(metadata.exif);
    return metadata;
}

// A bitstream decoded into rows of BGRA bytes (the bitmap's words) at out,
// stride bytes apart, size bytes in all.
Status decodeInto(std::span<const std::uint8_t> bitstream, std::uint8_t* out, int stride, std::size_t size)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return Error{"WebP decoder unavailable", ErrorKind::Failed};
    config.options.use_threads = 1;
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = stride;
    config.output.u.RGBA.size = size;
    const VP8StatusCode status = WebPDecode(bitstream.data(), bitstream.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        return Error::outOfMemory();
    if (status != VP8_STATUS_OK)
        return Error::corrupt(status == VP8_STATUS_NOT_ENOUGH_DATA ? "truncated WebP file" : "damaged WebP image data");
    return Status::success();
}

// Blends src over dst, both with straight alpha, as libwebp's animation
// decoder does (the same integer steps, so the pictures are the same).
std::uint32_t blendOver(std::uint32_t src, std::uint32_t dst)
{
    const std::uint32_t srcA = alphaOf(src);
    if (srcA == 0)
        return dst;
    const std::uint32_t dstA = (alphaOf(dst) * (256 - srcA)) >> 8;
    const std::uint32_t outA = srcA + dstA;
    const std::uint32_t scale = (1u << 24) / outA;
    std::uint32_t out = outA << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t channel = ((src >> shift) & 0xFF) * srcA + ((dst >> shift) & 0xFF) * dstA;
        out |= ((channel * scale) >> 24) << shift;
    }
    return out;
}

bool contains(const PixelRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Composes an animation's frames on one canvas with the key frames, disposal
// and blending of libwebp's animation decoder, without its two extra
// canvases: a frame is decoded straight into the canvas, or into a buffer of
// its own size when it is blended. A key frame clears only what was drawn
// since the last clearing, so a frame costs work by its own size, not the
// canvas's.
class FrameComposer {
public:
    /// Draws frame number (from 1) on canvas; the rectangle that changed.
    /// With keepOnFailure the canvas is left as it was when the frame's data
    /// is damaged (the frame is decoded aside first).
    Result<PixelRect> draw(WebPDemuxer* demux, int number, Bitmap& canvas, bool keepOnFailure)
    {
        WebPIterator it;
        if (!WebPDemuxGetFrame(demux, number, &it))
            return Error::corrupt("damaged WebP animation frame");
        const PixelRect rect{it.x_offset, it.y_offset, it.x_offset + it.width, it.y_offset + it.height};
        const std::span<const std::uint8_t> bitstream(it.fragment.bytes, it.fragment.size);
        const bool blend = it.blend_method == WEBP_MUX_BLEND, hasAlpha = it.has_alpha != 0;
        const bool disposeToBackground = it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND;
        WebPDemuxReleaseIterator(&it);
        WebPBitstreamFeatures features;
        if (rect.empty() || rect.left < 0 || rect.top < 0 || rect.right > canvas.width() ||
            rect.bottom > canvas.height())
            return Error::corrupt("WebP frame outside its canvas");
        if (WebPGetFeatures(bitstream.data(), bitstream.size(), &features) != VP8_STATUS_OK ||
            features.width != rect.width() || features.height != rect.height())
            return Error::corrupt("WebP frame data differs from its header");

        const PixelRect whole{0, 0, canvas.width(), canvas.height()};
        const bool keyFrame = number == 1 || ((!hasAlpha || !blend) && rect == whole) ||
                              (m_previous.disposeToBackground && (m_previous.rect == whole || m_previous.keyFrame));
        const bool blended = blend && !keyFrame;
        std::vector<std::uint32_t> pixels;
        if (keepOnFailure || blended) {
            try {
                pixels.resize(std::size_t(rect.width()) * std::size_t(rect.height()));
            } catch (const std::bad_alloc&) {
                return Error::outOfMemory();
            }
            if (Status s = decodeInto(bitstream, reinterpret_cast<std::uint8_t*>(pixels.data()), rect.width() * 4,
                                      pixels.size() * 4);
                !s)
                return s.error();
        }

        PixelRect changed = rect;
        if (keyFrame) {
            for (const PixelRect& r : m_drawn) {
                fillRect(canvas, r);
                changed = changed.united(r);
            }
            m_drawn.clear();
        } else if (m_previous.disposeToBackground) {
            fillRect(canvas, m_previous.rect);
            changed = changed.united(m_previous.rect);
        }
        if (pixels.empty()) {
            const std::size_t stride = std::size_t(canvas.width()) * 4;
            auto* out = reinterpret_cast<std::uint8_t*>(canvas.row(rect.top) + rect.left);
            if (Status s = decodeInto(bitstream, out, int(stride), stride * std::size_t(rect.height() - 1) +
                                                                        std::size_t(rect.width()) * 4);
                !s)
                return s.error();
        } else {
            const std::uint32_t* in = pixels.data();
            for (int y = rect.top; y < rect.bottom; ++y) {
                std::uint32_t* out = canvas.row(y);
                for (int x = rect.left; x < rect.right; ++x, ++in) {
                    // Pixels inside a frame disposed to the background blend
                    // with nothing: libwebp copies them as they are.
                    const bool copy = !blended || alphaOf(*in) == 0xFF ||
                                      (m_previous.disposeToBackground && contains(m_previous.rect, x, y));
                    out[x] = copy ? *in : blendOver(*in, out[x]);
                }
            }
        }
        m_drawn.push_back(rect);
        m_previous = {rect, disposeToBackground, keyFrame};
        return changed;
    }

    void reset() { m_previous = {}; }

private:
    static void fillRect(Bitmap& canvas, const PixelRect& r)
    {
        for (int y = r.top; y < r.bottom; ++y)
            std::fill(canvas.row(y) + r.left, canvas.row(y) + r.right, 0u);
    }

    struct Previous {
        PixelRect rect;
        bool disposeToBackground = false;
        bool keyFrame = false;
    };
    Previous m_previous;
    std::vector<PixelRect> m_drawn;  // drawn since the canvas was last cleared
};

// The frames' display times in milliseconds, in order; refused when the
// frames together hold more than four pictures of the limit, as for GIFs.
Result<std::vector<int>> frameDurations(WebPDemuxer* demux, const Limits& limits)
{
    std::vector<int> durations;
    std::uint64_t totalPixels = 0;
    WebPIterator it;
    if (WebPDemuxGetFrame(demux, 1, &it)) {
        do {
            durations.push_back(it.duration);
            totalPixels += std::uint64_t(it.width) * std::uint64_t(it.height);
            if (totalPixels > limits.maxPixels * 4) {
                WebPDemuxReleaseIterator(&it);
                return Error::tooLarge("the frames together are too large", it.width, it.height);
            }
        } while (WebPDemuxNextFrame(&it));
        WebPDemuxReleaseIterator(&it);
    }
    return durations;
}

class WebpAnimation final : public Animation {
public:
    static Result<std::unique_ptr<Animation>> open(std::vector<std::uint8_t> file, const Limits& limits)
    {
        auto self = std::unique_ptr<WebpAnimation>(new WebpAnimation(std::move(file), limits));
        auto demux = openDemuxer(self->m_file, limits);
        if (!demux)
            return demux.error();
        self->m_width = int(WebPDemuxGetI(demux->get(), WEBP_FF_CANVAS_WIDTH));
        self->m_height = int(WebPDemuxGetI(demux->get(), WEBP_FF_CANVAS_HEIGHT));
        auto durations = frameDurations(demux->get(), limits);
        if (!durations)
            return durations.error();
        self->m_durations = durations.take();
        const int loops = int(WebPDemuxGetI(demux->get(), WEBP_FF_LOOP_COUNT));
        self->m_repeats = loops == 0 ? -1 : loops - 1;
        if (self->m_durations.empty())
            return Error::corrupt("WebP file without frames");
        self->m_demux = demux.take();
        return std::unique_ptr<Animation>(std::move(self));
    }

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    int frameCount() const override { return int(m_durations.size()); }
    int delayMs(int index) const override
    {
        if (index < 0 || index >= frameCount())
            return 0;
        // Browsers play delays of 10 ms and less at 100 ms.
        const int duration = m_durations[std::size_t(index)];
        return duration <= 10 ? 100 : duration;
    }
    int repeats() const override { return m_repeats; }

    Result<PixelRect> next() override
    {
        if (m_frame + 1 >= frameCount())
            return Error::invalidArgument("no more frames");
        if (m_canvas.empty()) {
            auto canvas = Bitmap::filled(m_width, m_height, 0, m_limits);
            if (!canvas)
                return canvas.error();
            m_canvas = canvas.take();
        }
        auto changed = m_composer.draw(m_demux.get(), m_frame + 2, m_canvas, true);
        if (!changed)
            return changed.error();
        ++m_frame;
        return m_frame == 0 ? PixelRect{0, 0, m_width, m_height} : *changed;
    }

    void reset() override
    {
        m_composer.reset();
        m_frame = -1;
    }
    int frameIndex() const override { return m_frame; }
    const Bitmap& canvas() const override { return m_canvas; }

private:
    WebpAnimation(std::vector<std::uint8_t> file, const Limits& limits) : m_file(std::move(file)), m_limits(limits) {}

    std::vector<std::uint8_t> m_file;  // the demuxer reads from these bytes
    Limits m_limits;
    DemuxPtr m_demux;
    FrameComposer m_composer;
    std::vector<int> m_durations;
    int m_width = 0, m_height = 0;
    int m_repeats = -1;
    int m_frame = -1;
    Bitmap m_canvas;
};

int clampQuality(int quality) { return std::clamp(quality, 1, 100); }

// The picture's pixels handed to libwebp: 24- and 32-bit pictures straight from
// the bitmap, the reduced depths through their rows.
Status importPicture(const SaveImage& image, WebPPicture& picture)
{
    const bool alpha = image.hasAlpha();
    const int stride = image.width() * 4;
    int ok = 0;
    if (image.depth() >= 24) {
        const auto* bgra = reinterpret_cast<const std::uint8_t*>(image.bitmap().data());
        ok = alpha ? WebPPictureImportBGRA(&picture, bgra, stride) : WebPPictureImportBGRX(&picture, bgra, stride);
    } else {
        std::vector<std::uint32_t> pixels(std::size_t(image.width()) * std::size_t(image.height()));
        for (int y = 0; y < image.height(); ++y)
            image.pixelRow(y, pixels.data() + std::size_t(y) * std::size_t(image.width()));
        const auto* bgra = reinterpret_cast<const std::uint8_t*>(pixels.data());
        ok = alpha ? WebPPictureImportBGRA(&picture, bgra, stride) : WebPPictureImportBGRX(&picture, bgra, stride);
    }
    return ok ? Status::success() : Error::outOfMemory();
}

const char* encodeError(WebPEncodingError error)
{
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return "WebP pictures are at most 16383 pixels wide and high";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return "the WebP file would be larger than 4 GB";
    default:
        return "WebP encoding failed";
    }
}

// The bitstream with the ICC profile, EXIF and XMP chunks around it.
Result<std::vector<std::uint8_t>> withMetadata(const WebPMemoryWriter& bitstream, const EncodeOptions& options)
{
    const PhotoMetadata& metadata = *options.metadata;
    const auto icc = profileToWrite(options, SampleModel::Rgb);
    MuxPtr mux(WebPMuxNew());
    if (!mux)
        return Error::outOfMemory();
    const WebPData image{bitstream.mem, bitstream.size};
    if (WebPMuxSetImage(mux.get(), &image, 0) != WEBP_MUX_OK)
        return Error{"WebP muxing failed", ErrorKind::Failed};
    const auto add = [&](const char* fourcc, const void* bytes, std::size_t size) {
        if (size == 0)
            return true;
        const WebPData data{static_cast<const std::uint8_t*>(bytes), size};
        return WebPMuxSetChunk(mux.get(), fourcc, &data, 0) == WEBP_MUX_OK;
    };
    if (!add("ICCP", icc.data(), icc.size()) ||
        !add("EXIF", metadata.exif.data(), metadata.exif.size()) ||
        !add("XMP ", metadata.xmp.data(), metadata.xmp.size()))
        return Error{"WebP muxing failed", ErrorKind::Failed};
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        return Error{"WebP muxing failed", ErrorKind::Failed};
    std::vector<std::uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return out;
}

}  // namespace

Result<Decoded> decodeWebp(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    auto demux = openDemuxer(file, context.limits);
    if (!demux)
        return demux.error();
    const int width = int(WebPDemuxGetI(demux->get(), WEBP_FF_CANVAS_WIDTH));
    const int height = int(WebPDemuxGetI(demux->get(), WEBP_FF_CANVAS_HEIGHT));
    const std::uint32_t flags = WebPDemuxGetI(demux->get(), WEBP_FF_FORMAT_FLAGS);
    auto bitmap = Bitmap::create(width, height, context.limits);
    if (!bitmap)
        return bitmap.error();
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK)
        return Error::corrupt("not a WebP file");
    bool alpha = features.has_alpha != 0;
    if (flags & ANIMATION_FLAG) {
        // The first frame as the animation shows it on its canvas, which is
        // see-through where the frame does not reach.
        std::fill_n(bitmap->data(), bitmap->pixelCount(), 0u);
        FrameComposer composer;
        if (auto drawn = composer.draw(demux->get(), 1, *bitmap, false); !drawn)
            return drawn.error();
        alpha = alpha || (flags & ALPHA_FLAG);
    } else if (Status s = decodeInto(file, reinterpret_cast<std::uint8_t*>(bitmap->data()), width * 4,
                                     bitmap->pixelCount() * 4);
               !s) {
        return s.error();
    }
    Decoded decoded{bitmap.take(), alpha ? 32 : 24};
    decoded.metadata = metadataOf(demux->get());
    return decoded;
}

Status encodeWebp(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    if (image.width() > kMaxSide || image.height() > kMaxSide)
        return Error::invalidArgument(encodeError(VP8_ENC_ERROR_BAD_DIMENSION));
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return Error{"WebP encoder unavailable", ErrorKind::Failed};
    if (options.webpLossless) {
        config.lossless = 1;
        config.exact = 1;  // keep the colour under transparent pixels: the picture comes back as it was
        config.quality = 75;
    } else {
        config.quality = float(clampQuality(options.webpQuality));
    }
    config.method = 4;

    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return Error{"WebP encoder unavailable", ErrorKind::Failed};
    picture.width = image.width();
    picture.height = image.height();
    picture.use_argb = config.lossless;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    Status status = importPicture(image, picture);
    if (status && !WebPEncode(&config, &picture))
        status = Error{encodeError(picture.error_code),
                       picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ? ErrorKind::OutOfMemory : ErrorKind::Failed};
    WebPPictureFree(&picture);

    if (status) {
        if (options.metadata && !options.metadata->empty()) {
            auto muxed = withMetadata(writer, options);
            if (!muxed)
                status = muxed.error();
            else if (std::fwrite(muxed->data(), 1, muxed->size(), out) != muxed->size())
                status = Error::io("write error");
        } else if (std::fwrite(writer.mem, 1, writer.size, out) != writer.size) {
            status = Error::io("write error");
        }
    }
    WebPMemoryWriterClear(&writer);
    return status;
}

Result<std::unique_ptr<Animation>> readWebpAnimation(std::vector<std::uint8_t> file, const Limits& limits)
{
    return WebpAnimation::open(std::move(file), limits);
}

}  // namespace vantelo::codecs
