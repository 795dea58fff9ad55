// PNG reading (libpng's simplified API, straight into BGRA rows) and writing
// (libpng for the header chunks; the rows filtered and deflated in stripes on
// every idle core by png_deflate, at the compression level asked for).
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/byte_order.h"
#include "imagefiles/codecs/png_deflate.h"
#include "imagefiles/codecs/profile_to_write.h"

namespace vantelo::codecs {
namespace {

// The source bit depth by the IHDR's bit depth and colour type.
int sourceBitDepth(int bits, int colourType, bool hasTrns)
{
    switch (colourType) {
    case 0:  // grey
        // Two-bit grey is reported as 4 and 16-bit grey as 8, so the results stay within 1, 4 and
        // 8.
        return bits == 1 ? 1 : bits <= 4 ? 4 : 8;
    case 3:  // palette: a tRNS chunk gives alpha that only 32 bits keep
        if (hasTrns)
            return 32;
        return bits == 1 ? 1 : bits <= 4 ? 4 : 8;
    case 2:
        return hasTrns ? 32 : 24;
    case 4:
    case 6:
        return 32;
    default:
        return 0;
    }
}

bool hasChunk(std::span<const std::uint8_t> file, const char* type)
{
    // Chunks start after the 8-byte signature. Each takes 12 bytes besides its data: length, type
    // and CRC.
    std::size_t pos = 8;
    while (pos + 8 <= file.size()) {
        const std::uint32_t length = be32(&file[pos]);
        if (std::memcmp(&file[pos + 4], type, 4) == 0)
            return true;
        // tRNS has to come before the image data, so the search can end at the first IDAT. This
        // runs before decodePng has checked the chunk lengths, hence its own length test.
        if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0 || length > file.size())
            return false;
        pos += 12 + std::size_t(length);
    }
    return false;
}

}  // namespace

namespace {

// Serves libpng as both the error pointer and the read pointer, so it has to outlive the
// png_struct. It holds plain data only, as the error handler fills it just before a longjmp.
struct ReadState {
    std::span<const std::uint8_t> file;
    std::size_t position = 0;
    char message[200] = {};
};

// libpng requires that an error handler does not return. The message is copied first, cut to 199
// characters, and the jump lands in whichever function last called setjmp.
void readErrorHandler(png_structp png, png_const_charp message)
{
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void readWarningHandler(png_structp, png_const_charp) {}

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    // position never passes the end of file, so the subtraction cannot wrap. png_error does not
    // return, so the copy below runs only when all bytes are there.
    if (length > state->file.size() - state->position)
        png_error(png, "file ends early");
    std::memcpy(out, state->file.data() + state->position, length);
    state->position += length;
}

// Reads the header and sets the transformations to 8-bit BGRA. No gamma
// correction: samples are taken as stored, 16-bit ones scaled to 8 bits.
bool readHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height, int* passes)
{
    // The jump target is valid only while this function is on the stack, which is why readRows
    // sets its own.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, png_get_error_ptr(png), readFromMemory);
    // A bad CRC in a critical chunk fails the decode; in an ancillary chunk it only drops that
    // chunk.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    png_set_expand(png);  // palette and low-bit grey to 8 bits, tRNS to alpha
    png_set_scale_16(png);
    // Grey has one colour sample, and the bitmap needs three before alpha.
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Adds opaque alpha only where the picture has none; alpha from the file or from tRNS stays.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    *passes = png_set_interlace_handling(png);
    // Has to follow all the transformations: it makes png_get_rowbytes report the converted row,
    // not the stored one.
    png_read_update_info(png, info);
    // Rows are read straight into the bitmap, so anything but four bytes a pixel is refused before
    // a row could overrun or fall short.
    return png_get_rowbytes(png, info) == png_size_t(*width) * 4;
}

bool readRows(png_structp png, png_infop info, Bitmap* bitmap, int passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // An interlaced picture takes several passes over the same rows, each adding its pixels to
    // those already there, so the bitmap must not be touched between passes.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < bitmap->height(); ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(bitmap->row(y)), nullptr);
    // Reads on to IEND; an error after the last row also returns false, and decodePng then drops
    // the bitmap.
    png_read_end(png, nullptr);
    (void)info;
    return true;
}

}  // namespace

