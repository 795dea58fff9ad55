// JPEG 2000: JP2 files and raw code streams read with OpenJPEG from memory;
// pictures always written as JP2 files, tile by tile.
#include "imagefiles/codecs/codecs.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vantelo::codecs {
namespace {

// ---------------------------------------------------------------------------
// OpenJPEG plumbing
// ---------------------------------------------------------------------------

// The first error OpenJPEG reports: usually the cause, the rest follow from it.
// A fixed buffer, so the handler cannot throw through the library.
struct Messages {
    char firstError[256] = {};
    std::string error(const char* fallback) const
    {
        return firstError[0] ? std::string(firstError) : std::string(fallback);
    }
};

void keepFirstError(const char* message, void* user)
{
    auto* messages = static_cast<Messages*>(user);
    if (messages->firstError[0] || !message)
        return;
    std::size_t n = std::min(std::strlen(message), sizeof messages->firstError - 1);
    while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == ' '))
        --n;
    std::memcpy(messages->firstError, message, n);
    messages->firstError[n] = '\0';
}

void ignoreMessage(const char*, void*) {}

void setHandlers(opj_codec_t* codec, Messages* messages)
{
    opj_set_error_handler(codec, keepFirstError, messages);
    opj_set_warning_handler(codec, ignoreMessage, nullptr);
    opj_set_info_handler(codec, ignoreMessage, nullptr);
}

