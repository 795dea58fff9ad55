// The job operations: each reads its parameters from a conversion job and runs
// one image operation on the bitmap the worker loaded.
#pragma once

#include "convert/conversion_job.h"
#include "ops/operation_control.h"
#include "result.h"

namespace vantelo {

/// A job operation: replaces the bitmap's content, or fails with the bitmap
/// unchanged. worker is the conversion worker (its pauses and stop request),
/// or null. A failure of kind ErrorKind::RunAborted ends the whole run.
using JobOperation = Status (*)(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);

/// job.resize with the job's own kernel (the computed size is not written back).
Status Resizebitmap2(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
/// The quarter turns and flips.
Status TurnLeftBitmap(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
Status TurnRightBitmap(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
Status FlipHBitmap(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
Status FlipVBitmap(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
/// job.colour in place; with a worker, the three passes one by one with a pause after each.
Status clsbitmap(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
/// job.rotate.angle with job.workResampler; a failure ends the whole run.
Status RotateBitmap(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
/// job.gamma in place; a stop request before or during it ends it early and still counts as done.
Status GammaCorr(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
/// The bitmap blended with the job's overlay image (the job's blendOverlayPath
/// when set, else the second entry of its file list).
Status BlendImage(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
/// The job's text rendered and blended in with the job's overlay blend mode and
/// alpha, at overlay.posX/posY or, with a textAnchor of 1..9, at that preset
/// worked out from this picture's size.
Status BlendTxt(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
/// job.matrixFilter; fails on a stop request.
Status DomtxFilter(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
/// The opaque grey picture in place of the bitmap; fails only for an empty bitmap.
Status MakeGrayScale(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);
/// job.roundCorner (pauses 100 ms with a worker).
Status RoundCorners(ConversionJob& job, Bitmap& bitmap, OperationControl* worker);

/// The routine of an operation code. Codes without an operation (0 and the
/// unused ones) give null: the file is only re-encoded.
JobOperation operationFor(OperationKind kind);

}  // namespace vantelo
