// Which routine runs for a job's operation code.
#pragma once

#include "convert/conversion_job.h"
#include "ops/bitmapfunc.h"

namespace vantelo {

class ConversionWorker;

/// The routine of an operation code. Codes without an operation (0 and the
/// unused ones) give null: the file is only re-encoded.
JobOperation operationFor(OperationKind kind);

}  // namespace vantelo