// Checks size and chunk lengths on the raw bytes before libpng sees them, then lets readHeader and
// readRows do the libpng work. Errors jump only into those two functions, so the jump never skips
// the destructors of the objects held here.
Result<Decoded> decodePng(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 33 bytes are the signature (8) plus a whole IHDR chunk (4 length, 4 type, 13 data, 4 CRC),
    // so the fixed offsets read below, up to byte 25, are inside the file.
    if (file.size() < 33 || std::memcmp(file.data(), kSignature, 8) != 0 || std::memcmp(&file[12], "IHDR", 4) != 0)
        return Error::corrupt("not a PNG file");
    const std::uint32_t w = be32(&file[16]), h = be32(&file[20]);
    if (Status size = checkPictureSize(w, h, context.limits); !size)
        return size.error();
    const int depth = sourceBitDepth(file[24], file[25], hasChunk(file, "tRNS"));
    // libpng allocates a text chunk's declared length before reading it: a
    // chunk that claims more bytes than the file holds is refused here.
    for (std::size_t pos = 8; pos + 8 <= file.size();) {
        // Held in 64 bits so that adding 12 to a length near 4 GB cannot wrap and pass the test.
        const std::uint64_t length = be32(&file[pos]);
        if (length + 12 > file.size() - pos)
            return Error::corrupt("a chunk runs past the end of the file");
        if (std::memcmp(&file[pos + 4], "IEND", 4) == 0)
            break;
        pos += 12 + std::size_t(length);
    }

    ReadState state;
    state.file = file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, readErrorHandler, readWarningHandler);
    if (!png)
        return Error::outOfMemory("PNG decoder unavailable");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Error::outOfMemory("PNG decoder unavailable");
    }
    // Lifts libpng's own limits on width and height; checkPictureSize has already applied the
    // caller's.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    // A lying chunk length (or a compressed text or profile chunk) must not make
    // libpng allocate gigabytes: no chunk of ours needs more than a few MB.
    png_set_chunk_malloc_max(png, 8'000'000);
    png_uint_32 width = 0, height = 0;
    int passes = 1;
    // The error that stands if the header fails without a message from libpng, for instance on an
    // unexpected row size.
    Result<Bitmap> bitmap = Error::corrupt("bad header");
    // The bitmap is created from w and h, while libpng writes rows by its own width, so the two
    // have to agree.
    if (readHeader(png, info, &width, &height, &passes) && width == w && height == h) {
        bitmap = Bitmap::create(int(w), int(h), context.limits);
        // If the bitmap cannot be created, its own error is kept and no row is read.
        if (bitmap && !readRows(png, info, &*bitmap, passes))
            bitmap = Error::corrupt(state.message);
    } else if (state.message[0]) {
        bitmap = Error::corrupt(state.message);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!bitmap)
        return bitmap.error();
    Decoded decoded{bitmap.take(), depth};
    decoded.metadata = readPngMetadata(file);
    return decoded;
}

namespace {

struct WriteError {
    char message[200];
};

void writeErrorHandler(png_structp png, png_const_charp message)
{
    // Like the reading handler, this stores the text for encodePng to report and jumps back into
    // writePng or writePngEnd.
    auto* err = static_cast<WriteError*>(png_get_error_ptr(png));
    std::snprintf(err->message, sizeof err->message, "%s", message);
    png_longjmp(png, 1);
}

void writeWarningHandler(png_structp, png_const_charp) {}

// How samples are stored: Palette at the image's own depth, the other three at 8 bits a sample.
enum class PngLayout { Palette, Grey, Rgb, Rgba };

// The profile (one that fits the samples, see profileToWrite), EXIF and XMP
// chunks a result carries; they go before the image data.
void setMetadataChunks(png_structp png, png_infop info, const PhotoMetadata* metadata,
                       std::span<const std::uint8_t> icc)
{
    // Without metadata nothing is added, not even a profile passed in icc.
    if (!metadata)
        return;
    // What libpng still refuses here is left out with a warning instead of
    // failing the save.
    png_set_benign_errors(png, 1);
    if (!icc.empty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc.data(), png_uint_32(icc.size()));
    if (!metadata->exif.empty()) {
        // As a chunk libpng copies, not through png_set_eXIf_1: libpng 1.6.39
        // writes that one a second time after the image data.
        png_unknown_chunk exif{};
        // Five bytes, because the name field includes the terminating NUL.
        std::memcpy(exif.name, "eXIf", 5);
        exif.data = const_cast<png_bytep>(metadata->exif.data());
        exif.size = metadata->exif.size();
        // Places the chunk right after the header chunks, ahead of palette and image data.
        exif.location = PNG_HAVE_IHDR;
        png_set_unknown_chunks(png, info, &exif, 1);
    }
    if (!metadata->xmp.empty()) {
        png_text xmp{};
        // Selects an uncompressed iTXt chunk, the form readPngMetadata looks for under this
        // keyword.
        xmp.compression = PNG_ITXT_COMPRESSION_NONE;
        xmp.key = const_cast<png_charp>("XML:com.adobe.xmp");
        xmp.text = const_cast<png_charp>(metadata->xmp.c_str());
        xmp.itxt_length = metadata->xmp.size();
        xmp.lang = const_cast<png_charp>("");
        xmp.lang_key = const_cast<png_charp>("");
        png_set_text(png, info, &xmp, 1);
    }
}

// Everything that can longjmp lives here, with plain-data locals only.
bool writePng(png_structp png, png_infop info, std::FILE* out, const SaveImage* image, PngLayout layout,
              const png_color* palette, int paletteSize, const png_byte* trns, int trnsCount, png_text* texts,
              int textCount, const PhotoMetadata* metadata, std::span<const std::uint8_t> icc)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // writeIdatChunk later writes to the same FILE, so libpng's chunks and the image data share
    // one buffer and keep their order.
    png_init_io(png, out);
    const int w = image->width(), h = image->height();
    int colourType = PNG_COLOR_TYPE_RGB;
    int bits = 8;
    switch (layout) {
    case PngLayout::Palette:
        colourType = PNG_COLOR_TYPE_PALETTE;
        bits = image->depth();
        break;
    case PngLayout::Grey:
        colourType = PNG_COLOR_TYPE_GRAY;
        break;
    case PngLayout::Rgb:
        break;
    case PngLayout::Rgba:
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    }
    // IHDR comes first because libpng checks the palette, transparency and profile against the
    // colour type set here.
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), bits, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout == PngLayout::Palette) {
        png_set_PLTE(png, info, palette, paletteSize);
        // trns may be shorter than the palette; entries beyond it count as opaque.
        if (trnsCount > 0)
            png_set_tRNS(png, info, trns, trnsCount, nullptr);
    }
    if (textCount > 0)
        png_set_text(png, info, texts, textCount);
    setMetadataChunks(png, info, metadata, icc);
    // Writes every chunk that belongs before the image data and stops there; the IDAT chunks do
    // not go through libpng.
    png_write_info(png, info);
    return true;
}

