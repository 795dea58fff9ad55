// MNG and JNG: a chunk reader and writer around the PNG and JPEG codecs. An MNG
// file shows its first embedded PNG or JNG image; a JNG file is a JPEG colour
// stream (JDAT) plus an optional alpha channel, PNG-compressed (IDAT) or JPEG
// (JDAA).
//
//   MNG:  sig MHDR [PLTE tRNS ...] IHDR ... IEND ... MEND      (first image only)
//   JNG:  sig JHDR [IDAT... | JDAA...] JDAT... IEND
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/types.h>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/byte_order.h"

namespace vantelo::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kMngSignature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kJngSignature[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// zlib expands by at most ~1032:1; a Huffman-coded JPEG spends at least one bit
// on each 8x8 block of its first component.
constexpr std::uint64_t kZlibMaxRatio = 1032;
// One byte has 8 bits and so covers at most 8 blocks of 64 pixels, 512 pixels in all. A 1000x1000
// picture therefore needs at least 1954 bytes of JPEG data.
constexpr std::uint64_t kJpegPixelsPerByte = 8 * 64;

// The CRC covers the four type letters and the data but not the length field, which nextChunk has
// to check by other means.
std::uint32_t chunkCrc(const char* type, const std::uint8_t* data, std::size_t length)
{
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // An empty span may have a null data pointer, and zlib's crc32 answers a null buffer with its
    // starting value. Without this test the CRC of an empty chunk such as IEND would lose the type
    // letters already counted.
    if (length > 0)
        crc = crc32(crc, data, uInt(length));
    return std::uint32_t(crc);
}

// Adds 12 bytes around the data: a big-endian length and the type before it, the CRC after it. The
// length counts the data alone.
void appendChunk(Bytes& out, const char* type, std::span<const std::uint8_t> data)
{
    appendBe32(out, std::uint32_t(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendBe32(out, chunkCrc(type, data.data(), data.size()));
}

struct Chunk {
    // The fifth byte stays zero, so the type can also be used as a C string in error messages.
    char type[5] = {};
    // A view into the file's bytes, not a copy; it holds as long as the buffer given to nextChunk
    // does.
    std::span<const std::uint8_t> data;
    bool damaged = false;  // an ancillary chunk with a bad CRC, to be skipped

    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
    // Bit 5 of the first letter is what separates lower case from upper case: 'I' (0x49) has it
    // clear and is critical, 't' (0x74) has it set and is ancillary.
    bool critical() const { return (type[0] & 0x20) == 0; }
};

// The chunk at pos, with its length and CRC checked; pos moves past it.
Result<Chunk> nextChunk(std::span<const std::uint8_t> file, std::size_t& pos)
{
    // 12 bytes are the smallest chunk: length, type and CRC with no data. Passing this test also
    // keeps the subtraction in the length check below from wrapping around.
    if (file.size() < pos + 12)
        return Error::corrupt("file ends before its end chunk");
    const std::uint32_t length = be32(&file[pos]);
    if (length > 0x7FFFFFFF || length > file.size() - pos - 12)
        return Error::corrupt("chunk length past the end of the file");
    Chunk chunk;
    std::memcpy(chunk.type, &file[pos + 4], 4);
    for (int i = 0; i < 4; ++i) {
        const char c = chunk.type[i];
        // Tested before the CRC so that the type put into the CRC message below consists of plain
        // letters.
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return Error::corrupt("bad chunk type");
    }
    chunk.data = file.subspan(pos + 8, length);
    const std::uint32_t stored = be32(&file[pos + 8 + length]);
    // A bad CRC ends the reading when the chunk is critical. An ancillary one is still returned,
    // marked damaged, and a caller that uses ancillary chunks has to look at that mark.
    if (stored != chunkCrc(chunk.type, chunk.data.data(), length)) {
        if (chunk.critical())
            return Error::corrupt(std::string("bad CRC in ") + chunk.type + " chunk");
        chunk.damaged = true;
    }
    // pos moves on success alone; after an error it still points at the chunk that failed.
    pos += 12 + std::size_t(length);
    return chunk;
}

// False when the picture's samples need more bytes than compressedBytes of zlib
// data can inflate to: such a picture is refused before anything is allocated.
bool zlibCanHold(std::uint64_t width, std::uint64_t height, int bitsPerPixel, std::uint64_t compressedBytes)
{
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. PNG's
    // filter byte per row is not counted, which leaves the test on the lenient side. For 1000x1000
    // pixels of 1 bit, 125000 bytes, 121 compressed bytes pass (125896) and 120 do not (124864).
    const std::uint64_t rawBytes = (width * bitsPerPixel + 7) / 8 * height;
    return rawBytes <= compressedBytes * kZlibMaxRatio + 1024;
}

// Takes over the limits and leaves every other setting at its default. decodeJngAt compares the
// decoded sizes with the JHDR size and joins colour and alpha pixel by pixel, so both streams have
// to be decoded under the same settings.
DecodeContext fullSizeContext(const DecodeContext& context)
{
    DecodeContext inner;
    inner.limits = context.limits;
    return inner;
}

// ---------------------------------------------------------------------------
// JNG reading

struct JngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 8 is grey and 10 is colour; adding 4 gives the same with alpha, 12 and 14.
    int colourType = 0;
    int alphaDepth = 0;
    // 0 means PNG-compressed alpha in IDAT chunks, 8 means JPEG alpha in JDAA chunks. It has a
    // meaning only when hasAlpha() is true.
    int alphaCompression = 0;
    bool hasAlpha() const { return colourType == 12 || colourType == 14; }
};

// Checks the whole header before any picture data is collected, so that decodeJngAt can rely on a
// size within the limits and on a known pairing of alpha depth and compression.
Result<JngHeader> parseJhdr(std::span<const std::uint8_t> d, const Limits& limits)
{
    // Two 4-byte sizes and eight single bytes; the exact length makes the fixed indexes up to
    // d[15] valid.
    if (d.size() != 16)
        return Error::corrupt("JHDR chunk has the wrong length");
    JngHeader h;
    h.width = be32(&d[0]);
    h.height = be32(&d[4]);
    h.colourType = d[8];
    const int sampleDepth = d[9], compression = d[10], interlace = d[11];
    h.alphaDepth = d[12];
    h.alphaCompression = d[13];
    const int alphaFilter = d[14], alphaInterlace = d[15];
    if (h.colourType != 8 && h.colourType != 10 && h.colourType != 12 && h.colourType != 14)
        return Error::corrupt("bad JNG colour type");
    if (sampleDepth == 12 || sampleDepth == 20)
        return Error::unsupported("12-bit JNG");
    if (sampleDepth != 8 || compression != 8 || (interlace != 0 && interlace != 8))
        return Error::corrupt("bad JNG sample depth, compression or interlace");
    if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF)
        return Error::corrupt("bad picture size");
    if (Status size = checkPictureSize(h.width, h.height, limits); !size)
        return size.error();
    // Without an alpha channel the four alpha fields are not judged, whatever they hold.
    if (!h.hasAlpha())
        return h;
    if (h.alphaCompression == 0) {
        // These are the bit depths a greyscale PNG may have, which matters because alphaPng copies
        // the depth into an IHDR chunk.
        if (h.alphaDepth != 1 && h.alphaDepth != 2 && h.alphaDepth != 4 && h.alphaDepth != 8 && h.alphaDepth != 16)
            return Error::corrupt("bad JNG alpha sample depth");
        if (alphaFilter == 64)
            return Error::unsupported("JNG alpha with the intrapixel filter");
        // alphaPng writes zeros for both fields, so data using another filter method or
        // interlacing would be decoded wrongly.
        if (alphaFilter != 0 || alphaInterlace != 0)
            return Error::corrupt("bad JNG alpha filter or interlace");
    } else if (h.alphaCompression == 8) {
        if (h.alphaDepth != 8)
            return Error::corrupt("bad JNG alpha sample depth");
    } else {
        return Error::corrupt("bad JNG alpha compression");
    }
    return h;
}

// A greyscale PNG file holding the JNG's alpha IDAT data.
Bytes alphaPng(const JngHeader& h, const Bytes& idat)
{
    Bytes png(kPngSignature, kPngSignature + 8);
    Bytes ihdr;
    appendBe32(ihdr, h.width);
    appendBe32(ihdr, h.height);
    // After the bit depth come colour type 0 (grey), compression 0, filter method 0 and no
    // interlacing, which completes the 13 bytes of an IHDR.
    ihdr.insert(ihdr.end(), {std::uint8_t(h.alphaDepth), 0, 0, 0, 0});
    appendChunk(png, "IHDR", ihdr);
    // PNG treats the data of all IDAT chunks as one zlib stream, so the joined pieces can go into
    // a single chunk.
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", {});
    return png;
}

// The JNG image whose JHDR chunk starts at pos, up to its IEND.
Result<Decoded> decodeJngAt(std::span<const std::uint8_t> file, std::size_t& pos, const DecodeContext& context)
{
    // pos has to stand at the JHDR chunk itself, not after it. On success it ends up just past the
    // image's IEND.
    auto first = nextChunk(file, pos);
    if (!first)
        return first.error();
    if (!first->is("JHDR"))
        return Error::corrupt("JNG image without a JHDR chunk");
    auto header = parseJhdr(first->data, context.limits);
    if (!header)
        return header.error();
    const JngHeader& h = *header;

    Bytes jpeg, alphaData;
    for (;;) {
        auto chunk = nextChunk(file, pos);
        if (!chunk)
            return chunk.error();
        if (chunk->is("IEND"))
            break;
        // Pieces are joined in file order, and colour and alpha chunks may be mixed. Alpha chunks
        // of the kind the header did not announce are ignored. The damaged mark needs no check
        // here: the types used begin with a capital, so nextChunk has already refused them on a
        // bad CRC.
        if (chunk->is("JDAT"))
            jpeg.insert(jpeg.end(), chunk->data.begin(), chunk->data.end());
        else if (chunk->is("IDAT") && h.hasAlpha() && h.alphaCompression == 0)
            alphaData.insert(alphaData.end(), chunk->data.begin(), chunk->data.end());
        else if (chunk->is("JDAA") && h.hasAlpha() && h.alphaCompression == 8)
            alphaData.insert(alphaData.end(), chunk->data.begin(), chunk->data.end());
        // JSEP and everything else is skipped.
    }
    if (jpeg.empty())
        return Error::corrupt("JNG image without JDAT data");
    // Refuses a header that claims far more pixels than its data could describe before the decoder
    // runs. 4000x3000 pixels need at least 23438 bytes.
    if (std::uint64_t(h.width) * h.height > jpeg.size() * kJpegPixelsPerByte)
        return Error::corrupt("picture larger than its JPEG data can hold");
    if (h.hasAlpha()) {
        if (alphaData.empty())
            return Error::corrupt("JNG alpha channel missing");
        if (h.alphaCompression == 0 && !zlibCanHold(h.width, h.height, h.alphaDepth, alphaData.size()))
            return Error::corrupt("alpha channel larger than its data can hold");
        if (h.alphaCompression == 8 && std::uint64_t(h.width) * h.height > alphaData.size() * kJpegPixelsPerByte)
            return Error::corrupt("alpha channel larger than its data can hold");
    }

    const DecodeContext inner = fullSizeContext(context);
    auto colour = decodeJpeg(jpeg, inner);
    if (!colour)
        return colour.error();
    Bitmap& bitmap = colour->bitmap;
    // The JPEG stream carries a size of its own, and nothing before this line ties it to the one
    // in JHDR.
    if (std::uint32_t(bitmap.width()) != h.width || std::uint32_t(bitmap.height()) != h.height)
        return Error::corrupt("JPEG size differs from the JHDR size");
    if (!h.hasAlpha())
        return Decoded{std::move(bitmap), h.colourType == 8 ? 8 : 24};

    // The compressed colour data is given back before the alpha channel is decoded, to keep the
    // two from adding up in memory.
    jpeg.clear();
    jpeg.shrink_to_fit();
    auto alpha = h.alphaCompression == 0 ? decodePng(alphaPng(h, alphaData), inner) : decodeJpeg(alphaData, inner);
    if (!alpha)
        return Error::corrupt("bad alpha channel: " + alpha.error().message);
    // The loop below reads the alpha rows with the colour picture's coordinates, so a smaller
    // alpha picture would be read past its end.
    if (alpha->bitmap.width() != bitmap.width() || alpha->bitmap.height() != bitmap.height())
        return Error::corrupt("alpha channel size differs from the JHDR size");
    for (int y = 0; y < bitmap.height(); ++y) {
        std::uint32_t* row = bitmap.row(y);
        const std::uint32_t* a = alpha->bitmap.row(y);
        // The grey value replaces the top byte and the colour stays: 0xFF102030 with a grey of
        // 0x80 becomes 0x80102030.
        for (int x = 0; x < bitmap.width(); ++x)
            row[x] = (row[x] & 0x00FFFFFFu) | (blueOf(a[x]) << 24);  // grey: blue = green = red
    }
    return Decoded{std::move(bitmap), 32};
}

// ---------------------------------------------------------------------------
// MNG reading

// The PNG image whose IHDR chunk was just read, rebuilt as a PNG file; an empty
// PLTE or tRNS stands for the global one.
Result<Decoded> decodeEmbeddedPng(std::span<const std::uint8_t> file, std::size_t& pos, const Chunk& ihdr,
                                  const Bytes& globalPlte, const Bytes& globalTrns, const DecodeContext& context)
{
    if (ihdr.data.size() != 13)
        return Error::corrupt("IHDR chunk has the wrong length");
    const std::uint32_t width = be32(&ihdr.data[0]), height = be32(&ihdr.data[4]);
    const int bits = ihdr.data[8], colourType = ihdr.data[9];
    if (Status size = checkPictureSize(width, height, context.limits); !size)
        return size.error();
    // Indexed by PNG colour type: grey 1, RGB 3, palette 1, grey with alpha 2, RGBA 4. Types 1 and
    // 5 do not exist and get 0, which the check below refuses along with types above 6.
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int channels = colourType <= 6 ? kChannels[colourType] : 0;
    // A coarse range that serves the size estimate; which depth may go with which colour type is
    // not looked at here.
    if (channels == 0 || bits < 1 || bits > 16)
        return Error::corrupt("bad PNG colour type or bit depth");

    // The image's chunks are copied behind a PNG signature into a complete file in memory, with
    // the global palette and transparency filled in where the image refers to them.
    Bytes png(kPngSignature, kPngSignature + 8);
    appendChunk(png, "IHDR", ihdr.data);
    bool globalPalette = false, ownTrns = false;
    // Besides feeding the size check at the end, a zero here tells that no image data has been
    // copied yet.
    std::uint64_t idatBytes = 0;
    for (;;) {
        auto chunk = nextChunk(file, pos);
        if (!chunk)
            return chunk.error();
        // Left out of the rebuilt file; copying it would give it a fresh, correct CRC and hide the
        // damage.
        if (chunk->damaged)
            continue;
        if (chunk->is("IEND"))
            break;
        if (chunk->is("PLTE") && chunk->data.empty()) {
            if (globalPlte.empty())
                return Error::corrupt("empty PLTE without a global palette");
            appendChunk(png, "PLTE", globalPlte);
            globalPalette = true;
            continue;
        }
        if (chunk->is("tRNS")) {
            // Set for an empty tRNS too, so that the global one is not added a second time when
            // the image data arrives.
            ownTrns = true;
            if (chunk->data.empty()) {
                if (!globalTrns.empty())
                    appendChunk(png, "tRNS", globalTrns);
                continue;
            }
        }
        if (chunk->is("IDAT")) {
            // In a PNG file tRNS has to come after PLTE and before IDAT, so the start of the image
            // data is the last chance to add it. The global transparency is added unasked just for
            // a palette image that took the global palette and had no tRNS of its own; with its
            // own palette, the global entries would belong to other colours.
            if (idatBytes == 0 && globalPalette && !ownTrns && !globalTrns.empty() && colourType == 3)
                appendChunk(png, "tRNS", globalTrns);
            idatBytes += chunk->data.size();
        }
        appendChunk(png, chunk->type, chunk->data);
    }
    appendChunk(png, "IEND", {});
    if (idatBytes == 0)
        return Error::corrupt("PNG image without IDAT data");
    // The bits of all channels count here: an 8-bit RGBA picture has 8 * 4 = 32 bits per pixel.
    if (!zlibCanHold(width, height, bits * channels, idatBytes))
        return Error::corrupt("picture larger than its data can hold");
    return decodePng(png, context);
}

// ---------------------------------------------------------------------------
// Writing

bool writeChunk(std::FILE* out, const char* type, std::span<const std::uint8_t> data)
{
    // Length and type make the 8 bytes of head and the CRC the 4 of tail; the data goes out from
    // the caller's memory without being copied. The first short write stops the rest and gives
    // false.
    Bytes head;
    appendBe32(head, std::uint32_t(data.size()));
    head.insert(head.end(), type, type + 4);
    Bytes tail;
    appendBe32(tail, chunkCrc(type, data.data(), data.size()));
    return std::fwrite(head.data(), 1, 8, out) == 8 &&
           (data.empty() || std::fwrite(data.data(), 1, data.size(), out) == data.size()) &&
           std::fwrite(tail.data(), 1, 4, out) == 4;
}

// Passes what the PNG encoder writes on to the MNG file, without the PNG signature.
struct SignatureSkipper {
    std::FILE* out;
    // Signature bytes dropped so far, 0 to 8. The count is kept between calls because the stream
    // may hand over the signature in pieces.
    std::size_t skipped = 0;
};

ssize_t skipSignatureWrite(void* cookie, const char* buffer, std::size_t size)
{
    auto* s = static_cast<SignatureSkipper*>(cookie);
    std::size_t offset = 0;
    if (s->skipped < 8) {
        // If the first call brings 5 bytes, all 5 are dropped; a second call with 100 bytes drops
        // 3 and passes on 97.
        offset = std::min<std::size_t>(8 - s->skipped, size);
        s->skipped += offset;
    }
    if (offset < size && std::fwrite(buffer + offset, 1, size - offset, s->out) != size - offset)
        return -1;
    // The dropped bytes count as written, since a smaller number would look like a failed write to
    // the stream.
    return ssize_t(size);
}

constexpr std::size_t kDataChunkSize = 32 * 1024;

// The alpha channel as zlib-compressed 8-bit grey rows (Sub filter) in IDAT chunks.
Status writeAlphaIdats(std::FILE* out, const SaveImage& image, int level)
{
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK)
        return Error{"JNG encoder: zlib unavailable", ErrorKind::Failed};
    const int w = image.width();
    // Each row has one byte more than the picture's width, for the PNG filter type in front of it.
    Bytes rgba(std::size_t(w) * 4), row(std::size_t(w) + 1), buffer(kDataChunkSize);
    z.next_out = buffer.data();
    z.avail_out = uInt(buffer.size());
    bool ok = true;
    // One round more than there are rows: the last one brings no input and has deflate finish the
    // stream.
    for (int y = 0; y <= image.height() && ok; ++y) {
        const bool last = y == image.height();
        if (!last) {
            image.rgbaRow(y, rgba.data());
            row[0] = 1;  // Sub
            // rgba[4 * x - 1] is the alpha of the pixel to the left. Differences wrap modulo 256:
            // alphas 255, 255, 250 become 255, 0, 251.
            for (int x = 0; x < w; ++x)
                row[1 + x] = std::uint8_t(rgba[4 * x + 3] - (x > 0 ? rgba[4 * x - 1] : 0));
            z.next_in = row.data();
            z.avail_in = uInt(row.size());
        }
        for (;;) {
            const int rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            // Z_BUF_ERROR is not treated as a failure. It can come up when a row was used up just
            // as the buffer filled, and the extra call then finds nothing left to do.
            if (rc == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            // A full buffer may mean that deflate still holds output, so the loop goes round again
            // even when the row is used up. Chunks are thus cut at 32 KiB and not at row ends.
            const bool full = z.avail_out == 0;
            if (full || (last && rc == Z_STREAM_END)) {
                ok = writeChunk(out, "IDAT", std::span(buffer.data(), buffer.size() - z.avail_out));
                z.next_out = buffer.data();
                z.avail_out = uInt(buffer.size());
            }
            // A normal row is done once its input is used up with room left in the buffer; the
            // final round goes on until deflate reports the end of the stream.
            if (!ok || (last && rc == Z_STREAM_END) || (!last && z.avail_in == 0 && !full))
                break;
        }
    }
    // The loop leaves through ok rather than by returning, so zlib's memory is freed after a
    // failed write as well.
    deflateEnd(&z);
    if (!ok)
        return Error::io("cannot write the JNG alpha channel");
    return {};
}

}  // namespace

