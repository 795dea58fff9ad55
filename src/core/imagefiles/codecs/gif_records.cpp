// The records of a GIF after its screen descriptor, read with giflib.
#include "imagefiles/codecs/gif_records.h"

#include <algorithm>

#include "imagefiles/codecs/gif_io.h"

namespace vantelo::codecs::gif {
namespace {

// The sub-blocks of an extension whose first block giflib has read.
Result<GifExtension> readExtension(GifFileType* gif, int function, GifByteType* block, GifLeadIn& leadIn)
{
    GifExtension ext;
    ext.function = function;
    // This has to come before the loop below, because giflib reuses one buffer and the next read
    // overwrites the block.
    if (function == GRAPHICS_EXT_FUNC_CODE && block) {
        // The disposal field is three bits wide, so values 4 to 7 are clamped to 3.
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
            leadIn.control = GifControl{GifDisposal(std::clamp(gcb.DisposalMode, 0, 3)), gcb.UserInputFlag != 0,
                                        gcb.DelayTime, gcb.TransparentColor};
    }
    // giflib sets block to null at the terminator; an extension without data starts that way and
    // keeps an empty list.
    while (block) {
        // Byte 0 is the length: 3, a, b, c is stored as the three bytes a, b, c.
        ext.blocks.emplace_back(block + 1, block + 1 + block[0]);
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return gifReadError("bad extension block", gif->Error);
    }
    return ext;
}

}  // namespace

// leadIn is never cleared here, so a caller reusing it keeps what earlier calls gathered.
Result<bool> readToNextImage(GifFileType* gif, GifLeadIn& leadIn, const std::string& endMessage)
{
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return gifReadError(endMessage, gif->Error);
        switch (type) {
        case TERMINATE_RECORD_TYPE:
            return false;
        case IMAGE_DESC_RECORD_TYPE:
            // The pixel data stays unread and must be consumed before the next call.
            if (DGifGetImageDesc(gif) == GIF_ERROR)
                return gifReadError("bad image descriptor", gif->Error);
            return true;
        case EXTENSION_RECORD_TYPE: {
            int function = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &function, &block) == GIF_ERROR)
                return gifReadError("bad extension block", gif->Error);
            // Graphic controls are read to their end too, leaving the stream at the next record.
            auto ext = readExtension(gif, function, block, leadIn);
            if (!ext)
                return ext.error();
            if (function != GRAPHICS_EXT_FUNC_CODE)
                leadIn.extensions.push_back(ext.take());
            break;
        }
        default:
            return Error::corrupt("unknown GIF record");
        }
    }
}

}  // namespace vantelo::codecs::gif
