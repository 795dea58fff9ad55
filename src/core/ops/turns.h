// Quarter turns and flips: exact pixel permutations.
#pragma once

#include "ops/bitmapfunc.h"

namespace vantelo {

///   turn left    turn right   flip h    flip v
///   AB   BD      AB   CA      AB  BA    AB  CD
///   CD   AC      CD   DB      CD  DC    CD  AB
enum class TurnKind { Left, Right, FlipH, FlipV };

/// A new bitmap holding source turned or flipped (all four bytes of every pixel moved).
Result<Bitmap> turnBitmap(const Bitmap& source, TurnKind kind);

/// The bitmap turned or flipped in place of itself (flips need no second
/// picture); an error, with the bitmap as it was, for an empty bitmap or when
/// there is no memory for a turn.
Status turnInPlace(Bitmap& bitmap, TurnKind kind);

}  // namespace vantelo
