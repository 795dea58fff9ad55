// TIFF files through libtiff, read from memory and written through the caller's
// stream; raw CCITT Group 3 fax streams (".fax") are read by wrapping them in a
// TIFF directory built in memory.
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/byte_order.h"
#include "imagefiles/codecs/profile_to_write.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vantelo::codecs {
namespace {

// ---------------------------------------------------------------------------
// Messages. libtiff reports through handlers given to each handle when it is
// opened (no global state, so decoders on several threads do not mix their
// messages); they keep the first error as plain data and return to libtiff.

struct TiffMessages {
    char firstError[256] = {};
    int errors = 0;
    int warnings = 0;

    int count() const { return errors + warnings; }
    std::string text(const char* fallback) const { return errors ? std::string(firstError) : fallback; }
};

// The name libtiff knows our handles by; it starts some messages ("tiff: ...").
constexpr char kHandleName[] = "tiff";

int keepError(TIFF*, void* user, const char*, const char* fmt, va_list ap)
{
    auto* m = static_cast<TiffMessages*>(user);
    if (m->errors++ == 0) {
        std::vsnprintf(m->firstError, sizeof m->firstError, fmt, ap);
        const std::size_t prefix = sizeof kHandleName - 1;
        if (std::strncmp(m->firstError, kHandleName, prefix) == 0 && m->firstError[prefix] == ':' &&
            m->firstError[prefix + 1] == ' ')
            std::memmove(m->firstError, m->firstError + prefix + 2, std::strlen(m->firstError + prefix + 2) + 1);
    }
    return 1;  // handled: libtiff's global handler (stderr) is not called
}

int keepWarning(TIFF*, void* user, const char*, const char*, va_list)
{
    ++static_cast<TiffMessages*>(user)->warnings;
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

TiffHandle openTiff(const char* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write,
                    TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size, TiffMessages& messages,
                    tmsize_t maxSingleAlloc)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, keepWarning, &messages);
    if (maxSingleAlloc > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxSingleAlloc);
    TIFF* tif = TIFFClientOpenExt(kHandleName, mode, handle, read, write, seek, close, size, noMap, noUnmap, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(tif);
}

// ---------------------------------------------------------------------------
// Reading from memory. The file libtiff sees is `head` followed by `body`:
// a TIFF file is all body; a raw fax stream gets a directory as its head.

struct MemoryFile {
    const std::uint8_t* head = nullptr;
    std::uint64_t headSize = 0;
    const std::uint8_t* body = nullptr;
    std::uint64_t bodySize = 0;
    std::uint64_t pos = 0;

    std::uint64_t size() const { return headSize + bodySize; }
};

tmsize_t memoryRead(thandle_t h, void* buffer, tmsize_t wanted)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (wanted <= 0 || f->pos >= f->size())
        return 0;
    std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(wanted), f->size() - f->pos);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    if (f->pos < f->headSize) {
        const std::uint64_t part = std::min(n, f->headSize - f->pos);
        std::memcpy(out, f->head + f->pos, part);
        done = part;
    }
    if (done < n)
        std::memcpy(out + done, f->body + (f->pos + done - f->headSize), n - done);
    f->pos += n;
    return tmsize_t(n);
}

tmsize_t memoryWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t memorySeek(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    std::uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size() : 0;
    const std::int64_t delta = std::int64_t(offset);
    if (delta < 0 && std::uint64_t(-delta) > base)
        return toff_t(-1);
    f->pos = base + std::uint64_t(delta);
    return f->pos;
}

int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t h) { return static_cast<MemoryFile*>(h)->size(); }

// libtiff allocates strip and tile buffers from sizes in the file; a lying
// tile size must fail in libtiff rather than ask for gigabytes.
tmsize_t maxSingleAlloc(const Limits& limits)
{
    const std::uint64_t bytes = std::clamp<std::uint64_t>(limits.maxPixels * 8, 64u << 20, 1u << 30);
    return tmsize_t(bytes);
}

TiffHandle openMemory(MemoryFile& file, TiffMessages& messages, const Limits& limits)
{
    // "m": no memory mapping, every read goes through memoryRead.
    return openTiff("rm", &file, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize, messages,
                    maxSingleAlloc(limits));
}

