// The job operations: a job's parameters handed to the image operations.
#include "convert/job_operations.h"

#include <exception>

#include "imagefiles/vanteloImaging.h"
#include "ops/blend.h"
#include "ops/convolution.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/round_corners.h"
#include "ops/text_overlay.h"
#include "ops/tone.h"
#include "ops/turns.h"

namespace vantelo {

// Connects a conversion job to the image operations: operationFor picks a routine by the job's
// operation code, and the worker's picture path calls it between decoding and saving. The routines
// assign nothing to the job, which parallel threads share, and put their result in the caller's
// bitmap, either in place or by moving in a finished picture. An ordinary error fails one file,
// while RunAborted or an exception that leaves a routine ends the whole run.
Status Resizebitmap2(ConversionJob& job, Bitmap& bitmap, OperationControl* /*worker*/)
{
    try {
        auto resized = resizeBitmap(bitmap, job.resize);
        if (!resized)
            return resized.error();
        // Moved in only after the check, so a failed resize leaves the loaded picture as it was.
        bitmap = resized.take();
        return {};
    } catch (const std::exception&) {
        // Any standard exception is reported this way, not just a failed allocation. Caught here
        // it costs one file; let out, it would make pictureFile end the run.
        return Error::outOfMemory();
    }
}

Status TurnLeftBitmap(ConversionJob&, Bitmap& bitmap, OperationControl*) { return turnInPlace(bitmap, TurnKind::Left); }

Status TurnRightBitmap(ConversionJob&, Bitmap& bitmap, OperationControl*)
{
    return turnInPlace(bitmap, TurnKind::Right);
}

Status FlipHBitmap(ConversionJob&, Bitmap& bitmap, OperationControl*) { return turnInPlace(bitmap, TurnKind::FlipH); }

Status FlipVBitmap(ConversionJob&, Bitmap& bitmap, OperationControl*) { return turnInPlace(bitmap, TurnKind::FlipV); }

Status clsbitmap(ConversionJob& job, Bitmap& bitmap, OperationControl* worker)
{
    adjustColour(bitmap, job.colour, worker);
    return {};
}

Status RotateBitmap(ConversionJob& job, Bitmap& bitmap, OperationControl* worker)
{
    auto rotated = rotatedBitmap(bitmap, job.rotate.angle, job.workResampler);
    // The message is kept but the kind is replaced, because pictureFile tells a run-ending failure
    // by RunAborted alone.
    if (!rotated)
        return Error{rotated.error().message, ErrorKind::RunAborted};
    pauseFor(worker, 70);
    bitmap = rotated.take();
    return {};
}

Status GammaCorr(ConversionJob& job, Bitmap& bitmap, OperationControl* worker)
{
    // A stop leaves the rows not reached as they were; the file still counts as done.
    if (Status corrected = correctGamma(bitmap, job.gamma, worker); !corrected)
        if (corrected.error().kind != ErrorKind::Stopped)
            return corrected;
    // Reached after a stop too, so the partly corrected picture goes on to the save step.
    return {};
}

Status BlendImage(ConversionJob& job, Bitmap& bitmap, OperationControl*)
{
    try {
        // With no blendOverlayPath and files {a.png, b.png}, b.png is the overlay and
        // runJobParallel converts only a.png. A single file leaves the path empty, which the next
        // check refuses.
        const std::string overlayPath =
            !job.blendOverlayPath.empty() ? job.blendOverlayPath : job.files.size() >= 2 ? job.files[1] : "";
        if (overlayPath.empty())
            return Error::invalidArgument("no overlay picture");
        // Checked before the overlay is read, so an empty picture costs no decoding.
        if (bitmap.empty())
            return Error::noImageData();
        // The overlay's own depth is not kept: the result is saved at the converted file's depth.
        auto overlay = readImageFile(overlayPath);
        if (!overlay)
            return Error{"the overlay cannot be read: " + overlay.error().message, overlay.error().kind};
        composeOverlayInPlace(job.overlay.blendMode, bitmap, overlay->bitmap, job.overlay.posX, job.overlay.posY,
                              job.overlay.alpha);
        return {};
    } catch (const std::exception&) {
        return Error::outOfMemory();
    }
}

Status BlendTxt(ConversionJob& job, Bitmap& bitmap, OperationControl*)
{
    try {
        if (bitmap.empty())
            return Error::noImageData();
        auto overlay = RenderTextOverlay(job.textOverlay);
        if (!overlay)
            return overlay.error();
        // A preset anchor (the command line's way) places the text on each
        // picture by that picture's own size.
        OverlayPosition pos{job.overlay.posX, job.overlay.posY};
        // Any anchor outside 1..9, such as 0, leaves the stored posX/posY in force.
        if (job.textAnchor >= 1 && job.textAnchor <= 9)
            pos = TextAnchorPosition(job.textAnchor, bitmap.width(), bitmap.height(), overlay->width(),
                                     overlay->height(), pos);
        // Only the overlap changes, so the picture itself takes the blend.
        composeOverlayInPlace(job.overlay.blendMode, bitmap, *overlay, pos.x, pos.y, job.overlay.alpha);
        return {};
    } catch (const std::exception&) {
        return Error::outOfMemory();
    }
}

// Unlike GammaCorr, this passes a stop on as an error, so the file counts as failed and is not
// saved.
Status DomtxFilter(ConversionJob& job, Bitmap& bitmap, OperationControl* worker)
{
    return applyMatrixFilter(bitmap, job.matrixFilter, worker);
}

Status MakeGrayScale(ConversionJob&, Bitmap& bitmap, OperationControl*) { return greyscaleInPlace(bitmap); }

Status RoundCorners(ConversionJob& job, Bitmap& bitmap, OperationControl* worker)
{
    auto rounded = RoundCornerImage(bitmap, job.roundCorner);
    if (!rounded)
        return rounded.error();
    // The rounded picture replaces the loaded one only once it is known to be good.
    bitmap = rounded.take();
    pauseFor(worker, 100);
    return {};
}

JobOperation operationFor(OperationKind kind)
{
    switch (kind) {
    case OperationKind::FormatOnly: return nullptr;
    case OperationKind::Resize: return Resizebitmap2;
    case OperationKind::TurnLeft: return TurnLeftBitmap;
    case OperationKind::TurnRight: return TurnRightBitmap;
    case OperationKind::FlipH: return FlipHBitmap;
    case OperationKind::FlipV: return FlipVBitmap;
    case OperationKind::Colour: return clsbitmap;
    case OperationKind::Rotate: return RotateBitmap;
    case OperationKind::Gamma: return GammaCorr;
    case OperationKind::BlendImage: return BlendImage;
    case OperationKind::BlendText: return BlendTxt;
    case OperationKind::MatrixFilter: return DomtxFilter;
    case OperationKind::Greyscale: return MakeGrayScale;
    case OperationKind::RoundCorners: return RoundCorners;
    }
    // Reached by a value with no enumerator, such as 6; null makes pictureFile skip the operation
    // step and go straight to saving.
    return nullptr;
}

}  // namespace vantelo
