// The frame-wise resize of an animated GIF into a GIF.
#include "convert/animated_gif_resize.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "imagefiles/gif_animation.h"
#include "imagefiles/gif_composer.h"
#include "imagefiles/gif_frame_palette.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/resample.h"
#include "ops/resize.h"
#include "settings/catalogue.h"

namespace vantelo {
namespace {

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

class ProgressLine {
public:
    ProgressLine(OperationControl& control, JobSink& log, std::size_t steps)
        : m_control(control), m_log(log), m_steps(std::max<std::size_t>(1, steps))
    {
        m_log.addmsg(tr("변환 중..."), LogKind::Progress);
    }
    void step(std::size_t done)
    {
        const std::size_t percent = std::min<std::size_t>(100, done * 100 / m_steps);
        m_log.replaceProgressLine(tr("변환 중...") + " " + std::to_string(percent) + "%");
        m_control.pause(5);
    }

private:
    OperationControl& m_control;
    JobSink& m_log;
    std::size_t m_steps;
};

// The frame-wise resize of one animation: the layout on the resized screen
// (bars included) and the resampler of the composed screen into it.
struct FramePlan {
    ResizeLayout layout;
    RegionResampler resampler;

    // The part of the inner picture to resample again for frame index.
    PixelRect innerChange(const GifComposer& composer, int index) const
    {
        if (index == 0)
            return {0, 0, layout.inner.width, layout.inner.height};
        return resampler.reach(composer.changeOf(index));
    }
    // A frame that covers the whole screen is written whole.
    static bool writtenWhole(const GifAnimation& animation, std::size_t index)
    {
        const GifFrame& frame = animation.frames[index];
        return index == 0 || (frame.width >= animation.screenWidth && frame.height >= animation.screenHeight);
    }
};

Result<FramePlan> framePlan(const GifAnimation& animation, const ResizeParams& params)
{
    const ResizeLayout layout = resizeLayout(animation.screenWidth, animation.screenHeight, params);
    if (layout.canvas.width <= 0 || layout.inner.width <= 0)
        return Error::invalidArgument("the resize parameters give no picture");
    auto resampler = RegionResampler::create(animation.screenWidth, animation.screenHeight, layout.inner.width,
                                             layout.inner.height, params.resampler);
    if (!resampler)
        return resampler.error();
    return FramePlan{layout, resampler.take()};
}

std::uint64_t millions(std::uint64_t pixels) { return (pixels + 999999) / 1000000; }

// Every source frame is composed on the logical screen the way a viewer shows
// it (the previous frame's disposal applied, transparency honoured). The
// first composed screen is resized whole; after that only the part of the
// resized screen that the frame (and the previous frame's disposal) can reach
// through the kernel is resampled again, which gives exactly the pixels a
// whole resize would. A frame is written whole when it covers the screen,
// else as that changed part; each written frame is opaque there, so it plays
// right drawn over the one before.
Status resizeFrames(ConversionJob& job, const GifAnimation& source, const std::string& target,
                    OperationControl& control, JobSink& log, const GifWorkAllowance& allowance)
{
    // The blank colour is this call's own: the job's stays as it was (several
    // files may be converted at once).
    ResizeParams params = job.resize;
    const std::optional<std::uint32_t> background = source.backgroundColour();
    if (params.gifUseBackground && background)
        params.blankColour = *background & 0xFFFFFF;
    const std::uint32_t blank = opaqueColour(params.blankColour);
    const bool transparentBlank = params.gifTransparentBlank && (!params.gifUseBackground || background);

    auto work = gifResizeWork(source, params, allowance);
    if (!work)
        return work.error();
    if (work->needed > work->allowed) {
        log.addmsg(tr("오류 : GIF 애니메이션이 너무 큽니다"), LogKind::Error);
        return Error::tooLarge("the animation is too much work to resize: " + std::to_string(millions(work->needed)) +
                                   " million pixels to resample and write, " +
                                   std::to_string(millions(work->allowed)) + " million allowed",
                               source.screenWidth, source.screenHeight);
    }
    auto plan = framePlan(source, params);
    if (!plan)
        return plan.error();
    const ResizeLayout& layout = plan->layout;
    auto canvas = Bitmap::filled(layout.canvas.width, layout.canvas.height, blank);
    if (!canvas)
        return canvas.error();

    GifComposer composer(source, blank);
    ProgressLine progress(control, log, source.frames.size());
    GifAnimation output;
    output.screenWidth = layout.canvas.width;
    output.screenHeight = layout.canvas.height;
    for (std::size_t i = 0; i < source.frames.size(); ++i) {
        if (source.frames[i].interlaced) {
            log.addmsg(tr("Error : Interlaced GIF"), LogKind::Error);
            return Error::unsupported("interlaced GIF frames");
        }
        if (auto changed = composer.next(); !changed)
            return changed.error();
        const PixelRect inner = plan->innerChange(composer, int(i));
        if (Status done = plan->resampler.resample(composer.screen(), inner, *canvas, layout.x, layout.y); !done)
            return done.error();

        GifFrame out;
        Result<Bitmap> part = Bitmap();  // a partial frame's rectangle; empty for a whole one
        const Bitmap* picture = &*canvas;
        if (!FramePlan::writtenWhole(source, i)) {
            PixelRect r{inner.left + layout.x, inner.top + layout.y, inner.right + layout.x, inner.bottom + layout.y};
            // A frame that changes nothing still needs one pixel to be a GIF image.
            if (r.empty())
                r = {0, 0, 1, 1};
            out.left = r.left;
            out.top = r.top;
            part = rectangleOf(*canvas, r.left, r.top, r.width(), r.height(), blank);
            if (!part)
                return part.error();
            picture = &*part;
        }
        out.width = picture->width();
        out.height = picture->height();
        auto reduced = gifFramePicture(*picture, job.codecSettings.gifCode);
        if (!reduced)
            return reduced.error();
        out.localPalette = std::move(reduced->palette);
        out.indices = std::move(reduced->indices);

        if (output.frames.empty()) {
            out.extensions.push_back(GifExtension::looping(source.loopCount().value_or(0)));
            out.extensions.push_back(GifExtension::comment("Converted by Vantelo!"));
        }
        GifControl frameControl;
        frameControl.delay = source.frames[i].control ? source.frames[i].control->delay : 0;
        if (transparentBlank)
            frameControl.transparentIndex = nearestGifEntry(out.localPalette, blank);
        out.control = frameControl;
        output.frames.push_back(std::move(out));
        progress.step(i + 1);
        control.pause(50);
    }
    if (output.frames.empty())
        return Error::corrupt("the GIF has no frames");
    shareColourTables(output);
    return writeFileAtomically(
        target, [&](std::FILE* out) { return writeGifAnimation(out, output); }, false);
}

}  // namespace

Result<GifResizeWork> gifResizeWork(const GifAnimation& animation, const ResizeParams& params,
                                    const GifWorkAllowance& allowance)
{
    auto plan = framePlan(animation, params);
    if (!plan)
        return plan.error();
    const GifComposer composer(animation, 0);  // for the frames' changes only: nothing is composed
    const ResizeLayout& layout = plan->layout;
    const long double scale = (long double)(layout.inner.width) * layout.inner.height /
                              ((long double)(animation.screenWidth) * animation.screenHeight);
    const std::uint64_t canvasPixels = std::uint64_t(layout.canvas.width) * std::uint64_t(layout.canvas.height);
    GifResizeWork work;
    long double held = 0;
    for (std::size_t i = 0; i < animation.frames.size(); ++i) {
        const GifFrame& frame = animation.frames[i];
        const long double own = (long double)(std::max(0, frame.width)) * std::max(0, frame.height);
        held += own + own * scale;
        const PixelRect inner = plan->innerChange(composer, int(i));
        const std::uint64_t written = FramePlan::writtenWhole(animation, i) ? canvasPixels
                                                                             : std::max<std::uint64_t>(1, inner.area());
        work.needed += plan->resampler.sourceOf(inner).area() + inner.area() + written;
    }
    const long double allowed = (long double)(allowance.base) + held * (long double)(allowance.perFramePixel);
    work.allowed = allowed >= 1.8e19L ? UINT64_MAX : std::uint64_t(allowed);
    return work;
}

Result<GifResizeSource> readGifResizeSource(const std::string& path)
{
    try {
        GifResizeSource source;
        auto bytes = readPictureFile(path);
        if (!bytes)
            return bytes.error();
        source.bytes = bytes.take();
        auto animation = readGifAnimation(source.bytes);
        if (!animation)
            return animation.error();
        source.animation = animation.take();
        return source;
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }
}

Status resizeGifAnimation(ConversionJob& job, const std::string& source, const std::string& target,
                          OperationControl& control, JobSink& log)
{
    auto read = readGifResizeSource(source);
    if (!read)
        return read.error();
    return resizeGifAnimation(job, *read, target, control, log);
}

Status resizeGifAnimation(ConversionJob& job, const GifResizeSource& source, const std::string& target,
                          OperationControl& control, JobSink& log, const GifWorkAllowance& allowance)
{
    try {
        const GifAnimation& animation = source.animation;
        const ResizeParams& params = job.resize;
        const bool unchanged = params.byPixels ? animation.screenWidth == params.width &&
                                                     animation.screenHeight == params.height
                                               : params.percent == 10000;
        if (unchanged) {
            // The source itself, every frame and extension as it was.
            return writeFileAtomically(
                target,
                [&](std::FILE* out) -> Status {
                    if (std::fwrite(source.bytes.data(), 1, source.bytes.size(), out) != source.bytes.size())
                        return Error::io("write error");
                    return Status::success();
                },
                false);
        }
        return resizeFrames(job, animation, target, control, log, allowance);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    } catch (...) {
        return Error{"the animation could not be resized", ErrorKind::Failed};
    }
}

}  // namespace vantelo
