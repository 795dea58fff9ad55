// The operation codes and their routines.
#include "convert/operation_table.h"

namespace vantelo {
namespace {

// Operations that are not built yet fail, so the file is counted as a failed
// conversion instead of being saved unchanged.
bool notBuiltYet(ConversionJob&, Bitmap&, ConversionWorker*) { return false; }

}  // namespace

JobOperation operationFor(OperationKind kind)
{
    switch (kind) {
    case OperationKind::FormatOnly:
        return nullptr;
    case OperationKind::Resize:
    case OperationKind::TurnLeft:
    case OperationKind::TurnRight:
    case OperationKind::FlipH:
    case OperationKind::FlipV:
    case OperationKind::Colour:
    case OperationKind::Rotate:
    case OperationKind::Gamma:
    case OperationKind::BlendImage:
    case OperationKind::BlendText:
    case OperationKind::MatrixFilter:
    case OperationKind::Greyscale:
    case OperationKind::RoundCorners:
        return notBuiltYet;
    }
    return nullptr;
}

AnimatedGifResizer animatedGifResizer() { return nullptr; }

}  // namespace vantelo
