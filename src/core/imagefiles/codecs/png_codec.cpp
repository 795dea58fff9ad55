// PNG reading (libpng's simplified API, straight into BGRA rows) and writing
// (libpng, rows streamed from the bitmap with the compression level asked for).
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagefiles/codecs/codecs.h"

namespace vantelo::codecs {
namespace {

std::uint32_t readBigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The source bit depth by the IHDR's bit depth and colour type.
int sourceBitDepth(int bits, int colourType, bool hasTrns)
{
    switch (colourType) {
    case 0:  // grey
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
    std::size_t pos = 8;
    while (pos + 8 <= file.size()) {
        const std::uint32_t length = readBigEndian32(&file[pos]);
        if (std::memcmp(&file[pos + 4], type, 4) == 0)
            return true;
        if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0 || length > file.size())
            return false;
        pos += 12 + std::size_t(length);
    }
    return false;
}

}  // namespace

Result<Decoded> decodePng(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 33 || std::memcmp(file.data(), kSignature, 8) != 0 || std::memcmp(&file[12], "IHDR", 4) != 0)
        return Error::corrupt("not a PNG file");
    const std::uint32_t w = readBigEndian32(&file[16]), h = readBigEndian32(&file[20]);
    if (!Bitmap::sizeAllowed(w, h, context.limits))
        return Error{"picture size out of range"};
    const int depth = sourceBitDepth(file[24], file[25], hasChunk(file, "tRNS"));

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return Error::corrupt(image.message);
    if (image.width != w || image.height != h) {
        png_image_free(&image);
        return Error::corrupt("inconsistent header");
    }
    image.format = PNG_FORMAT_BGRA;
    auto bitmap = Bitmap::create(int(w), int(h), context.limits);
    if (!bitmap) {
        png_image_free(&image);
        return bitmap.error();
    }
    if (!png_image_finish_read(&image, nullptr, bitmap->data(), int(w * 4), nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return Error::corrupt(message);
    }
    png_image_free(&image);
    return Decoded{bitmap.take(), depth};
}

namespace {

struct WriteError {
    char message[200];
};

void writeErrorHandler(png_structp png, png_const_charp message)
{
    auto* err = static_cast<WriteError*>(png_get_error_ptr(png));
    std::snprintf(err->message, sizeof err->message, "%s", message);
    png_longjmp(png, 1);
}

void writeWarningHandler(png_structp, png_const_charp) {}

enum class PngLayout { Palette, Grey, Rgb, Rgba };

// Everything that can longjmp lives here, with plain-data locals only.
bool writePng(png_structp png, png_infop info, std::FILE* out, const SaveImage* image, int level,
              PngLayout layout, const png_color* palette, int paletteSize, const png_byte* trns, int trnsCount,
              std::uint8_t* rowBuffer)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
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
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), bits, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout == PngLayout::Palette) {
        png_set_PLTE(png, info, palette, paletteSize);
        if (trnsCount > 0)
            png_set_tRNS(png, info, trns, trnsCount, nullptr);
    }
    png_set_compression_level(png, level);
    // Level 0 stores; otherwise one filter per row chosen by libpng's heuristic
    // among those worth trying on photographs.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, level == 0 ? PNG_FILTER_NONE : (PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_PAETH));
    png_write_info(png, info);

    const bool direct = image->depth() >= 24 && (layout == PngLayout::Rgb || layout == PngLayout::Rgba);
    if (direct) {
        // The bitmap's BGRA rows go in as they are.
        png_set_bgr(png);
        if (layout == PngLayout::Rgb)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else if (layout == PngLayout::Palette && bits < 8) {
        png_set_packing(png);
    }
    for (int y = 0; y < h; ++y) {
        png_bytep row;
        if (direct) {
            row = const_cast<png_bytep>(reinterpret_cast<const png_byte*>(image->bitmap().row(y)));
        } else if (layout == PngLayout::Palette) {
            row = const_cast<png_bytep>(image->indexRow(y));
        } else if (layout == PngLayout::Grey) {
            image->rgbRow(y, rowBuffer);
            for (int x = 0; x < w; ++x)
                rowBuffer[x] = rowBuffer[3 * x];
            row = rowBuffer;
        } else {
            image->rgbRow(y, rowBuffer);
            row = rowBuffer;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

Status encodePng(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    const int level = (options.pngLevel >= 0 && options.pngLevel <= 9) ? options.pngLevel : 5;
    PngLayout layout = PngLayout::Rgb;
    std::vector<png_color> palette;
    std::vector<png_byte> trns;
    if (image.palettised()) {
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
                        trns.assign(i + 1, 255);
                        trns[i] = 0;
                        break;
                    }
            }
        }
    } else if (image.depth() == 32) {
        layout = PngLayout::Rgba;
    }

    WriteError err{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, writeErrorHandler, writeWarningHandler);
    if (!png)
        return Error{"PNG encoder unavailable"};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return Error{"PNG encoder unavailable"};
    }
    std::vector<std::uint8_t> rowBuffer(std::size_t(image.width()) * 4);
    const bool ok = writePng(png, info, out, &image, level, layout, palette.data(), int(palette.size()), trns.data(),
                             int(trns.size()), rowBuffer.data());
    png_destroy_write_struct(&png, &info);
    if (!ok)
        return Error{std::string("PNG encoder: ") + err.message};
    return {};
}

}  // namespace vantelo::codecs