// The chunks after the image data.
bool writePngEnd(png_structp png)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Written by hand, since png_write_end reports an error when libpng itself has written no
    // IDAT.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_write_flush(png);
    return true;
}

// One IDAT chunk: length, type, data and the CRC of type and data.
bool writeIdatChunk(std::FILE* out, const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t type[4] = {'I', 'D', 'A', 'T'};
    std::uint8_t head[8] = {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                            std::uint8_t(size), 'I', 'D', 'A', 'T'};
    // The CRC covers the type and the data but not the length, so it is started on the type and
    // continued over the data.
    const uLong crc = crc32_z(crc32(0, type, 4), data, size);
    const std::uint8_t tail[4] = {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                                  std::uint8_t(crc)};
    // A short write returns false, which deflatePngRows turns into its file error.
    return std::fwrite(head, 1, 8, out) == 8 && std::fwrite(data, 1, size, out) == size &&
           std::fwrite(tail, 1, 4, out) == 4;
}

// The rows as the PNG stores them: RGB(A) byte order, grey samples, or palette
// indices packed most significant bits first.
PngRowSource pngRows(const SaveImage& image, PngLayout layout, int level)
{
    const int w = image.width();
    // The readRow functions keep a reference to image, which has to outlive the compression.
    // Several threads call them at once, so they share no writable state.
    PngRowSource rows;
    rows.height = image.height();
    // Filtering is off for palette indices, whose differences mean little, and at level 0, where
    // nothing is compressed.
    rows.filtered = level > 0 && layout != PngLayout::Palette;
    switch (layout) {
    case PngLayout::Palette: {
        const int bits = image.depth();
        // Rounds up to whole bytes: 10 pixels at 1 bit give (10 + 7) / 8 = 2.
        rows.rowBytes = (std::size_t(w) * std::size_t(bits) + 7) / 8;
        rows.readRow = [&image, w, bits](int y, std::uint8_t* out) {
            const std::uint8_t* indices = image.indexRow(y);
            if (bits == 8) {
                std::memcpy(out, indices, std::size_t(w));
                return;
            }
            const int perByte = 8 / bits;
            for (int x = 0; x < w; x += perByte) {
                unsigned byte = 0;
                // At 4 bits the indices 1, 2, 3 become 0x12 and 0x30: the first pixel lands in the
                // high bits, and places past the row's end are zero. An index has to fit in bits,
                // or it would spill into its neighbour.
                for (int i = 0; i < perByte; ++i)
                    byte = (byte << bits) | (x + i < w ? indices[x + i] : 0u);
                out[x / perByte] = std::uint8_t(byte);
            }
        };
        break;
    }
    case PngLayout::Grey:
        rows.rowBytes = std::size_t(w);
        rows.readRow = [&image, w](int y, std::uint8_t* out) {
            // One buffer per thread, reused from row to row: it avoids an allocation each time and
            // keeps parallel stripes from overwriting each other.
            thread_local std::vector<std::uint8_t> rgb;
            rgb.resize(std::size_t(w) * 3);
            image.rgbRow(y, rgb.data());
            for (int x = 0; x < w; ++x)
                out[x] = rgb[3 * std::size_t(x)];
        };
        break;
    case PngLayout::Rgb:
        rows.rowBytes = std::size_t(w) * 3;
        // The distance from a byte to the same sample of the pixel on its left, which the row
        // filters subtract.
        rows.pixelBytes = 3;
        rows.readRow = [&image](int y, std::uint8_t* out) { image.rgbRow(y, out); };
        break;
    case PngLayout::Rgba:
        rows.rowBytes = std::size_t(w) * 4;
        rows.pixelBytes = 4;
        rows.readRow = [&image](int y, std::uint8_t* out) { image.rgbaRow(y, out); };
        break;
    }
    return rows;
}

}  // namespace

