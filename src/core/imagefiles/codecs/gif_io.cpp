// giflib's ends of our GIF reading and writing: memory reads and stdio writes.
#include "imagefiles/codecs/gif_io.h"

#include <algorithm>
#include <cstring>

namespace vantelo::codecs::gif {
namespace {

// Connects giflib to a memory block for reading and to a stdio stream for writing. The two open
// functions hand giflib a callback and a context pointer, and the callbacks get that pointer back
// through UserData. The owners' closers end the session, and error codes become messages here.
int readFromMemory(GifFileType* gif, GifByteType* buffer, int count)
{
    auto* source = static_cast<GifMemorySource*>(gif->UserData);
    if (count <= 0)
        return 0;
    // Never reads past the end: with 10 bytes left, a request for 50 returns 10, and giflib sees
    // the short count.
    const std::size_t n = std::min(std::size_t(count), source->remaining());
    std::memcpy(buffer, source->data.data() + source->pos, n);
    source->pos += n;
    return int(n);
}

int writeToFile(GifFileType* gif, const GifByteType* data, int count)
{
    if (count <= 0)
        return 0;
    return int(std::fwrite(data, 1, std::size_t(count), static_cast<std::FILE*>(gif->UserData)));
}

}  // namespace

void GifDecoderCloser::operator()(GifFileType* gif) const
{
    int error = 0;
    DGifCloseFile(gif, &error);
}

void GifEncoderCloser::operator()(GifFileType* gif) const
{
    // The closing error is dropped, so a writer that needs it must release the handle and close it
    // itself.
    int error = 0;
    EGifCloseFile(gif, &error);
}

void GifMapDeleter::operator()(ColorMapObject* map) const { GifFreeMapObject(map); }

std::string gifMessage(int code)
{
    const char* text = GifErrorString(code);
    return text ? text : "unknown GIF error " + std::to_string(code);
}

Error gifReadError(const std::string& what, int code)
{
    if (code == D_GIF_SUCCEEDED)
        return Error::corrupt(what);
    return Error::corrupt(what + " (" + gifMessage(code) + ")");
}

Result<GifDecoder> openGifDecoder(GifMemorySource& source)
{
    int error = 0;
    GifDecoder gif(DGifOpen(&source, readFromMemory, &error));
    if (!gif)
        return gifReadError("not a readable GIF", error);
    return gif;
}

GifEncoder openGifEncoder(std::FILE* out, int& error)
{
    return GifEncoder(EGifOpen(out, writeToFile, &error));
}

}  // namespace vantelo::codecs::gif