// Compressed pixels can be far smaller than the picture (a blank fax page takes
// about a bit per row), but not without bound: a picture with more pixels per
// byte of strip or tile data actually in the file than this is refused before
// anything is allocated for it.
constexpr std::uint64_t kMaxPixelsPerDataByte = 1u << 17;

// The bytes of strip or tile data the file holds, each strip clamped to the end
// of the file.
std::uint64_t imageDataPresent(TIFF* tif, std::uint64_t fileSize)
{
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &failed);
        const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &failed);
        if (!failed && offset < fileSize)
            total += std::min(bytes, fileSize - offset);
    }
    return total;
}

bool hasTiffHeader(std::span<const std::uint8_t> file)
{
    if (file.size() < 4)
        return false;
    const std::uint8_t* d = file.data();
    return (d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
           (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43));
}

// The bit depth reported for the source: the decoded picture's depth as far as
// the samples allow (16 bits per sample count as 8; CMYK becomes RGB).
int sourceDepth(TIFF* tif)
{
    std::uint16_t photometric = 0, bits = 1, samples = 1, extraCount = 0, inkSet = INKSET_CMYK;
    std::uint16_t* extra = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    const int colours = samples - std::min(extraCount, samples);
    const bool alpha = extraCount > 0;
    const bool wide = bits == 8 || bits == 16;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if (colours != 1)
            return 0;
        if (alpha)
            return wide ? 32 : 0;
        return bits == 1 || bits == 4 || bits == 8 ? bits : bits == 16 ? 8 : 0;
    case PHOTOMETRIC_PALETTE:
        return !alpha && (bits == 1 || bits == 4 || bits == 8) ? bits : 0;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return colours == 3 && wide ? (alpha ? 32 : 24) : 0;
    case PHOTOMETRIC_SEPARATED:
        return inkSet == INKSET_CMYK && colours == 4 && wide ? (alpha ? 32 : 24) : 0;
    default:
        return 0;
    }
}

// libtiff's RGBA reader premultiplies unassociated alpha. Declaring that alpha
// associated (in the directory in memory only) makes it pass the values as
// they are; truly associated alpha is divided out afterwards.
// Returns true when the pixels will come premultiplied.
bool passAlphaStraight(TIFF* tif)
{
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds)
        return false;
    if (kinds[0] == EXTRASAMPLE_ASSOCALPHA)
        return true;
    if (kinds[0] == EXTRASAMPLE_UNASSALPHA) {
        std::vector<std::uint16_t> changed(kinds, kinds + count);
        changed[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, changed.data());
    }
    return false;
}

// libtiff's RGBA words hold R, G, B, A from the low byte up; ours are 0xAARRGGBB.
void toBgra(Bitmap& bitmap, bool premultiplied)
{
    std::uint32_t* p = bitmap.data();
    for (std::size_t i = 0, n = bitmap.pixelCount(); i < n; ++i) {
        const std::uint32_t v = p[i];
        std::uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
        const std::uint32_t a = v >> 24;
        if (premultiplied && a < 255) {
            if (a == 0) {
                r = g = b = 0;
            } else {
                r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
                b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
            }
        }
        p[i] = argb(a, r, g, b);
    }
}

// The profile and XMP packet of the directory read, and the orientation left
// to do. libtiff's RGBA reading turns the picture upright for orientations 1..4
// but only flips it for 5..8 (it never exchanges rows and columns): those
// pictures then still need a transpose (5, 7) or a transverse (6, 8).
PhotoMetadata tiffMetadata(TIFF* tif)
{
    PhotoMetadata metadata;
    std::uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) && data && count > 0)
        metadata.icc.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + count);
    count = 0;
    data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data) && data && count > 0)
        metadata.xmp.assign(static_cast<const char*>(data), count);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    metadata.orientation = orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_RIGHTBOT   ? 5
                           : orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_LEFTBOT ? 7
                                                                                                      : 1;
    return metadata;
}

