// GIF: the first frame read as a viewer shows it on the logical screen, and one
// picture written with our colour reduction (gif_reduction.cpp; giflib does
// the LZW both ways).
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/gif_internal.h"
#include "imagefiles/codecs/gif_io.h"
#include "imagefiles/codecs/gif_records.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vantelo::codecs {

namespace gif {

// Reading finds the first image, checks its sizes, turns the colour tables into a 256-entry lookup
// and copies index rows onto a canvas. Writing goes the other way: reduceForGif supplies palette
// and indices, gifTableSize picks the table size, and screen descriptor, optional graphic control,
// image descriptor and rows follow in the order the format requires. The giflib handles sit in
// owners, so an early return closes them. The public decodeGif and encodeGif wrap this work and
// turn a failed allocation into an error result.
int gifTableSize(int colours)
{
    // Doubles until the colours fit: 1 gives 2, 5 gives 8, 200 gives 256. Anything larger stops at
    // 256.
    int size = 2;
    while (size < colours && size < 256)
        size *= 2;
    return size;
}

}  // namespace gif

namespace {

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

using gif::GifMemorySource;

std::uint32_t opaqueColour(const ColorMapObject* map, int index)
{
    // A missing table or an index outside it gives opaque black, so callers can pass any index,
    // including -1.
    if (!map || index < 0 || index >= map->ColorCount)
        return argb(255, 0, 0, 0);
    const GifColorType& c = map->Colors[index];
    return argb(255, c.Red, c.Green, c.Blue);
}

Result<Decoded> decode(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    // Declared before the decoder so that it is destroyed after it; giflib keeps a pointer to it.
    GifMemorySource reader{file};
    auto opened = gif::openGifDecoder(reader);
    if (!opened)
        return opened.error();
    gif::GifDecoder gif = opened.take();

    // The graphic control before the first image says which index is transparent.
    gif::GifLeadIn leadIn;
    const auto image = gif::readToNextImage(gif.get(), leadIn, "cannot reach the first image");
    if (!image)
        return image.error();
    if (!*image)
        return Error::corrupt("the GIF holds no image");
    const int transparentIndex = leadIn.control ? leadIn.control->transparentIndex : NO_TRANSPARENT_COLOR;

    const GifImageDesc& frame = gif->Image;
    // Widened to 64 bits so that the sums of offset and size below cannot overflow.
    const std::int64_t left = frame.Left, top = frame.Top, width = frame.Width, height = frame.Height;
    if (left < 0 || top < 0 || width <= 0 || height <= 0)
        return Error::corrupt("the first image is empty");
    if (Status size = checkPictureSize(width, height, context.limits); !size)
        return size.error();
    // Compares the claimed size with the bytes left in the file before the canvas is allocated, so
    // a tiny file that claims a huge picture fails early.
    if (!gif::frameFitsData(std::uint64_t(width) * std::uint64_t(height), reader.remaining()))
        return Error::corrupt("the image data is too short for a " + std::to_string(width) + "x" +
                              std::to_string(height) + " image");

    // The canvas is the logical screen, grown where the frame lies outside it.
    const std::int64_t canvasWidth = std::max<std::int64_t>(gif->SWidth, left + width);
    // With a screen 100 high and a frame of 90 rows starting at 20, the canvas becomes 110 high.
    const std::int64_t canvasHeight = std::max<std::int64_t>(gif->SHeight, top + height);
    // The frame passed its own check, but the screen size or the offset can make the canvas much
    // larger than the frame.
    if (Status size = checkPictureSize(canvasWidth, canvasHeight, context.limits, "screen"); !size)
        return size.error();

    // The frame's own table replaces the global one entirely. The background colour below still
    // comes from the global table.
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    // The range test also guards the write into lut below; without a graphic control the index is
    // NO_TRANSPARENT_COLOR, which fails it.
    const bool transparent = transparentIndex >= 0 && transparentIndex <= 255;
    const std::uint32_t background = opaqueColour(gif->SColorMap, gif->SBackGroundColor);
    // A transparent GIF's transparent colour is its background colour; a GIF
    // without a global table uses the colour of the transparent index instead.
    const std::uint32_t transparentColour =
        (gif->SColorMap ? background : opaqueColour(map, transparentIndex)) & 0xFFFFFF;

    std::uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = opaqueColour(map, i);  // indices beyond the map come out black
    // Has to follow the loop, which would otherwise put the table's colour back into this entry.
    if (transparent)
        lut[transparentIndex] = transparentColour;

    // Filled first because the frame may cover only part of the canvas; the rest keeps this
    // colour.
    auto canvas = Bitmap::filled(int(canvasWidth), int(canvasHeight), transparent ? transparentColour : background,
                                 context.limits);
    if (!canvas)
        return canvas.error();
    canvas->transparent = transparent;
    canvas->transparentColour = transparent ? transparentColour : 0;

    // Interlaced frames arrive in four passes: every 8th row from 0, every 8th
    // from 4, every 4th from 2, every 2nd from 1.
    static constexpr int kPassStart[] = {0, 4, 2, 1};
    static constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    std::vector<GifPixelType> line(std::size_t(width), 0);
    int rowsRead = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? kPassStart[pass] : 0;
        const int step = frame.Interlace ? kPassStep[pass] : 1;
        // The passes together visit each row once. For 10 rows they read 0 and 8, then 4, then 2
        // and 6, then 1, 3, 5, 7 and 9. A pass that starts beyond a low picture reads nothing.
        for (int y = start; y < height; y += step) {
            // One unreadable row fails the whole decode, and no partial picture is returned.
            if (DGifGetLine(gif.get(), line.data(), int(width)) == GIF_ERROR)
                return gif::gifReadError("the image data ends after " + std::to_string(rowsRead) + " of " +
                                       std::to_string(height) + " rows",
                                   gif->Error);
            std::uint32_t* out = canvas->row(int(top) + y) + left;
            // Indices are bytes, so the 256 entries of lut cover each possible value and need no
            // range check here.
            for (std::int64_t x = 0; x < width; ++x)
                out[x] = lut[line[std::size_t(x)]];
            ++rowsRead;
        }
    }
    return Decoded{canvas.take(), 8};
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

Error encodeError(int code)
{
    return Error::io("cannot write the GIF (" + gif::gifMessage(code) + ")");
}

Status encode(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    const int width = image.width(), height = image.height();
    // The format stores width and height in 16 bits.
    if (width > 0xFFFF || height > 0xFFFF)
        return Error::unsupported("GIF pictures are at most 65535 pixels wide and high");

    auto reduced = gif::reduceForGif(image, options.gifCode);
    if (!reduced)
        return reduced.error();
    const IndexedPicture& picture = reduced->picture;
    const int transparentIndex = reduced->transparentIndex;

    const int tableSize = gif::gifTableSize(int(picture.palette.size()));
    // GifMakeMapObject accepts only power-of-two sizes, which is why the palette size goes through
    // gifTableSize first.
    gif::GifColourMap map(GifMakeMapObject(tableSize, nullptr));
    if (!map)
        return Error::outOfMemory();
    for (int i = 0; i < tableSize; ++i) {
        // Entries past the palette are padded with black; no pixel refers to them.
        const std::uint32_t c = i < int(picture.palette.size()) ? picture.palette[std::size_t(i)] : 0;
        map->Colors[i] = GifColorType{GifByteType(redOf(c)), GifByteType(greenOf(c)), GifByteType(blueOf(c))};
    }

    int openError = 0;
    gif::GifEncoder gif = gif::openGifEncoder(out, openError);
    if (!gif)
        return encodeError(openError);
    // Graphic control extensions belong to GIF89a, so the version follows from transparency. It
    // has to be set before the screen descriptor, because that call writes the signature.
    EGifSetGifVersion(gif.get(), transparentIndex >= 0);
    // A transparent picture's background colour is its transparent colour.
    const int background = std::max(transparentIndex, 0);
    if (EGifPutScreenDesc(gif.get(), width, height, 8, background, map.get()) == GIF_ERROR)
        return encodeError(gif->Error);
    // The control block applies to the image that follows it, so it is written before the image
    // descriptor.
    if (transparentIndex >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = transparentIndex;
        GifByteType block[4];
        const std::size_t length = EGifGCBToExtension(&gcb, block);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(length), block) == GIF_ERROR)
            return encodeError(gif->Error);
    }
    // No local table, so the image uses the global one; not interlaced, so the rows below go out
    // top to bottom.
    if (EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR)
        return encodeError(gif->Error);

    // EGifPutLine masks the line in place, so it gets a copy of each row.
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = picture.indices.data() + std::size_t(y) * std::size_t(width);
        std::copy_n(row, width, line.begin());
        if (EGifPutLine(gif.get(), line.data(), width) == GIF_ERROR)
            return encodeError(gif->Error);
    }
    int closeError = 0;
    // Closed by hand to see the error, which the owner's closer would drop. Releasing first keeps
    // the owner from closing it a second time.
    if (EGifCloseFile(gif.release(), &closeError) == GIF_ERROR)
        return encodeError(closeError);
    // giflib does not check the trailer's write; the stream remembers.
    if (std::fflush(out) != 0 || std::ferror(out))
        return Error::io("cannot write the GIF");
    return Status::success();
}

}  // namespace

Result<Decoded> decodeGif(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    // Vectors and strings used while decoding can throw; the exception stops here so that callers
    // see only a Result.
    try {
        return decode(file, context);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }
}

Status encodeGif(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    try {
        return encode(out, image, options);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }
}

}  // namespace vantelo::codecs
