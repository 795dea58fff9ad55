// The operation codes and their routines.
#include "convert/operation_table.h"

#include "ops/blend.h"
#include "ops/convolution.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/round_corners.h"
#include "ops/text_overlay.h"
#include "ops/tone.h"
#include "ops/turns.h"

namespace vantelo {

// Turns a job's operation code into the routine that carries it out, so the choice is made here
// and the caller only holds a pointer. The switch has no default label, which lets a compiler warn
// when a new kind is added without a case.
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
    // Reached by a value that matches no case; it gets the same null as FormatOnly, so test the
    // result before calling it.
    return nullptr;
}

}  // namespace vantelo