Result<Decoded> decodeJng(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    if (file.size() < 8 || std::memcmp(file.data(), kJngSignature, 8) != 0)
        return Error::corrupt("not a JNG file");
    std::size_t pos = 8;
    return decodeJngAt(file, pos, context);
}

Result<Decoded> decodeMng(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    if (file.size() < 8 || std::memcmp(file.data(), kMngSignature, 8) != 0)
        return Error::corrupt("not an MNG file");
    std::size_t pos = 8;
    auto header = nextChunk(file, pos);
    if (!header)
        return header.error();
    // Only the presence and least length of MHDR matter; its fields are not read, and the
    // picture's size comes from the embedded image.
    if (!header->is("MHDR") || header->data.size() < 12)
        return Error::corrupt("MNG file without an MHDR chunk");
    // The latest PLTE and tRNS found before the first image are the global ones; a later chunk
    // replaces an earlier one, even with nothing.
    Bytes globalPlte, globalTrns;
    // The loop has no end condition of its own: it returns at the first image, at MEND, or when
    // nextChunk fails at the end of the file.
    for (;;) {
        const std::size_t start = pos;
        auto chunk = nextChunk(file, pos);
        if (!chunk)
            return chunk.error();
        if (chunk->damaged)
            continue;
        if (chunk->is("MEND"))
            return Error::corrupt("MNG file without an image");
        if (chunk->is("PLTE"))
            globalPlte.assign(chunk->data.begin(), chunk->data.end());
        else if (chunk->is("tRNS"))
            globalTrns.assign(chunk->data.begin(), chunk->data.end());
        else if (chunk->is("IHDR"))
            return decodeEmbeddedPng(file, pos, *chunk, globalPlte, globalTrns, context);
        else if (chunk->is("JHDR")) {
            // decodeJngAt reads the JHDR chunk itself, so pos goes back to its start;
            // decodeEmbeddedPng is handed the IHDR already read.
            pos = start;
            return decodeJngAt(file, pos, context);
        }
    }
}

