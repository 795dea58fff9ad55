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

/// Job operations: the bitmap replaced by its turned or flipped self; false, with
/// the bitmap as it was, when that failed (empty bitmap, no memory for a turn).
bool TurnLeftBitmap(ConversionJob& job, Bitmap& bitmap, ConversionWorker* worker);
bool TurnRightBitmap(ConversionJob& job, Bitmap& bitmap, ConversionWorker* worker);
bool FlipHBitmap(ConversionJob& job, Bitmap& bitmap, ConversionWorker* worker);
bool FlipVBitmap(ConversionJob& job, Bitmap& bitmap, ConversionWorker* worker);

}  // namespace vantelo
