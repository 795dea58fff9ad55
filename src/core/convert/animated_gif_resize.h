// The frame-wise resize of an animated GIF into a GIF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/conversion_job.h"
#include "convert/job_sink.h"
#include "imagefiles/gif_animation.h"
#include "ops/operation_control.h"

namespace vantelo {

/// An animated GIF read for the frame-wise resize: the file's bytes (copied as
/// they are when the size does not change) and its frames.
struct GifResizeSource {
    std::vector<std::uint8_t> bytes;
    GifAnimation animation;
};

/// Reads the GIF at path as its frames (only regular files; 1 GiB at most).
Result<GifResizeSource> readGifResizeSource(const std::string& path);

/// How much work one animation may ask for, in pixels: every source pixel a
/// frame's resample reads, every pixel it makes and every pixel written. The
/// work a file may take grows with what its frames hold, so a small file that
/// claims a huge screen cannot make the resize run for minutes.
struct GifWorkAllowance {
    /// Allowed to any file: four times the largest picture.
    std::uint64_t base = std::uint64_t(1) << 30;
    /// Allowed on top per pixel the frames hold, before and after the resize.
    std::uint64_t perFramePixel = 4;
};

/// The work the resize of the animation with params would take, and what the
/// allowance grants it.
struct GifResizeWork {
    std::uint64_t needed = 0;
    std::uint64_t allowed = 0;
};
Result<GifResizeWork> gifResizeWork(const GifAnimation& animation, const ResizeParams& params,
                                    const GifWorkAllowance& allowance = {});

/// Resizes every frame of the source GIF with the job's resize parameters and
/// writes a new animation to target (never over an existing file): frames
/// composed on the logical screen over the blank colour, full frames whole,
/// partial ones as their rescaled rectangles, delays and loop count kept. At
/// 100 % (or the same pixel size) the source is copied unchanged. Interlaced
/// frames are refused. The job's parameters are not changed. control gives the
/// pauses; the log lines go to log (one file's lines in a parallel run).
Status resizeGifAnimation(ConversionJob& job, const std::string& source, const std::string& target,
                          OperationControl& control, JobSink& log);
/// The same for a GIF already read. Before any work the resize weighs what it
/// would take against the allowance and refuses the file beyond it, logging
/// "오류 : GIF 애니메이션이 너무 큽니다". The composed screen is resized once
/// whole; after that each frame is resampled again only where it changed.
Status resizeGifAnimation(ConversionJob& job, const GifResizeSource& source, const std::string& target,
                          OperationControl& control, JobSink& log, const GifWorkAllowance& allowance = {});

}  // namespace vantelo
