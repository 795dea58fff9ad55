// Which routine runs for a job's operation code.
#pragma once

#include "convert/conversion_job.h"
#include "ops/bitmapfunc.h"

namespace vantelo {

class ConversionWorker;

/// The routine of an operation code. Codes without an operation (0 and the
/// unused ones) give null: the file is only re-encoded.
JobOperation operationFor(OperationKind kind);

/// The frame-wise resize of a GIF into a GIF; null until it is built.
using AnimatedGifResizer = bool (*)(ConversionJob& job, const std::string& source, const std::string& target,
                                    ConversionWorker& worker);
AnimatedGifResizer animatedGifResizer();

}  // namespace vantelo
