// Quarter turns and flips: exact pixel permutations.
#pragma once

#include "ops/bitmapfunc.h"

namespace vantelo {

///   turn left    turn right   flip h    flip v
///   AB   BD      AB   CA      AB  BA    AB  CD
///   CD   AC      CD   DB      CD  DC    CD  AB
enum class TurnKind { Left, Right, FlipH, FlipV };

Result<Bitmap> turnBitmap(const Bitmap& source, TurnKind kind);

bool TurnLeftBitmap(ConversionJob& job, Bitmap& bitmap, ConversionWorker* worker);
bool TurnRightBitmap(ConversionJob& job, Bitmap& bitmap, ConversionWorker* worker);
bool FlipHBitmap(ConversionJob& job, Bitmap& bitmap, ConversionWorker* worker);
bool FlipVBitmap(ConversionJob& job, Bitmap& bitmap, ConversionWorker* worker);

}  // namespace vantelo