Status encodeMng(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    // MHDR: frame size, 1 tick per second, layer/frame/play time unspecified,
    // simplicity profile: valid, no MNG features, bit 3 when there is transparency.
    Bytes mhdr;
    appendBe32(mhdr, std::uint32_t(image.width()));
    appendBe32(mhdr, std::uint32_t(image.height()));
    appendBe32(mhdr, 1);
    appendBe32(mhdr, 0);
    appendBe32(mhdr, 0);
    appendBe32(mhdr, 0);
    appendBe32(mhdr, (image.hasAlpha() || image.transparent()) ? 0x9 : 0x1);
    if (std::fwrite(kMngSignature, 1, 8, out) != 8 || !writeChunk(out, "MHDR", mhdr))
        return Error::io("cannot write the MNG header");

    // The stream made below keeps a pointer to this local, so it has to be closed before the
    // function returns.
    SignatureSkipper skipper{out};
    cookie_io_functions_t functions{};
    functions.write = skipSignatureWrite;
    std::FILE* png = fopencookie(&skipper, "w", functions);
    if (!png)
        return Error::io("cannot write the MNG image");
    Status status = encodePng(png, image, options);
    // Closing flushes what the stream still buffers, so a write error may first show up here, and
    // MEND must not be written before it. An error already reported by the encoder is kept.
    if (std::fclose(png) != 0 && status)
        status = Error::io("cannot write the MNG image");
    if (!status)
        return status;
    if (!writeChunk(out, "MEND", {}))
        return Error::io("cannot write the MNG end chunk");
    return {};
}