Result<Decoded> decodeTiffFile(MemoryFile file, const DecodeContext& context)
{
    TiffMessages messages;
    TiffHandle tif = openMemory(file, messages, context.limits);
    if (!tif)
        return Error::corrupt(messages.text("not a readable TIFF file"));

    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    if (Status size = checkPictureSize(width, height, context.limits); !size)
        return size.error();

    const std::uint64_t present = imageDataPresent(tif.get(), file.size());
    if (std::uint64_t(width) * height > present * kMaxPixelsPerDataByte)
        return Error::corrupt("image data too short for a " + std::to_string(width) + "x" + std::to_string(height) +
                              " picture");

    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif.get(), why))
        return Error::unsupported(why);
    const int depth = sourceDepth(tif.get());
    const bool premultiplied = passAlphaStraight(tif.get());

    auto bitmap = Bitmap::create(int(width), int(height), context.limits);
    if (!bitmap)
        return bitmap.error();
    TIFFRGBAImage image;
    // Stop at the first strip or tile that fails: a damaged picture is an error.
    if (!TIFFRGBAImageBegin(&image, tif.get(), 1, why))
        return Error::unsupported(why);
    image.req_orientation = ORIENTATION_TOPLEFT;
    const int ok = TIFFRGBAImageGet(&image, bitmap->data(), width, height);
    TIFFRGBAImageEnd(&image);
    if (!ok)
        return Error::corrupt(messages.text("could not read the TIFF pixels"));
    toBgra(*bitmap, premultiplied);
    Decoded decoded{bitmap.take(), depth};
    decoded.metadata = tiffMetadata(tif.get());
    return decoded;
}

// ---------------------------------------------------------------------------
// Raw fax: CCITT Group 3 data without a TIFF header, 1728 pixels wide (a
// standard fax line). Its row count, bit order and coding (1D or 2D) are not
// recorded anywhere, so each combination is tried and the one that decodes the
// most rows without complaint wins.

constexpr std::uint32_t kFaxWidth = 1728;
constexpr std::uint32_t kMinFaxRows = 8;

// A little-endian TIFF header and directory describing body as one G3 strip.
std::vector<std::uint8_t> faxDirectory(std::uint32_t bodySize, std::uint32_t rows, std::uint16_t fillOrder,
                                       std::uint32_t t4Options)
{
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    constexpr std::uint16_t kShort = 3, kLong = 4;
    constexpr std::uint32_t kEntries = 11;
    constexpr std::uint32_t kSize = 8 + 2 + kEntries * 12 + 4;
    const Entry entries[kEntries] = {
        {TIFFTAG_IMAGEWIDTH, kLong, kFaxWidth},
        {TIFFTAG_IMAGELENGTH, kLong, rows},
        {TIFFTAG_BITSPERSAMPLE, kShort, 1},
        {TIFFTAG_COMPRESSION, kShort, COMPRESSION_CCITTFAX3},
        {TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISWHITE},
        {TIFFTAG_FILLORDER, kShort, fillOrder},
        {TIFFTAG_STRIPOFFSETS, kLong, kSize},
        {TIFFTAG_SAMPLESPERPIXEL, kShort, 1},
        {TIFFTAG_ROWSPERSTRIP, kLong, rows},
        {TIFFTAG_STRIPBYTECOUNTS, kLong, bodySize},
        {TIFFTAG_GROUP3OPTIONS, kLong, t4Options},
    };
    std::vector<std::uint8_t> out;
    appendLe16(out, 'I' | ('I' << 8));
    appendLe16(out, 42);
    appendLe32(out, 8);
    appendLe16(out, kEntries);
    for (const Entry& e : entries) {
        appendLe16(out, e.tag);
        appendLe16(out, e.type);
        appendLe32(out, 1);
        appendLe32(out, e.value);  // a SHORT sits in the first two bytes, little-endian
    }
    appendLe32(out, 0);
    return out;
}

struct FaxTrial {
    std::uint32_t rows = 0;      // rows decoded before the data ran out
    std::uint32_t goodRows = 0;  // of those, rows libtiff had nothing to say about
    std::uint32_t keptRows = 0;  // rows up to the last good one (drops the end-of-page codes)
};

