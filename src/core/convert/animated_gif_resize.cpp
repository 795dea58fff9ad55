// The frame-wise resize of an animated GIF into a GIF.
#include "convert/animated_gif_resize.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "convert/job_runner.h"
#include "imagefiles/codecs/gif_internal.h"
#include "imagefiles/codecs/gif_reduction.h"
#include "imagefiles/gif_animation.h"
#include "imagefiles/gif_composer.h"
#include "imagefiles/save_image.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/resample.h"
#include "ops/resize.h"
#include "settings/catalogue.h"

namespace vantelo {
namespace {

constexpr std::size_t kMaxGifFileBytes = std::size_t(1) << 30;

// A bitmap of the rectangle of the picture, blank where it reaches outside.
Result<Bitmap> rectangleOf(const Bitmap& picture, int left, int top, int width, int height, std::uint32_t blank)
{
    auto out = Bitmap::filled(width, height, blank);
    if (!out)
        return out;
    for (int y = std::max(0, top); y < std::min(picture.height(), top + height); ++y)
        for (int x = std::max(0, left); x < std::min(picture.width(), left + width); ++x)
            out->setPixel(x - left, y - top, picture.pixel(x, y));
    return out;
}

// The frame's pixels as palette indices, reduced by the job's colour reduction
// without dithering.
Result<codecs::gif::GifPicture> reducedFrame(const Bitmap& picture, int gifCode)
{
    auto image = SaveImage::prepare(picture, 32);
    if (!image)
        return image.error();
    return codecs::gif::reduceForGif(*image, makeGifCode(int(GifDither::Nearest), gifReductionIndex(gifCode)));
}

int nearestIndex(const std::vector<std::uint32_t>& palette, std::uint32_t colour)
{
    codecs::gif::NearestColour nearest(palette);
    return nearest.nearest(int(redOf(colour)), int(greenOf(colour)), int(blueOf(colour)));
}

class ProgressLine {
public:
    ProgressLine(ConversionWorker& worker, JobSink& log, std::size_t steps)
        : m_worker(worker), m_log(log), m_steps(std::max<std::size_t>(1, steps))
    {
        m_log.addmsg(tr("변환 중..."), LogKind::Progress);
    }
    void step(std::size_t done)
    {
        const std::size_t percent = std::min<std::size_t>(100, done * 100 / m_steps);
        m_log.replaceProgressLine(tr("변환 중...") + " " + std::to_string(percent) + "%");
        m_worker.pause(5);
    }

private:
    ConversionWorker& m_worker;
    JobSink& m_log;
    std::size_t m_steps;
};

// The rectangle of the resized screen that a change of the source rectangle
// can reach: scaled outwards and widened by the kernel's reach, so the blur
// of the resampler around a changed area is part of the new frame.
GifRect scaledRect(const GifRect& r, int screenWidth, int screenHeight, int width, int height, int kernel)
{
    const double sx = double(width) / screenWidth, sy = double(height) / screenHeight;
    const int mx = int(std::ceil(resamplerSupport(kernel) * std::max(1.0, sx))) + 1;
    const int my = int(std::ceil(resamplerSupport(kernel) * std::max(1.0, sy))) + 1;
    return {std::clamp(int(std::floor(r.left * sx)) - mx, 0, width),
            std::clamp(int(std::floor(r.top * sy)) - my, 0, height),
            std::clamp(int(std::ceil(r.right * sx)) + mx, 0, width),
            std::clamp(int(std::ceil(r.bottom * sy)) + my, 0, height)};
}

// Every source frame is composed on the logical screen the way a viewer shows
// it (the previous frame's disposal applied, transparency honoured), the
// composed screen resized, and written as a frame: whole for a frame that
// covers the screen, else the part of the resized screen the frame (and the
// previous frame's disposal) changed. Each written frame is opaque there, so
// it plays right drawn over the one before.
Status resizeFrames(ConversionJob& job, const GifAnimation& source, const std::string& target,
                  ConversionWorker& worker, JobSink& log)
{
    // The blank colour is this call's own: the job's stays as it was (several
    // files may be converted at once).
    ResizeParams params = job.resize;
    const std::optional<std::uint32_t> background = source.backgroundColour();
    if (params.gifUseBackground && background)
        params.blankColour = *background & 0xFFFFFF;
    const std::uint32_t blank = opaqueColour(params.blankColour);
    const bool transparentBlank = params.gifTransparentBlank && (!params.gifUseBackground || background);
    const int screenWidth = source.screenWidth, screenHeight = source.screenHeight;

    GifComposer composer(source, blank);
    ProgressLine progress(worker, log, source.frames.size());
    GifAnimation output;
    for (std::size_t i = 0; i < source.frames.size(); ++i) {
        const GifFrame& frame = source.frames[i];
        if (frame.interlaced) {
            log.addmsg(tr("Error : Interlaced GIF"), LogKind::Error);
            return Error::unsupported("interlaced GIF frames");
        }
        auto changed = composer.next();
        if (!changed)
            return changed.error();

        auto resized = resizeBitmap(composer.screen(), params);
        if (!resized)
            return resized.error();
        if (output.frames.empty()) {
            output.screenWidth = resized->width();
            output.screenHeight = resized->height();
        }

        GifFrame out;
        const bool full = output.frames.empty() || (frame.width >= screenWidth && frame.height >= screenHeight);
        Result<Bitmap> picture = Error{""};
        if (full) {
            picture = std::move(resized);
        } else {
            GifRect r = scaledRect(*changed, screenWidth, screenHeight, resized->width(), resized->height(),
                                   params.resampler);
            // A frame that changes nothing still needs one pixel to be a GIF image.
            if (r.empty())
                r = {0, 0, 1, 1};
            out.left = r.left;
            out.top = r.top;
            picture = rectangleOf(*resized, r.left, r.top, r.right - r.left, r.bottom - r.top, blank);
        }
        if (!picture)
            return picture.error();
        out.width = picture->width();
        out.height = picture->height();
        auto reduced = reducedFrame(*picture, job.gifCode);
        if (!reduced)
            return reduced.error();
        out.localPalette = std::move(reduced->picture.palette);
        out.indices = std::move(reduced->picture.indices);

        if (output.frames.empty()) {
            out.extensions.push_back(GifExtension::looping(source.loopCount().value_or(0)));
            out.extensions.push_back(GifExtension::comment("Converted by Vantelo!"));
        }
        GifControl control;
        control.delay = frame.control ? frame.control->delay : 0;
        if (transparentBlank)
            control.transparentIndex = nearestIndex(out.localPalette, blank);
        out.control = control;
        output.frames.push_back(std::move(out));
        progress.step(i + 1);
        worker.pause(50);
    }
    if (output.frames.empty())
        return Error::corrupt("the GIF has no frames");
    shareColourTables(output);
    return writeFileAtomically(
        target, [&](std::FILE* out) { return writeGifAnimation(out, output); }, false);
}

}  // namespace

bool ResizeAnimatedGif(ConversionJob& job, const std::string& source, const std::string& target,
                       ConversionWorker& worker)
{
    return bool(resizeGifAnimation(job, source, target, worker, worker.sink()));
}

Status resizeGifAnimation(ConversionJob& job, const std::string& source, const std::string& target,
                          ConversionWorker& worker, JobSink& log)
{
    try {
        auto bytes = readWholeFile(source, kMaxGifFileBytes);
        if (!bytes)
            return bytes.error();
        auto animation = readGifAnimation(*bytes);
        if (!animation)
            return animation.error();
        const ResizeParams& params = job.resize;
        const bool unchanged = params.byPixels ? animation->screenWidth == params.width &&
                                                     animation->screenHeight == params.height
                                               : params.percent == 10000;
        if (unchanged) {
            // The source itself, every frame and extension as it was.
            return writeFileAtomically(
                target,
                [&](std::FILE* out) -> Status {
                    if (std::fwrite(bytes->data(), 1, bytes->size(), out) != bytes->size())
                        return Error::io("write error");
                    return Status::success();
                },
                false);
        }
        return resizeFrames(job, *animation, target, worker, log);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    } catch (...) {
        return Error{"the animation could not be resized"};
    }
}

}  // namespace vantelo