Status encodeJng(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    EncodeOptions jpegOptions = options;
    if (jpegOptions.jpegQuality < 1 || jpegOptions.jpegQuality > 100)
        jpegOptions.jpegQuality = 80;
    // The JPEG stream goes into memory first: JHDR, written before it, tells
    // whether it came out grey or in colour.
    char* data = nullptr;
    std::size_t size = 0;
    // data and size can be relied on after the stream is flushed or closed, which is why fclose
    // comes before they are read. The buffer then belongs to this function and is released with
    // free.
    std::FILE* memory = open_memstream(&data, &size);
    if (!memory)
        return Error::io("cannot write the JNG image");
    Status status = encodeJpeg(memory, image, jpegOptions);
    const bool closed = std::fclose(memory) == 0;
    // Copied and freed before the encoder's status is looked at, so the early return below leaves
    // no buffer behind.
    Bytes jpeg(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + size);
    std::free(data);
    if (!status)
        return status;
    const JpegFrameHeader layout = readJpegFrameHeader(jpeg).value_or(JpegFrameHeader{});
    if (!closed || (layout.components != 1 && layout.components != 3))
        return Error{"JNG encoder: unexpected JPEG stream", ErrorKind::Failed};

    const bool alpha = image.depth() == 32 && image.hasAlpha();
    Bytes jhdr;
    appendBe32(jhdr, std::uint32_t(image.width()));
    appendBe32(jhdr, std::uint32_t(image.height()));
    // A colour JPEG with alpha gives 10 + 4 = 14, a grey one without alpha 8, the same codes
    // parseJhdr accepts.
    const int colourType = (layout.components == 1 ? 8 : 10) + (alpha ? 4 : 0);
    // In JHDR order: colour type, sample depth 8, JPEG compression 8, 8 for progressive or 0, then
    // alpha depth, compression, filter and interlace. Alpha compression 0 has to match
    // writeAlphaIdats, which writes zlib data in IDAT chunks.
    jhdr.insert(jhdr.end(), {std::uint8_t(colourType), 8, 8, std::uint8_t(layout.progressive ? 8 : 0),
                             std::uint8_t(alpha ? 8 : 0), 0, 0, 0});
    if (std::fwrite(kJngSignature, 1, 8, out) != 8 || !writeChunk(out, "JHDR", jhdr))
        return Error::io("cannot write the JNG header");
    if (alpha) {
        // A level outside 0..9 falls back to 5, so deflateInit gets a level it accepts.
        const int level = (options.pngLevel >= 0 && options.pngLevel <= 9) ? options.pngLevel : 5;
        if (Status s = writeAlphaIdats(out, image, level); !s)
            return s;
    }
    // 70000 bytes become chunks of 32768, 32768 and 4464; a reader joins them again, so the cuts
    // may fall anywhere in the JPEG stream.
    for (std::size_t at = 0; at < jpeg.size(); at += kDataChunkSize) {
        const std::size_t n = std::min(kDataChunkSize, jpeg.size() - at);
        if (!writeChunk(out, "JDAT", std::span(jpeg.data() + at, n)))
            return Error::io("cannot write the JNG image");
    }
    if (!writeChunk(out, "IEND", {}))
        return Error::io("cannot write the JNG end chunk");
    return {};
}

}  // namespace vantelo::codecs
