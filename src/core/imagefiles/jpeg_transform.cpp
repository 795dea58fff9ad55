#include "imagefiles/jpeg_transform.h"

#include <turbojpeg.h>

#include <memory>
#include <string>

#include "imagefiles/bitmap.h"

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

Error libraryError(void* handle, const char* what)
{
    return Error::corrupt(std::string(what) + ": " + tjGetErrorStr2(handle));
}

}  // namespace

bool TransformedJpeg::trimmed() const
{
    return width != fullWidth || height != fullHeight;
}

Result<TransformedJpeg> transformJpegLosslessly(std::span<const std::uint8_t> jpeg, JpegTurn turn)
{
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
