// Dr. Halo CUT pictures: 8-bit run-length rows, coloured by the companion ".pal"
// palette when one sits beside the file, else a grey ramp.
//
// CUT:  width (2, little-endian), height (2), reserved (2); then per row a
//       2-byte byte count and run-length codes: 0 ends the row; bit 7 set:
//       (code & 0x7F) copies of the next byte; else that many literal bytes.
// PAL:  "AH", version, size, file type 'A', sub-type, board, mode, highest
//       index, highest red, green, blue (2 bytes each), 20-byte name: 40 bytes;
//       then R, G, B as 2-byte values scaled by the highest values, 6 bytes an
//       entry, entries never crossing a 512-byte block.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/byte_order.h"

namespace vantelo::codecs {
namespace {

std::vector<std::uint8_t> readCompanion(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (path.empty() || dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return bytes;
    for (const char* extension : {".pal", ".PAL", ".Pal"}) {
        std::ifstream in(path.substr(0, dot) + extension, std::ios::binary);
        if (!in)
            continue;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size <= 0 || size > 64 * 1024)
            return bytes;  // a palette of 256 entries needs about 2 KB
        in.seekg(0);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return bytes;
    }
    return bytes;
}

// The 256 colours: the companion palette's entries over a grey ramp.
std::vector<std::uint32_t> paletteFor(const std::string& path)
{
    std::vector<std::uint32_t> palette(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        palette[i] = argb(255, i, i, i);
    const std::vector<std::uint8_t> pal = readCompanion(path);
    constexpr std::size_t kHeader = 40, kBlock = 512, kEntry = 6;
    if (pal.size() < kHeader || pal[0] != 'A' || pal[1] != 'H')
        return palette;
    const std::uint32_t highest = std::min<std::uint32_t>(le16(&pal[12]), 255);
    const std::uint32_t maxima[3] = {le16(&pal[14]), le16(&pal[16]), le16(&pal[18])};
    std::size_t pos = kHeader;
    for (std::uint32_t i = 0; i <= highest; ++i) {
        if (pos / kBlock != (pos + kEntry - 1) / kBlock)
            pos = (pos / kBlock + 1) * kBlock;
        if (pos + kEntry > pal.size())
            break;
        std::uint32_t channel[3];
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = le16(&pal[pos + 2 * std::size_t(c)]);
            channel[c] = maxima[c] ? std::min<std::uint32_t>(255, (v * 255 + maxima[c] / 2) / maxima[c]) : 0;
        }
        palette[i] = argb(255, channel[0], channel[1], channel[2]);
        pos += kEntry;
    }
    return palette;
}

}  // namespace

Result<Decoded> decodeCut(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    if (file.size() < 6)
        return Error::corrupt("CUT header cut short");
    const int width = int(le16(&file[0])), height = int(le16(&file[2]));
    if (Status size = checkPictureSize(width, height, context.limits); !size)
        return size.error();
    // A run code makes at most 127 pixels of 2 bytes; every row has its count.
    if (std::uint64_t(width) * std::uint64_t(height) > (file.size() - 6) * 64)
        return Error::corrupt("CUT picture larger than its data");
    auto bitmap = Bitmap::create(width, height, context.limits);
    if (!bitmap)
        return bitmap.error();
    const std::vector<std::uint32_t> palette = paletteFor(context.path);

    std::size_t pos = 6;
    for (int y = 0; y < height; ++y) {
        if (pos + 2 > file.size())
            return Error::corrupt("CUT data ends early");
        const std::size_t rowEnd = std::min(file.size(), pos + 2 + le16(&file[pos]));
        pos += 2;
        std::uint32_t* row = bitmap->row(y);
        int x = 0;
        while (pos < rowEnd) {
            const std::uint8_t code = file[pos++];
            if (code == 0)
                break;
            const int count = code & 0x7F;
            if (x + count > width)
                return Error::corrupt("CUT run past the end of its row");
            if (code & 0x80) {
                if (pos >= rowEnd)
                    return Error::corrupt("CUT run without its value");
                std::fill_n(row + x, count, palette[file[pos++]]);
            } else {
                if (pos + std::size_t(count) > rowEnd)
                    return Error::corrupt("CUT literal run past its row's data");
                for (int i = 0; i < count; ++i)
                    row[x + i] = palette[file[pos++]];
            }
            x += count;
        }
        if (x < width)
            std::fill(row + x, row + width, palette[0]);
        pos = rowEnd;
    }
    return Decoded{bitmap.take(), 8};
}

}  // namespace vantelo::codecs
