// The extensions of a GIF kept as data: comments and the looping extension.
#include "imagefiles/gif_extension.h"

#include <gif_lib.h>

#include <algorithm>

#include "imagefiles/codecs/byte_order.h"

namespace vantelo {

// Builds and reads extensions as lists of data sub-blocks, without the length bytes; looping() and
// loopCount() are inverses for counts from 0 to 65535.
GifExtension GifExtension::comment(const std::string& text)
{
    GifExtension ext;
    ext.function = COMMENT_EXT_FUNC_CODE;
    // A GIF sub-block holds at most 255 bytes, so 600 characters become blocks of 255, 255 and 90;
    // empty text gives no block.
    for (std::size_t i = 0; i < text.size(); i += 255)
        ext.blocks.emplace_back(text.begin() + std::ptrdiff_t(i),
                                text.begin() + std::ptrdiff_t(std::min(text.size(), i + 255)));
    return ext;
}

GifExtension GifExtension::looping(int loopCount)
{
    GifExtension ext;
    ext.function = APPLICATION_EXT_FUNC_CODE;
    const char* id = "NETSCAPE2.0";
    ext.blocks.emplace_back(id, id + 11);
    // The count is stored low byte first after the sub-block id 1: 300 becomes 1, 0x2C, 0x01.
    // Higher bits are dropped.
    ext.blocks.push_back({1, std::uint8_t(loopCount & 0xFF), std::uint8_t((loopCount >> 8) & 0xFF)});
    return ext;
}

std::optional<int> GifExtension::loopCount() const
{
    if (function != APPLICATION_EXT_FUNC_CODE || blocks.size() < 2 || blocks[0].size() != 11)
        return std::nullopt;
    const std::string id(blocks[0].begin(), blocks[0].end());
    if (id != "NETSCAPE2.0" && id != "ANIMEXTS1.0")
        return std::nullopt;
    const auto& data = blocks[1];
    if (data.size() < 3 || data[0] != 1)
        return std::nullopt;
    return codecs::le16(&data[1]);
}

}  // namespace vantelo