// opj_codec_t and opj_stream_t are both void, so each handle gets its own deleter.
struct CodecDeleter {
    void operator()(opj_codec_t* p) const { opj_destroy_codec(p); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* p) const { opj_stream_destroy(p); }
};
struct ImageDeleter {
    void operator()(opj_image_t* p) const { opj_image_destroy(p); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// The file's bytes as an OpenJPEG input stream.
struct MemoryIn {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

OPJ_SIZE_T readIn(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* in = static_cast<MemoryIn*>(user);
    if (in->pos >= in->size)
        return OPJ_SIZE_T(-1);
    const std::size_t n = std::min<std::size_t>(count, in->size - in->pos);
    std::memcpy(buffer, in->data + in->pos, n);
    in->pos += n;
    return n;
}

OPJ_OFF_T skipIn(OPJ_OFF_T count, void* user)
{
    auto* in = static_cast<MemoryIn*>(user);
    if (count < 0) {
        const std::uint64_t back = std::uint64_t(-(count + 1)) + 1;
        if (back > in->pos)
            return -1;
        in->pos -= std::size_t(back);
        return count;
    }
    const std::uint64_t room = in->size - in->pos;
    if (room == 0)
        return -1;
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(count), room);
    in->pos += std::size_t(n);
    return OPJ_OFF_T(n);
}

OPJ_BOOL seekIn(OPJ_OFF_T pos, void* user)
{
    auto* in = static_cast<MemoryIn*>(user);
    if (pos < 0 || std::uint64_t(pos) > in->size)
        return OPJ_FALSE;
    in->pos = std::size_t(pos);
    return OPJ_TRUE;
}

// The encoder's output, kept in memory: the JP2 writer seeks back to fill in
// box lengths, which a pipe could not take.
struct MemoryOut {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;

    bool reach(std::uint64_t end)
    {
        try {
            if (end > bytes.size())
                bytes.resize(std::size_t(end));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
};

OPJ_SIZE_T writeOut(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* out = static_cast<MemoryOut*>(user);
    if (!out->reach(std::uint64_t(out->pos) + count))
        return OPJ_SIZE_T(-1);
    std::memcpy(out->bytes.data() + out->pos, buffer, count);
    out->pos += count;
    return count;
}

OPJ_OFF_T skipOut(OPJ_OFF_T count, void* user)
{
    auto* out = static_cast<MemoryOut*>(user);
    if (count < 0) {
        const std::uint64_t back = std::uint64_t(-(count + 1)) + 1;
        if (back > out->pos)
            return -1;
        out->pos -= std::size_t(back);
        return count;
    }
    if (!out->reach(std::uint64_t(out->pos) + std::uint64_t(count)))
        return -1;
    out->pos += std::size_t(count);
    return count;
}

OPJ_BOOL seekOut(OPJ_OFF_T pos, void* user)
{
    auto* out = static_cast<MemoryOut*>(user);
    if (pos < 0 || !out->reach(std::uint64_t(pos)))
        return OPJ_FALSE;
    out->pos = std::size_t(pos);
    return OPJ_TRUE;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

enum class Container { Jp2, CodeStream, Unknown };

Container containerOf(std::span<const std::uint8_t> file)
{
    static constexpr std::uint8_t kJp2[] = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' '};
    static constexpr std::uint8_t kCodeStream[] = {0xFF, 0x4F, 0xFF, 0x51};
    if (file.size() >= sizeof kJp2 && std::equal(std::begin(kJp2), std::end(kJp2), file.begin()))
        return Container::Jp2;
    if (file.size() >= sizeof kCodeStream && std::equal(std::begin(kCodeStream), std::end(kCodeStream), file.begin()))
        return Container::CodeStream;
    return Container::Unknown;
}

constexpr OPJ_UINT32 kMaxComponents = 4;
constexpr OPJ_UINT32 kMaxPrecision = 31;

Status checkImage(const opj_image_t& image, const Limits& limits, bool decoded)
{
    if (image.x1 <= image.x0 || image.y1 <= image.y0)
        return Error::corrupt("empty image area");
    const std::int64_t width = std::int64_t(image.x1) - image.x0, height = std::int64_t(image.y1) - image.y0;
    if (Status size = checkPictureSize(width, height, limits); !size)
        return size.error();
    if (image.numcomps == 0 || !image.comps)
        return Error::corrupt("no image components");
    if (image.numcomps > kMaxComponents)
        return Error::unsupported(std::to_string(image.numcomps) + " image components");
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
        const opj_image_comp_t& comp = image.comps[c];
        if (comp.prec < 1 || comp.prec > kMaxPrecision)
            return Error::unsupported(std::to_string(comp.prec) + "-bit samples");
        if (comp.dx < 1 || comp.dy < 1)
            return Error::corrupt("bad component sampling");
        if (decoded && (!comp.data || comp.w < 1 || comp.h < 1))
            return Error::corrupt("component without samples");
    }
    return Status::success();
}

// One component as the bitmap reads it: which sample lies under each column
// and row of the picture, and how its values reach 8 bits.
class Plane {
public:
    Plane(const opj_image_t& image, const opj_image_comp_t& comp) : m_comp(comp)
    {
        m_offset = comp.sgnd ? std::int64_t(1) << (comp.prec - 1) : 0;
        m_maximum = (std::int64_t(1) << comp.prec) - 1;
        // A sub-sampled component is stretched by repeating its samples.
        m_columns = indexTable(image.x0, image.x1, comp.dx, comp.x0, comp.w);
        m_rows = indexTable(image.y0, image.y1, comp.dy, comp.y0, comp.h);
    }

    const OPJ_INT32* row(int y) const { return m_comp.data + std::size_t(m_rows[std::size_t(y)]) * m_comp.w; }

    std::int32_t at(const OPJ_INT32* row, int x) const
    {
        std::int64_t v = std::int64_t(row[m_columns[std::size_t(x)]]) + m_offset;
        v = std::clamp<std::int64_t>(v, 0, m_maximum);
        return std::int32_t((v * 255 + m_maximum / 2) / m_maximum);
    }

private:
    // Sample i of the component covers grid positions [(first + i) * step, (first + i + 1) * step).
    static std::vector<std::uint32_t> indexTable(OPJ_UINT32 from, OPJ_UINT32 to, OPJ_UINT32 step, OPJ_UINT32 first,
                                                 OPJ_UINT32 count)
    {
        std::vector<std::uint32_t> table(std::size_t(to - from));
        for (std::size_t i = 0; i < table.size(); ++i) {
            const std::int64_t sample = std::int64_t((from + i) / step) - std::int64_t(first);
            table[i] = std::uint32_t(std::clamp<std::int64_t>(sample, 0, std::int64_t(count) - 1));
        }
        return table;
    }

    const opj_image_comp_t& m_comp;
    std::int64_t m_offset = 0;
    std::int64_t m_maximum = 255;
    std::vector<std::uint32_t> m_columns;
    std::vector<std::uint32_t> m_rows;
};

std::uint32_t channel(double v) { return std::uint32_t(std::clamp(std::lround(v), 0L, 255L)); }

// sYCC (ITU-R BT.601, full range) to RGB.
std::uint32_t fromYcc(int y, int cb, int cr)
{
    return argb(255, channel(y + 1.402 * (cr - 128)), channel(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
                channel(y + 1.772 * (cb - 128)));
}

std::uint32_t fromCmyk(int c, int m, int y, int k)
{
    return argb(255, std::uint32_t((255 - c) * (255 - k) / 255), std::uint32_t((255 - m) * (255 - k) / 255),
                std::uint32_t((255 - y) * (255 - k) / 255));
}

Result<Decoded> toBitmap(const opj_image_t& image, const Limits& limits)
{
    const int width = int(image.x1 - image.x0), height = int(image.y1 - image.y0);
    auto bitmap = Bitmap::create(width, height, limits);
    if (!bitmap)
        return bitmap.error();
    std::vector<Plane> planes;
    planes.reserve(image.numcomps);
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c)
        planes.emplace_back(image, image.comps[c]);

    const int n = int(planes.size());
    const bool ycc = image.color_space == OPJ_CLRSPC_SYCC && n >= 3;
    const bool cmyk = image.color_space == OPJ_CLRSPC_CMYK && n == 4;
    // Two components are grey and alpha, four colour and alpha (or CMYK).
    const bool alpha = (n == 2 || n == 4) && !cmyk;
    for (int y = 0; y < height; ++y) {
        const OPJ_INT32* rows[kMaxComponents] = {};
        for (int c = 0; c < n; ++c)
            rows[c] = planes[std::size_t(c)].row(y);
        std::uint32_t* out = bitmap->row(y);
        for (int x = 0; x < width; ++x) {
            int v[kMaxComponents] = {};
            for (int c = 0; c < n; ++c)
                v[c] = planes[std::size_t(c)].at(rows[c], x);
            std::uint32_t p;
            if (n <= 2)
                p = argb(255, std::uint32_t(v[0]), std::uint32_t(v[0]), std::uint32_t(v[0]));
            else if (ycc)
                p = fromYcc(v[0], v[1], v[2]);
            else if (cmyk)
                p = fromCmyk(v[0], v[1], v[2], v[3]);
            else
                p = argb(255, std::uint32_t(v[0]), std::uint32_t(v[1]), std::uint32_t(v[2]));
            if (alpha)
                p = (p & 0xFFFFFFu) | std::uint32_t(v[n - 1]) << 24;
            out[x] = p;
        }
    }
    const int depth = alpha ? 32 : n == 1 ? 8 : 24;
    return Decoded{bitmap.take(), depth};
}

Result<Decoded> decode(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    const Container container = containerOf(file);
    if (container == Container::Unknown)
        return Error::corrupt("not a JPEG 2000 file");

    Messages messages;
    CodecPtr codec(opj_create_decompress(container == Container::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return Error::outOfMemory("JPEG 2000 decoder unavailable");
    setHandlers(codec.get(), &messages);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return Error{messages.error("JPEG 2000 decoder set-up failed"), ErrorKind::Failed};

    MemoryIn in{file.data(), file.size(), 0};
    StreamPtr stream(opj_stream_create(std::min<std::size_t>(file.size(), OPJ_J2K_STREAM_CHUNK_SIZE), OPJ_TRUE));
    if (!stream)
        return Error::outOfMemory();
    opj_stream_set_user_data(stream.get(), &in, nullptr);
    opj_stream_set_user_data_length(stream.get(), file.size());
    opj_stream_set_read_function(stream.get(), readIn);
    opj_stream_set_skip_function(stream.get(), skipIn);
    opj_stream_set_seek_function(stream.get(), seekIn);

    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header)) {
        opj_image_destroy(header);
        return Error::corrupt(messages.error("unreadable header"));
    }
    ImagePtr image(header);
    // Sizes are checked before OpenJPEG allocates the components.
    if (Status s = checkImage(*image, context.limits, false); !s)
        return s.error();
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return Error::corrupt(messages.error("undecodable image data"));
    // A JP2 palette or channel definition may have changed the components.
    if (Status s = checkImage(*image, context.limits, true); !s)
        return s.error();
    return toBitmap(*image, context.limits);
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// Tiles bound the encoder's memory: it holds one tile's samples and code
// blocks at a time, not the whole picture.
constexpr int kMaxTileSize = 1024;

// The tile size along one side: at most kMaxTileSize, and the tiles of equal
// size, so no sliver of a tile is left at the right or bottom edge (the quality
// search does poorly on tiny tiles).
int tileSizeFor(int side)
{
    const int tiles = (side + kMaxTileSize - 1) / kMaxTileSize;
    return (side + tiles - 1) / tiles;
}

// Quality q (1..100) sets the PSNR the single quality layer aims at:
// 20 dB + 0.3 dB per step, so q = 1 gives 20.3 dB (heavy artefacts), the
// default 80 gives 44 dB (hard to tell from the source), 100 gives 50 dB.
float psnrForQuality(int quality) { return 20.0f + 0.3f * float(quality); }

int qualityToUse(int quality) { return quality >= 1 && quality <= 100 ? quality : 80; }

// Wavelet levels: at most the usual 6, and few enough that the lowest band
// keeps 16 samples across. With a 1 x 1 or 2 x 2 lowest band OpenJPEG's PSNR
// search misjudges flat pictures and drops most of their colour.
int resolutionsFor(int shortSide)
{
    int levels = 1;
    while (levels < 6 && (16 << levels) <= shortSide)
        ++levels;
    return levels;
}

// Below this many pixels on the short side the lossy path saves nothing worth
// having and its quality search is unreliable, so such pictures are kept exactly.
constexpr int kMinLossySide = 8;

Status encode(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    const int width = image.width(), height = image.height();
    const bool grey = image.depth() <= 8 && image.isGrey();
    const int components = grey ? 1 : image.hasAlpha() ? 4 : 3;
    const int tileWidth = tileSizeFor(width), tileHeight = tileSizeFor(height);

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tile_size_on = OPJ_TRUE;
    parameters.cp_tx0 = parameters.cp_ty0 = 0;
    parameters.cp_tdx = tileWidth;
    parameters.cp_tdy = tileHeight;
    parameters.numresolution = resolutionsFor(std::min(tileWidth, tileHeight));
    parameters.tcp_numlayers = 1;
    parameters.tcp_mct = components >= 3 ? 1 : 0;  // RGB to YCC before the wavelet
    if (options.j2kLossless || std::min(width, height) < kMinLossySide) {
        parameters.irreversible = 0;  // 5/3 wavelet
        parameters.tcp_rates[0] = 0;  // rate 0: keep every bit
        parameters.cp_disto_alloc = 1;
    } else {
        parameters.irreversible = 1;  // 9/7 wavelet
        parameters.tcp_distoratio[0] = psnrForQuality(qualityToUse(options.j2kQuality));
        parameters.cp_fixed_quality = 1;
    }

    opj_image_cmptparm_t componentParameters[kMaxComponents];
    std::memset(componentParameters, 0, sizeof componentParameters);
    for (int c = 0; c < components; ++c) {
        componentParameters[c].dx = componentParameters[c].dy = 1;
        componentParameters[c].w = OPJ_UINT32(width);
        componentParameters[c].h = OPJ_UINT32(height);
        componentParameters[c].prec = 8;
        componentParameters[c].sgnd = 0;
    }
    // A tile image: the samples come tile by tile through opj_write_tile.
    ImagePtr opjImage(opj_image_tile_create(OPJ_UINT32(components), componentParameters,
                                            grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!opjImage)
        return Error::outOfMemory();
    opjImage->x0 = opjImage->y0 = 0;
    opjImage->x1 = OPJ_UINT32(width);
    opjImage->y1 = OPJ_UINT32(height);
    if (components == 4)
        opjImage->comps[3].alpha = 1;

    Messages messages;
    CodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
    if (!codec)
        return Error::outOfMemory("JPEG 2000 encoder unavailable");
    setHandlers(codec.get(), &messages);
    if (!opj_setup_encoder(codec.get(), &parameters, opjImage.get()))
        return Error{messages.error("JPEG 2000 encoder set-up failed"), ErrorKind::Failed};

    MemoryOut sink;
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream)
        return Error::outOfMemory();
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), writeOut);
    opj_stream_set_skip_function(stream.get(), skipOut);
    opj_stream_set_seek_function(stream.get(), seekOut);
    if (!opj_start_compress(codec.get(), opjImage.get(), stream.get()))
        return Error::io(messages.error("cannot start the JPEG 2000 encoder"));

    // A band of whole rows, pixel-interleaved, then each tile of it planar.
    const std::size_t stride = std::size_t(width) * std::size_t(components);
    std::vector<std::uint8_t> band(std::size_t(tileHeight) * stride);
    std::vector<std::uint8_t> tile(std::size_t(tileWidth) * std::size_t(tileHeight) * std::size_t(components));
    std::vector<std::uint32_t> pixels(grey ? std::size_t(width) : 0);
    const int tilesAcross = (width + tileWidth - 1) / tileWidth;
    OPJ_UINT32 tileIndex = 0;
    for (int top = 0; top < height; top += tileHeight) {
        const int rows = std::min(tileHeight, height - top);
        for (int r = 0; r < rows; ++r) {
            std::uint8_t* row = band.data() + std::size_t(r) * stride;
            if (components == 1) {
                image.pixelRow(top + r, pixels.data());
                for (int x = 0; x < width; ++x)
                    row[x] = std::uint8_t(redOf(pixels[std::size_t(x)]));
            } else if (components == 3) {
                image.rgbRow(top + r, row);
            } else {
                image.rgbaRow(top + r, row);
            }
        }
        for (int t = 0; t < tilesAcross; ++t) {
            const int left = t * tileWidth;
            const int columns = std::min(tileWidth, width - left);
            const std::size_t planeSize = std::size_t(columns) * std::size_t(rows);
            for (int c = 0; c < components; ++c) {
                std::uint8_t* plane = tile.data() + std::size_t(c) * planeSize;
                for (int r = 0; r < rows; ++r) {
                    const std::uint8_t* in = band.data() + std::size_t(r) * stride + std::size_t(left) * std::size_t(components) + std::size_t(c);
                    std::uint8_t* o = plane + std::size_t(r) * std::size_t(columns);
                    for (int x = 0; x < columns; ++x, in += components)
                        o[x] = *in;
                }
            }
            if (!opj_write_tile(codec.get(), tileIndex++, tile.data(), OPJ_UINT32(planeSize * std::size_t(components)),
                                stream.get()))
                return Error::io(messages.error("JPEG 2000 encoding failed"));
        }
    }
    if (!opj_end_compress(codec.get(), stream.get()))
        return Error::io(messages.error("JPEG 2000 encoding failed"));
    stream.reset();

    if (std::fwrite(sink.bytes.data(), 1, sink.bytes.size(), out) != sink.bytes.size() || std::fflush(out) != 0)
        return Error::io("cannot write the JPEG 2000 file");
    return Status::success();
}

}  // namespace

Result<Decoded> decodeJpeg2000(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    try {
        return decode(file, context);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }
}

Status encodeJpeg2000(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    try {
        return encode(out, image, options);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }
}

}  // namespace vantelo::codecs