// Picks the layout, has libpng write the chunks before the image data, sends the rows through
// deflatePngRows to the same file, and closes with IEND. The calls must keep this order, as each
// appends to out.
Status encodePng(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    // A level outside 0 to 9, such as -1 or 12, becomes 5.
    const int level = (options.pngLevel >= 0 && options.pngLevel <= 9) ? options.pngLevel : 5;
    PngLayout layout = PngLayout::Rgb;
    std::vector<png_color> palette;
    std::vector<png_byte> trns;
    if (image.palettised()) {
        // An opaque 8-bit grey palette is stored as grey samples, which take the same byte per
        // pixel and need no PLTE chunk.
        if (image.depth() == 8 && !image.transparent() && image.isGrey()) {
            layout = PngLayout::Grey;
        } else {
            layout = PngLayout::Palette;
            for (std::uint32_t c : image.palette())
                palette.push_back(png_color{png_byte(redOf(c)), png_byte(greenOf(c)), png_byte(blueOf(c))});
            if (image.transparent()) {
                // The transparent colour's entry becomes fully transparent.
                for (std::size_t i = 0; i < image.palette().size(); ++i)
                    if ((image.palette()[i] & 0xFFFFFF) == image.transparentColour()) {
                        // A match at entry 2 gives 255, 255, 0. The table stops at the first
                        // match, and later entries stay opaque. With no match trns is empty and no
                        // tRNS chunk is written.
                        trns.assign(i + 1, 255);
                        trns[i] = 0;
                        break;
                    }
            }
        }
    } else if (image.depth() == 32) {
        layout = PngLayout::Rgba;
    }

    std::vector<png_text> texts(options.pngText.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // These entries only point into the strings of options, which must stay unchanged until
        // png_set_text has copied them in writePng.
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = const_cast<png_charp>(options.pngText[i].first.c_str());
        texts[i].text = const_cast<png_charp>(options.pngText[i].second.c_str());
        texts[i].text_length = options.pngText[i].second.size();
    }

    // libpng keeps a pointer to err, so it has to outlive png; its message is still readable after
    // png is destroyed.
    WriteError err{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, writeErrorHandler, writeWarningHandler);
    if (!png)
        return Error::outOfMemory("PNG encoder unavailable");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return Error::outOfMemory("PNG encoder unavailable");
    }
    // Chosen by the layout written, not by the source: a palette holds RGB colours and so takes an
    // RGB profile.
    const auto icc = profileToWrite(options, layout == PngLayout::Grey ? SampleModel::Grey : SampleModel::Rgb);
    bool ok = writePng(png, info, out, &image, layout, palette.data(), int(palette.size()), trns.data(),
                       int(trns.size()), texts.data(), int(texts.size()), options.metadata, icc);
    // The image data: filtered rows compressed on every idle core.
    Status idat;
    if (ok) {
        // The callback runs on this thread, stripe by stripe in picture order, so writing to out
        // needs no lock.
        idat = deflatePngRows(pngRows(image, layout, level), level, [out](const std::uint8_t* data, std::size_t size) {
            return writeIdatChunk(out, data, size);
        });
        // After a failed stripe no IEND is written.
        ok = idat && writePngEnd(png);
    }
    png_destroy_write_struct(&png, &info);
    // An error from compressing or writing the rows is returned as it is. If writePng failed, idat
    // is still a success and the libpng message below is used.
    if (!idat)
        return idat;
    if (!ok)
        return Error{std::string("PNG encoder: ") + err.message, ErrorKind::Failed};
    return {};
}

}  // namespace vantelo::codecs