// Decodes up to maxRows rows; writes the first out->height() of them into out
// when given (1 bits are black).
FaxTrial readFax(std::span<const std::uint8_t> data, std::uint16_t fillOrder, std::uint32_t t4Options,
                 std::uint32_t maxRows, const Limits& limits, Bitmap* out)
{
    FaxTrial trial;
    const std::vector<std::uint8_t> head =
        faxDirectory(std::uint32_t(data.size()), maxRows, fillOrder, t4Options);
    MemoryFile file{head.data(), head.size(), data.data(), data.size(), 0};
    TiffMessages messages;
    TiffHandle tif = openMemory(file, messages, limits);
    if (!tif)
        return trial;
    const tmsize_t lineSize = TIFFScanlineSize(tif.get());
    if (lineSize < tmsize_t(kFaxWidth / 8))
        return trial;
    std::vector<std::uint8_t> line(std::size_t(lineSize), 0);
    const std::uint32_t rows = out ? std::uint32_t(out->height()) : maxRows;
    for (std::uint32_t y = 0; y < rows; ++y) {
        const int before = messages.count();
        if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0)
            break;
        ++trial.rows;
        if (messages.count() == before) {
            ++trial.goodRows;
            trial.keptRows = trial.rows;
        }
        if (out) {
            std::uint32_t* dst = out->row(int(y));
            for (std::uint32_t x = 0; x < kFaxWidth; ++x)
                dst[x] = (line[x / 8] >> (7 - x % 8)) & 1 ? 0xFF000000u : 0xFFFFFFFFu;
        }
    }
    return trial;
}

Result<Decoded> decodeRawFax(std::span<const std::uint8_t> data, const DecodeContext& context)
{
    const Error notFax = Error::corrupt("neither a TIFF file nor a readable fax stream");
    if (data.size() < 4 || data.size() > 0x7FFFFFFFu)
        return notFax;
    // A fax page is a whole line wide: a limit below one line refuses it.
    if (Status size = checkPictureSize(kFaxWidth, 1, context.limits); !size)
        return size.error();
    // A G3 row takes at least one bit; allow one row per bit, within the limit.
    const std::uint64_t byLimit = context.limits.maxPixels / kFaxWidth;
    const std::uint32_t maxRows = std::uint32_t(std::min<std::uint64_t>({data.size() * 8, byLimit, 0x7FFFFFFFu}));

    struct Way {
        std::uint16_t fillOrder;
        std::uint32_t t4Options;
    };
    const Way ways[] = {{FILLORDER_MSB2LSB, 0},
                        {FILLORDER_LSB2MSB, 0},
                        {FILLORDER_MSB2LSB, GROUP3OPT_2DENCODING},
                        {FILLORDER_LSB2MSB, GROUP3OPT_2DENCODING}};
    FaxTrial best;
    Way bestWay = ways[0];
    for (const Way& way : ways) {
        const FaxTrial t = readFax(data, way.fillOrder, way.t4Options, maxRows, context.limits, nullptr);
        if (t.goodRows > best.goodRows) {
            best = t;
            bestWay = way;
        }
    }
    // Data that is not fax decodes, if at all, into mostly broken rows, or (in
    // 2D mode, where many codes end a row exactly) into a few rows now and then.
    // A real fax page has hundreds of rows and few broken ones.
    if (best.goodRows < kMinFaxRows || std::uint64_t(best.goodRows) * 10 < std::uint64_t(best.keptRows) * 9)
        return notFax;

    auto bitmap = Bitmap::create(int(kFaxWidth), int(best.keptRows), context.limits);
    if (!bitmap)
        return bitmap.error();
    const FaxTrial again = readFax(data, bestWay.fillOrder, bestWay.t4Options, maxRows, context.limits, &*bitmap);
    if (again.rows < best.keptRows)
        return notFax;
    return Decoded{bitmap.take(), 1};
}

// ---------------------------------------------------------------------------
// Writing through the caller's stream; libtiff's close leaves it open.

struct StreamFile {
    std::FILE* f;
    std::int64_t start;  // where the TIFF file begins in the stream
};

