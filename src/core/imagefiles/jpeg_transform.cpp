#include "imagefiles/jpeg_transform.h"

#include <turbojpeg.h>

#include <memory>
#include <string>

#include "imagefiles/bitmap.h"
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/orientation.h"

namespace vantelo {
namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
struct BufferFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

int operationOf(JpegTurn turn)
{
    switch (turn) {
    case JpegTurn::Left: return TJXOP_ROT270;
    case JpegTurn::Right: return TJXOP_ROT90;
    case JpegTurn::FlipH: return TJXOP_HFLIP;
    case JpegTurn::FlipV: return TJXOP_VFLIP;
    }
    return TJXOP_NONE;
}

bool swapsSides(JpegTurn turn)
{
    return turn == JpegTurn::Left || turn == JpegTurn::Right;
}

// Trimming keeps only whole blocks (MCUs) on the edge that moves: a picture
// less than one block across that edge has nothing whole to keep there, and
// the library would move its partial block as it stands (wrong pixels, no
// warning). Which edge moves:
//   FlipH, Left   the right edge (the width)
//   FlipV, Right  the bottom edge (the height)
Status checkWholeBlockLeft(JpegTurn turn, int width, int height, int subsampling)
{
    if (subsampling < 0 || subsampling >= TJ_NUMSAMP)
        return Error::unsupported("JPEG with an unusual chroma subsampling");
    const bool acrossWidth = turn == JpegTurn::FlipH || turn == JpegTurn::Left;
    const int size = acrossWidth ? width : height;
    const int block = acrossWidth ? tjMCUWidth[subsampling] : tjMCUHeight[subsampling];
    if (size >= block)
        return {};
    return Error::unsupported("the picture is " + std::to_string(size) + (acrossWidth ? " pixels wide" : " pixels high") +
                              ", less than one " + std::to_string(block) +
                              "-pixel block: its edge cannot be moved losslessly");
}

Error libraryError(void* handle, const char* what)
{
    return Error::corrupt(std::string(what) + ": " + tjGetErrorStr2(handle));
}

}  // namespace

bool TransformedJpeg::trimmed() const
{
    return width != fullWidth || height != fullHeight;
}

JpegTurn storedTurnFor(JpegTurn shown, int orientation)
{
    const bool mirrors = orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
    switch (shown) {
    case JpegTurn::Left: return mirrors ? JpegTurn::Right : JpegTurn::Left;
    case JpegTurn::Right: return mirrors ? JpegTurn::Left : JpegTurn::Right;
    case JpegTurn::FlipH: return orientationSwapsSides(orientation) ? JpegTurn::FlipV : JpegTurn::FlipH;
    case JpegTurn::FlipV: return orientationSwapsSides(orientation) ? JpegTurn::FlipH : JpegTurn::FlipV;
    }
    return shown;
}

Result<TransformedJpeg> transformJpegLosslessly(std::span<const std::uint8_t> jpeg, JpegTurn turn, bool asShown)
{
    if (asShown)
        turn = storedTurnFor(turn, codecs::readJpegMetadata(jpeg).orientation);
    const std::unique_ptr<void, HandleCloser> handle(tjInitTransform());
    if (!handle)
        return Error{"the JPEG transform is unavailable", ErrorKind::Failed};
    const auto* data = jpeg.data();
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colourspace) != 0)
        return libraryError(handle.get(), "JPEG header");
    if (Status allowed = checkPictureSize(width, height, Limits{}); !allowed)
        return allowed.error();
    if (Status whole = checkWholeBlockLeft(turn, width, height, subsampling); !whole)
        return whole.error();

    tjtransform transform{};
    transform.op = operationOf(turn);
    transform.options = TJXOPT_TRIM;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Progressive files with absurdly many scans are refused, as the decoder does.
    const int status = tjTransform(handle.get(), data, size, 1, &out, &outSize, &transform, TJFLAG_LIMITSCANS);
    const std::unique_ptr<unsigned char, BufferFree> owned(out);
    // A warning (a truncated scan, say) fails too: a lossless result is exact or nothing.
    if (status != 0 || !out)
        return libraryError(handle.get(), "JPEG transform");

    TransformedJpeg result;
    result.fullWidth = swapsSides(turn) ? height : width;
    result.fullHeight = swapsSides(turn) ? width : height;
    if (tjDecompressHeader3(handle.get(), out, outSize, &result.width, &result.height, &subsampling, &colourspace) != 0)
        return libraryError(handle.get(), "transformed JPEG");
    result.bytes.assign(out, out + outSize);
    return result;
}

}  // namespace vantelo
