// The frame-wise resize of an animated GIF into a GIF.
#pragma once

#include <string>

#include "convert/conversion_job.h"

namespace vantelo {

class ConversionWorker;
class JobSink;

/// Resizes every frame of the source GIF with the job's resize parameters and
/// writes a new animation to target (never over an existing file): frames
/// composed on the logical screen over the blank colour, full frames whole,
/// partial ones as their rescaled rectangles, delays and loop count kept. At
/// 100 % (or the same pixel size) the source is copied unchanged. Interlaced
/// frames are refused. The job's parameters are not changed.
bool ResizeAnimatedGif(ConversionJob& job, const std::string& source, const std::string& target,
                       ConversionWorker& worker);
/// The same with the log lines going to log (one file's lines in a parallel
/// run), saying why it failed.
Status resizeGifAnimation(ConversionJob& job, const std::string& source, const std::string& target,
                          ConversionWorker& worker, JobSink& log);

}  // namespace vantelo