tmsize_t streamRead(thandle_t h, void* buffer, tmsize_t n)
{
    return tmsize_t(std::fread(buffer, 1, std::size_t(n), static_cast<StreamFile*>(h)->f));
}

tmsize_t streamWrite(thandle_t h, void* buffer, tmsize_t n)
{
    return tmsize_t(std::fwrite(buffer, 1, std::size_t(n), static_cast<StreamFile*>(h)->f));
}

toff_t streamSeek(thandle_t h, toff_t offset, int whence)
{
    auto* s = static_cast<StreamFile*>(h);
    const std::int64_t delta = std::int64_t(offset);
    const int failed = whence == SEEK_SET ? fseeko(s->f, off_t(s->start + delta), SEEK_SET)
                                          : fseeko(s->f, off_t(delta), whence);
    if (failed)
        return toff_t(-1);
    return toff_t(std::int64_t(ftello(s->f)) - s->start);
}

int streamClose(thandle_t) { return 0; }  // the caller closes the stream

toff_t streamSize(thandle_t h)
{
    auto* s = static_cast<StreamFile*>(h);
    const off_t here = ftello(s->f);
    if (here < 0 || fseeko(s->f, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(s->f);
    fseeko(s->f, here, SEEK_SET);
    return toff_t(std::max<std::int64_t>(0, std::int64_t(end) - s->start));
}

enum class Layout { Bilevel, Palette, Rgb, Rgba };

std::uint16_t compressionOf(int setting)
{
    switch (setting) {
    case 0:
        return COMPRESSION_NONE;
    case 2:
        return COMPRESSION_PACKBITS;
    case 3:
        return COMPRESSION_ADOBE_DEFLATE;
    case 4:
        return COMPRESSION_JPEG;
    default:
        return COMPRESSION_LZW;  // 1, and anything unknown
    }
}

// For 1 bit: which palette entries are white when the palette is black and
// white only; empty otherwise.
std::vector<bool> blackAndWhite(const std::vector<std::uint32_t>& palette)
{
    std::vector<bool> white;
    for (std::uint32_t c : palette) {
        const std::uint32_t rgb = c & 0xFFFFFF;
        if (rgb != 0 && rgb != 0xFFFFFF)
            return {};
        white.push_back(rgb == 0xFFFFFF);
    }
    return white;
}

}  // namespace

Result<Decoded> decodeTiff(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    if (hasTiffHeader(file))
        return decodeTiffFile(MemoryFile{nullptr, 0, file.data(), file.size(), 0}, context);
    return decodeRawFax(file, context);
}

namespace {

// The profile and XMP a result carries, and the orientation its pixels have
// (our reader finishes the turns 5..8 that libtiff's RGBA reading only flips).
// EXIF's own IFD is not written.
bool setMetadataTags(TIFF* t, const PhotoMetadata& metadata, std::span<const std::uint8_t> icc)
{
    bool set = true;
    if (!icc.empty())
        set = TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(icc.size()), icc.data());
    if (set && !metadata.xmp.empty())
        set = TIFFSetField(t, TIFFTAG_XMLPACKET, std::uint32_t(metadata.xmp.size()), metadata.xmp.data());
    if (set && metadata.orientation >= 1 && metadata.orientation <= 8)
        set = TIFFSetField(t, TIFFTAG_ORIENTATION, std::uint16_t(metadata.orientation));
    return set;
}

}  // namespace

