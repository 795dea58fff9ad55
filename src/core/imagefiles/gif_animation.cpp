// Every frame of a GIF, read and written with giflib.
#include "imagefiles/gif_animation.h"

#include "imagefiles/codecs/gif_internal.h"
#include "imagefiles/codecs/gif_io.h"
#include "imagefiles/codecs/gif_records.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace vantelo {
namespace {

using codecs::gif::GifColourMap;
using codecs::gif::GifMemorySource;

// giflib colours have no alpha, so every entry is made opaque; transparency is held as an index in
// the frame's control data. A null map gives an empty vector, which the rest of the code reads as
// "no table".
std::vector<std::uint32_t> paletteOf(const ColorMapObject* map)
{
    std::vector<std::uint32_t> out;
    if (map)
        for (int i = 0; i < map->ColorCount; ++i)
            out.push_back(argb(255, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    return out;
}

// The display rows of an interlaced frame in the order the file stores them.
std::vector<int> rowOrder(int height, bool interlaced)
{
    // Each position in the result is a row as stored, each value the display row it belongs to.
    // Reading and writing both use this order.
    std::vector<int> rows;
    rows.reserve(std::size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    // Four passes cover every row once. A height of 10 gives 0, 8, then 4, then 2, 6, then 1, 3,
    // 5, 7, 9; passes that start beyond a small height add nothing.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            rows.push_back(y);
    return rows;
}

}  // namespace

std::optional<int> GifAnimation::loopCount() const
{
    // Calling front() on an empty vector is undefined, so this test must stay ahead of the loop.
    // Only extensions stored before the first image are searched.
    if (frames.empty())
        return std::nullopt;
    for (const GifExtension& ext : frames.front().extensions)
        if (auto n = ext.loopCount())
            return n;
    return std::nullopt;
}

// Gives no colour when the index lies outside the global table, which includes a GIF without a
// global table.
std::optional<std::uint32_t> GifAnimation::backgroundColour() const
{
    if (backgroundIndex >= 0 && std::size_t(backgroundIndex) < globalPalette.size())
        return globalPalette[std::size_t(backgroundIndex)];
    return std::nullopt;
}

// Returns a reference into the frame or the animation, so it must not be used after that table has
// been cleared or replaced.
const std::vector<std::uint32_t>& GifAnimation::paletteOf(const GifFrame& frame) const
{
    return frame.localPalette.empty() ? globalPalette : frame.localPalette;
}

Result<GifAnimation> readGifAnimation(std::span<const std::uint8_t> file, const Limits& limits)
{
    // The source must outlive the decoder that reads from it. Declared first, it is destroyed
    // last.
    GifMemorySource reader{file};
    auto opened = codecs::gif::openGifDecoder(reader);
    if (!opened)
        return opened.error();
    codecs::gif::GifDecoder gif = opened.take();

    GifAnimation animation;
    animation.screenWidth = gif->SWidth;
    animation.screenHeight = gif->SHeight;
    animation.colourResolution = gif->SColorResolution;
    animation.backgroundIndex = gif->SBackGroundColor;
    animation.globalPalette = paletteOf(gif->SColorMap);

    std::uint64_t totalPixels = 0;
    codecs::gif::GifLeadIn leadIn;
    for (;;) {
        // There are two separate outcomes: a failed result is a read error, while a successful
        // false means that no more images follow and ends the loop normally.
        const auto image = codecs::gif::readToNextImage(gif.get(), leadIn, "the GIF ends early");
        if (!image)
            return image.error();
        if (!*image)
            break;
        const GifImageDesc& desc = gif->Image;
        // The size checks come before the indices are allocated, because the dimensions are only
        // what the file claims.
        if (Status size = checkPictureSize(desc.Width, desc.Height, limits, "frame"); !size)
            return size.error();
        const std::uint64_t area = std::uint64_t(desc.Width) * std::uint64_t(desc.Height);
        if (!codecs::gif::frameFitsData(area, reader.remaining()))
            return Error::corrupt("frame larger than the data left in the file");
        // One picture within the limits is not enough, since all frames stay in memory together at
        // a byte per pixel. With maxPixels at 1,000,000 the frames may add up to 4,000,000 pixels;
        // the next one fails.
        totalPixels += area;
        if (totalPixels > limits.maxPixels * 4)
            return Error::tooLarge("the frames together are too large", desc.Width, desc.Height);

        GifFrame frame;
        frame.left = desc.Left;
        frame.top = desc.Top;
        frame.width = desc.Width;
        frame.height = desc.Height;
        frame.interlaced = desc.Interlace;
        frame.localPalette = paletteOf(desc.ColorMap);
        frame.control = leadIn.control;
        frame.extensions = std::move(leadIn.extensions);
        // The extensions were moved out and the control data was copied, so the record is reset to
        // keep this frame's data from reaching the next one.
        leadIn = {};
        try {
            frame.indices.resize(area);
        } catch (...) {
            return Error::outOfMemory();
        }
        // Lines arrive in stored order and are put at their display row, so indices always runs
        // top to bottom, interlaced or not. In an interlaced frame of height 10 the second line
        // read lands in row 8.
        for (int y : rowOrder(frame.height, frame.interlaced))
            if (DGifGetLine(gif.get(), frame.indices.data() + std::size_t(y) * std::size_t(frame.width), frame.width) ==
                GIF_ERROR)
                return codecs::gif::gifReadError("image data ends early", gif->Error);
        animation.frames.push_back(std::move(frame));
    }
    if (animation.frames.empty())
        return Error::corrupt("the GIF holds no image");
    // After the last image leadIn holds what stood between it and the end of the file, and no
    // frame owns that.
    animation.trailingExtensions = std::move(leadIn.extensions);
    return animation;
}

// Tries to give all frames one global table of at most 256 entries and rewrites their pixels to
// match. If the colours do not fit, the frames keep their pixels and tables, except that local
// tables equal to the global one have already been dropped.
void shareColourTables(GifAnimation& animation)
{
    bool anyLocal = false;
    for (GifFrame& frame : animation.frames) {
        if (!frame.localPalette.empty() && frame.localPalette == animation.globalPalette)
            frame.localPalette.clear();
        anyLocal = anyLocal || !frame.localPalette.empty();
    }
    if (!anyLocal)
        return;

    // The colours the frames use, transparent pixels aside.
    std::map<std::uint32_t, int> index;
    std::vector<std::uint32_t> table;
    bool transparency = false;
    for (const GifFrame& frame : animation.frames) {
        const auto& palette = animation.paletteOf(frame);
        const int clear = frame.control ? frame.control->transparentIndex : -1;
        transparency = transparency || clear >= 0;
        std::vector<bool> used(256, false);
        for (std::uint8_t i : frame.indices)
            used[i] = true;
        for (int i = 0; i < 256; ++i) {
            if (!used[std::size_t(i)] || i == clear)
                continue;
            // A pixel index beyond the end of the palette counts as opaque black, here and again
            // when the remap is built; the two must agree for the colour to be found.
            const std::uint32_t c = std::size_t(i) < palette.size() ? palette[std::size_t(i)] : 0xFF000000u;
            // emplace adds a colour only the first time it is met, so its number in the map is
            // always its position in table.
            if (index.emplace(c, int(table.size())).second)
                table.push_back(c);
            if (table.size() + (transparency ? 1 : 0) > 256)
                return;  // no common table: frames keep their own
        }
    }
    // Repeats the test made in the loop, which is passed over for skipped entries. If 256 colours
    // are gathered and the last frame has only transparent pixels, the total becomes 257 without
    // the inner test running.
    if (table.size() + (transparency ? 1 : 0) > 256)
        return;
    const auto background = animation.backgroundColour();
    // The background colour is added only if a slot is left after the frames' own colours and the
    // transparent entry, so it never prevents sharing.
    if (background && !index.count(*background) && table.size() + (transparency ? 1 : 0) < 256) {
        index.emplace(*background, int(table.size()));
        table.push_back(*background);
    }
    // The transparent entry gets a slot of its own at the end and is not entered in index. Its
    // colour may equal an opaque one, yet opaque pixels still map to their own slot and stay
    // visible.
    const int clearSlot = transparency ? int(table.size()) : -1;
    if (transparency)
        table.push_back(background.value_or(0xFF000000u));

    // Frames without a local table still read the old global one here, so globalPalette may be
    // replaced only after this loop.
    for (GifFrame& frame : animation.frames) {
        const auto& palette = animation.paletteOf(frame);
        const int clear = frame.control ? frame.control->transparentIndex : -1;
        std::uint8_t remap[256];
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t c = std::size_t(i) < palette.size() ? palette[std::size_t(i)] : 0xFF000000u;
            const auto it = index.find(c);
            // If a frame's entry 3 is red and red is at position 0 of the new table, remap[3] is
            // 0. Entries whose colour is not in the table also get 0, which does no harm because
            // no pixel uses them.
            remap[i] = std::uint8_t(i == clear ? clearSlot : (it != index.end() ? it->second : 0));
        }
        for (std::uint8_t& p : frame.indices)
            p = remap[p];
        if (clear >= 0)
            frame.control->transparentIndex = clearSlot;
        // palette may refer to this very vector, so it is cleared only once the remap has been
        // built.
        frame.localPalette.clear();
    }
    animation.backgroundIndex = background && index.count(*background) ? index[*background] : 0;
    animation.globalPalette = std::move(table);
}

namespace {

// giflib accepts only table sizes that are a power of two, so the palette is padded with black up
// to the size from gifTableSize. An empty palette gives null, which tells giflib to write no
// table.
GifColourMap colourMap(const std::vector<std::uint32_t>& palette)
{
    if (palette.empty())
        return nullptr;
    const int size = codecs::gif::gifTableSize(int(palette.size()));
    std::vector<GifColorType> colours(std::size_t(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i)
        colours[i] = GifColorType{GifByteType(redOf(palette[i])), GifByteType(greenOf(palette[i])),
                                  GifByteType(blueOf(palette[i]))};
    return GifColourMap(GifMakeMapObject(size, colours.data()));
}

Status writeExtension(GifFileType* gif, const GifExtension& ext)
{
    if (EGifPutExtensionLeader(gif, ext.function) == GIF_ERROR)
        return Error::io("GIF extension not written");
    for (const auto& block : ext.blocks) {
        // In the file a zero-length block marks the end of an extension, so writing an empty one
        // would cut off the blocks after it.
        if (block.empty() || block.size() > 255)
            continue;  // a sub-block holds 1 to 255 bytes
        if (EGifPutExtensionBlock(gif, int(block.size()), block.data()) == GIF_ERROR)
            return Error::io("GIF extension not written");
    }
    if (EGifPutExtensionTrailer(gif) == GIF_ERROR)
        return Error::io("GIF extension not written");
    return {};
}

}  // namespace

Status writeGifAnimation(std::FILE* out, const GifAnimation& animation)
{
    if (animation.frames.empty())
        return Error{"no frames to write", ErrorKind::NoImageData};
    int openError = 0;
    codecs::gif::GifEncoder gif = codecs::gif::openGifEncoder(out, openError);
    if (!gif)
        return Error::outOfMemory("GIF encoder unavailable");
    // Extensions belong to GIF89a. The version has to be chosen before the screen descriptor,
    // because giflib writes the file header together with it.
    EGifSetGifVersion(gif.get(), true);
    GifColourMap global = colourMap(animation.globalPalette);
    // The file stores the colour resolution as value minus one in three bits, hence the range 1 to
    // 8.
    if (EGifPutScreenDesc(gif.get(), animation.screenWidth, animation.screenHeight,
                          std::clamp(animation.colourResolution, 1, 8), animation.backgroundIndex,
                          global.get()) == GIF_ERROR)
        return Error::io("GIF screen not written");
    for (const GifFrame& frame : animation.frames) {
        // The row loop below reads width bytes for each of height rows, so the buffer must have
        // exactly that size. Frames are checked one at a time, so a failure can leave earlier
        // frames already written.
        if (frame.width <= 0 || frame.height <= 0 ||
            frame.indices.size() != std::size_t(frame.width) * std::size_t(frame.height))
            return Error::invalidArgument("inconsistent GIF frame");
        if (frame.localPalette.empty() && animation.globalPalette.empty())
            return Error::invalidArgument("GIF frame without a colour table");
        for (const GifExtension& ext : frame.extensions)
            if (Status s = writeExtension(gif.get(), ext); !s)
                return s;
        // Written after the frame's other extensions so that it stands directly before the image
        // it applies to.
        if (frame.control) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = int(frame.control->disposal);
            gcb.UserInputFlag = frame.control->userInput;
            gcb.DelayTime = frame.control->delay;
            gcb.TransparentColor = frame.control->transparentIndex;
            GifByteType block[4];
            const std::size_t length = EGifGCBToExtension(&gcb, block);
            if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(length), block) == GIF_ERROR)
                return Error::io("GIF control not written");
        }
        GifColourMap local = colourMap(frame.localPalette);
        if (EGifPutImageDesc(gif.get(), frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                             local.get()) == GIF_ERROR)
            return Error::io("GIF image not written");
        // EGifPutLine masks the row in place: it gets a copy.
        std::vector<GifPixelType> row(std::size_t(frame.width));
        // giflib writes lines in the order it is given them and does not interlace by itself, so
        // the rows must be passed in stored order.
        for (int y : rowOrder(frame.height, frame.interlaced)) {
            std::copy_n(frame.indices.data() + std::size_t(y) * std::size_t(frame.width), frame.width, row.data());
            if (EGifPutLine(gif.get(), row.data(), frame.width) == GIF_ERROR)
                return Error::io("GIF image not written");
        }
        // giflib keeps its copy of a local table until the next image that has
        // one, and forgets it (unfreed) at an image without: free it here.
        if (gif->Image.ColorMap) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
    }
    for (const GifExtension& ext : animation.trailingExtensions)
        if (Status s = writeExtension(gif.get(), ext); !s)
            return s;
    int closeError = 0;
    // EGifCloseFile frees the encoder itself, so the smart pointer must let go first or it would
    // be freed twice. The result is checked because closing still writes the end of the file.
    if (EGifCloseFile(gif.release(), &closeError) == GIF_ERROR)
        return Error::io("GIF not finished");
    return {};
}

}  // namespace vantelo
