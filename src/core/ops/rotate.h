// Free rotation by any angle about the picture's centre, keeping its size.
#pragma once

#include "ops/bitmapfunc.h"

namespace vantelo {

struct RotateParams {
    long double angle = 0;  ///< degrees, -180..180; positive turns counter-clockwise
};

/// The angles a rotation takes, in degrees.
inline constexpr int kMinRotateAngle = -180;
inline constexpr int kMaxRotateAngle = 180;

/// The picture rotated about ((W - 1) / 2, (H - 1) / 2), same size, sampled
/// with the kernel (nearest pixel at exactly 0 degrees); opaque black where no
/// source point lands.
Result<Bitmap> rotatedBitmap(const Bitmap& source, long double angle, int kind);


}  // namespace vantelo