Status encodeTiff(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    const std::uint32_t w = std::uint32_t(image.width()), h = std::uint32_t(image.height());
    const std::uint16_t compression = compressionOf(options.tiffCompression);
    const bool jpeg = compression == COMPRESSION_JPEG;

    // JPEG holds 8-bit colour only: every depth goes in as RGB.
    Layout layout = Layout::Rgb;
    int bits = 8;
    std::vector<bool> white;
    if (!jpeg && image.palettised()) {
        bits = image.depth();
        white = bits == 1 ? blackAndWhite(image.palette()) : std::vector<bool>{};
        layout = white.empty() ? Layout::Palette : Layout::Bilevel;
    } else if (!jpeg && image.depth() == 32) {
        layout = Layout::Rgba;
    }
    const int samples = layout == Layout::Rgb ? 3 : layout == Layout::Rgba ? 4 : 1;
    const std::uint64_t lineBytes = (std::uint64_t(w) * std::uint64_t(bits * samples) + 7) / 8;

    StreamFile stream{out, std::int64_t(ftello(out))};
    if (stream.start < 0)
        return Error::io("could not write the TIFF file");
    TiffMessages messages;
    TiffHandle tif = openTiff("w", &stream, streamRead, streamWrite, streamSeek, streamClose, streamSize,
                              messages, 0);
    if (!tif)
        return Error::io(messages.text("could not write the TIFF file"));
    TIFF* t = tif.get();

    // Strips of about 64 KB; JPEG strips hold whole 8-row blocks.
    std::uint32_t rowsPerStrip =
        std::uint32_t(std::max<std::uint64_t>(1, 65536 / std::max<std::uint64_t>(1, lineBytes)));
    if (jpeg && rowsPerStrip < h)
        rowsPerStrip = (rowsPerStrip + 7) / 8 * 8;
    rowsPerStrip = std::min(rowsPerStrip, h);

    bool set = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, h) &&
               TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples) &&
               TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
               TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
               TIFFSetField(t, TIFFTAG_COMPRESSION, compression) &&
               TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (set && jpeg) {
        // YCbCr with the chroma kept at full resolution: sharp colour edges
        // (graphics, text) do not bleed. libjpeg converts from our RGB rows.
        const int quality = options.jpegQuality >= 1 && options.jpegQuality <= 100 ? options.jpegQuality : 75;
        set = TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR) &&
              TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1) && TIFFSetField(t, TIFFTAG_JPEGQUALITY, quality) &&
              TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else if (set) {
        switch (layout) {
        case Layout::Bilevel:
            set = TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            break;
        case Layout::Palette: {
            const std::size_t entries = std::size_t(1) << bits;
            std::vector<std::uint16_t> r(entries, 0), g(entries, 0), b(entries, 0);
            for (std::size_t i = 0; i < image.palette().size() && i < entries; ++i) {
                const std::uint32_t c = image.palette()[i];
                r[i] = std::uint16_t(redOf(c) * 257);
                g[i] = std::uint16_t(greenOf(c) * 257);
                b[i] = std::uint16_t(blueOf(c) * 257);
            }
            set = TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE) &&
                  TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
            break;
        }
        case Layout::Rgba: {
            const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
            set = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
            [[fallthrough]];
        }
        case Layout::Rgb:
            set = set && TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            if (set && (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE))
                set = TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            break;
        }
    }
    if (set && options.metadata)
        set = setMetadataTags(
            t, *options.metadata,
            profileToWrite(options, layout == Layout::Bilevel ? SampleModel::Grey : SampleModel::Rgb));
    if (!set)
        return Error::io(messages.text("could not set up the TIFF file"));

    std::vector<std::uint8_t> line(std::size_t(std::max<tmsize_t>(TIFFScanlineSize(t), tmsize_t(lineBytes))), 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        switch (layout) {
        case Layout::Bilevel:
        case Layout::Palette: {
            std::fill(line.begin(), line.end(), 0);
            const std::uint8_t* idx = image.indexRow(int(y));
            for (std::uint32_t x = 0; x < w; ++x) {
                const unsigned v = layout == Layout::Bilevel ? unsigned(white[idx[x]]) : idx[x];
                const std::size_t bit = std::size_t(x) * bits;
                line[bit / 8] |= std::uint8_t(v << (8 - bits - bit % 8));
            }
            break;
        }
        case Layout::Rgb:
            image.rgbRow(int(y), line.data());
            break;
        case Layout::Rgba:
            image.rgbaRow(int(y), line.data());
            break;
        }
        if (TIFFWriteScanline(t, line.data(), y, 0) < 0)
            return Error::io(messages.text("could not write the TIFF file"));
    }
    if (!TIFFWriteDirectory(t))
        return Error::io(messages.text("could not write the TIFF file"));
    tif.reset();
    if (std::fflush(out) != 0 || std::ferror(out))
        return Error::io("could not write the TIFF file");
    return Status::success();
}

}  // namespace vantelo::codecs
