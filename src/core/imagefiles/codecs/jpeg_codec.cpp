// JPEG reading and writing with libjpeg(-turbo). Pixels go straight between the
// library and the bitmap's BGRA rows; CMYK and greyscale sources are converted here.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/byte_order.h"
#include "imagefiles/codecs/profile_to_write.h"
#include "imagefiles/colour_profile.h"
#include "imagefiles/jpeg_segments.h"

namespace vantelo::codecs {
namespace {

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (a truncated scan, say) are not printed; the decoder goes on and the
// picture keeps what was decoded.
void emitMessage(j_common_ptr, int) {}

void installErrorHandler(jpeg_common_struct* cinfo, JpegError* err)
{
    cinfo->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = errorExit;
    err->pub.emit_message = emitMessage;
    err->message[0] = 0;
}

// The largest DCT reduction (1/1, 1/2, 1/4, 1/8) that still covers want.
unsigned scaleDenominator(unsigned w, unsigned h, const DecodeContext& context)
{
    if (context.wantWidth <= 0 || context.wantHeight <= 0)
        return 1;
    unsigned denom = 1;
    while (denom < 8 && (w / (denom * 2)) >= unsigned(context.wantWidth) &&
           (h / (denom * 2)) >= unsigned(context.wantHeight))
        denom *= 2;
    return denom;
}

// A progressive file may hold any number of scans; each costs a pass over the
// whole picture. Real files have a dozen; thousands are an attack.
constexpr int kMaxScans = 500;

void checkScans(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
        std::longjmp(err->jump, 1);
    }
}

// The file handed to libjpeg like jpeg_mem_src does, or a piece at a time when
// the caller takes back what has been read: libjpeg reads front to back, so
// when it asks for the next piece the ones before are done with.
struct PieceSource {
    jpeg_source_mgr pub;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next;
    const DecodeContext* context;
};

constexpr std::size_t kSourcePiece = std::size_t(1) << 20;

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<PieceSource*>(cinfo->src);
    if (src->next >= src->size) {
        // Past the end: a fake end-of-image marker, with a warning, as
        // libjpeg's own sources do, so a truncated file decodes what it has.
        static const JOCTET eoi[2] = {0xFF, JPEG_EOI};
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = eoi;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    std::size_t n = src->size - src->next;
    if (src->context->releaseBefore) {
        src->context->releaseBefore(src->next);
        n = std::min(kSourcePiece, n);
    }
    src->pub.next_input_byte = src->data + src->next;
    src->pub.bytes_in_buffer = n;
    src->next += n;
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    while (std::size_t(count) > src->bytes_in_buffer) {
        count -= long(src->bytes_in_buffer);
        fillInput(cinfo);  // never suspends: past the end it gives an EOI
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= std::size_t(count);
}

void pieceSource(j_decompress_ptr cinfo, PieceSource* src, const std::uint8_t* data, std::size_t size,
                 const DecodeContext* context)
{
    src->pub.init_source = initSource;
    src->pub.fill_input_buffer = fillInput;
    src->pub.skip_input_data = skipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = termSource;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
    src->data = data;
    src->size = size;
    src->next = 0;
    src->context = context;
    cinfo->src = &src->pub;
}

// Plain-data state shared with the setjmp functions.
struct DecodeState {
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_progress_mgr progress;
    PieceSource source;
    bool created = false;
    bool cmyk = false;
    bool adobeInverted = false;
    int bitDepth = 24;
};

// Reads the header and starts decompression. Returns false on a library error.
bool startDecode(DecodeState* s, const std::uint8_t* data, std::size_t size, const DecodeContext* context)
{
    if (setjmp(s->err.jump))
        return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->progress.progress_monitor = checkScans;
    s->cinfo.progress = &s->progress;
    // Progressive files keep every coefficient in memory: bound that by the
    // pixel limit (a few bytes a pixel) so a small file cannot ask for gigabytes.
    s->cinfo.mem->max_memory_to_use = long(std::min<std::uint64_t>(context->limits.maxPixels * 8 + (64 << 20), 0x7FFFFFFF));
    pieceSource(&s->cinfo, &s->source, data, size, context);
    jpeg_save_markers(&s->cinfo, JPEG_APP0 + 14, 0);
    jpeg_read_header(&s->cinfo, TRUE);
    switch (s->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        s->cinfo.out_color_space = JCS_EXT_BGRA;
        s->bitDepth = 8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        s->cinfo.out_color_space = JCS_CMYK;
        s->cmyk = true;
        s->adobeInverted = s->cinfo.saw_Adobe_marker;
        break;
    default:
        s->cinfo.out_color_space = JCS_EXT_BGRA;
        break;
    }
    s->cinfo.scale_num = 1;
    s->cinfo.scale_denom = scaleDenominator(s->cinfo.image_width, s->cinfo.image_height, *context);
    jpeg_calc_output_dimensions(&s->cinfo);
    return true;
}

// CMYK rows are read as they are (four bytes a pixel, like the bitmap's) and
// turned into colours afterwards, all at once (convertCmyk).
bool readRows(DecodeState* s, Bitmap* bitmap)
{
    if (setjmp(s->err.jump))
        return false;
    jpeg_start_decompress(&s->cinfo);
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        const int y = int(s->cinfo.output_scanline);
        JSAMPROW row = reinterpret_cast<JSAMPROW>(bitmap->row(y));
        if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1)
            break;
    }
    jpeg_finish_decompress(&s->cinfo);
    return true;
}

// The first rows of the bitmap hold CMYK bytes: they become BGRA, through
// the file's CMYK profile when the caller wants sRGB and the profile serves,
// else by the plain ink formula.
void convertCmyk(Bitmap& bitmap, unsigned rows, bool adobeInverted, const DecodeContext& context,
                 const PhotoMetadata& metadata)
{
    const std::size_t count = std::size_t(bitmap.width()) * rows;
    auto* bytes = reinterpret_cast<std::uint8_t*>(bitmap.data());
    if (context.convertToSrgb && !metadata.icc.empty() &&
        cmykToSrgb(bytes, bitmap.data(), count, adobeInverted, metadata.icc))
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = bytes + 4 * i;
        unsigned c = p[0], m = p[1], yy = p[2], k = p[3];
        if (!adobeInverted) {
            c = 255 - c;
            m = 255 - m;
            yy = 255 - yy;
            k = 255 - k;
        }
        // Adobe files store inverted CMYK: the values are already 255 - ink.
        bitmap.data()[i] = argb(255, (c * k + 127) / 255, (m * k + 127) / 255, (yy * k + 127) / 255);
    }
}

bool destroyDecode(DecodeState* s)
{
    if (s->created)
        jpeg_destroy_decompress(&s->cinfo);
    s->created = false;
    return true;
}

}  // namespace

Result<Decoded> decodeJpeg(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8)
        return Error::corrupt("not a JPEG file");
    // The metadata first: the decoder may give back the file's memory as it goes.
    PhotoMetadata metadata = readJpegMetadata(file);
    auto s = std::make_unique<DecodeState>();
    installErrorHandler(reinterpret_cast<jpeg_common_struct*>(&s->cinfo), &s->err);
    if (!startDecode(s.get(), file.data(), file.size(), &context)) {
        Error e = Error::corrupt(s->err.message);
        destroyDecode(s.get());
        return e;
    }
    const auto w = s->cinfo.output_width, h = s->cinfo.output_height;
    // The file's own size is checked as well as the reduced one DCT scaling gives.
    Status size = checkPictureSize(s->cinfo.image_width, s->cinfo.image_height, context.limits);
    if (size)
        size = checkPictureSize(w, h, context.limits);
    if (!size) {
        destroyDecode(s.get());
        return size.error();
    }
    auto bitmap = Bitmap::create(int(w), int(h), context.limits);
    if (!bitmap) {
        destroyDecode(s.get());
        return bitmap.error();
    }
    const bool ok = readRows(s.get(), &*bitmap);
    const unsigned decodedRows = s->cinfo.output_scanline;
    Error error = Error::corrupt(s->err.message);
    destroyDecode(s.get());
    if (!ok && decodedRows == 0)
        return error;
    if (s->cmyk)
        convertCmyk(*bitmap, decodedRows, s->adobeInverted, context, metadata);
    // Rows a damaged file never delivered stay grey rather than uninitialised.
    for (unsigned y = decodedRows; y < h; ++y)
        std::fill_n(bitmap->row(int(y)), w, 0xFF808080u);
    Decoded decoded{bitmap.take(), s->bitDepth};
    decoded.metadata = std::move(metadata);
    if (s->cinfo.scale_denom > 1) {
        decoded.sourceWidth = int(s->cinfo.image_width);
        decoded.sourceHeight = int(s->cinfo.image_height);
    }
    return decoded;
}

namespace {

struct EncodeState {
    jpeg_compress_struct cinfo;
    JpegError err;
    bool created = false;
};

// The metadata segments a result carries, made before the encoder starts.
struct MetadataSegments {
    std::vector<std::uint8_t> exif;  ///< APP1 "Exif\0\0" + TIFF structure
    std::vector<std::uint8_t> xmp;   ///< APP1 with the XMP namespace + packet
    std::span<const std::uint8_t> icc;
};

constexpr std::size_t kMaxSegmentPayload = 65533;
constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
// A profile goes into at most 255 APP2 segments (its sequence numbers are one
// byte), each holding 65,519 bytes after the "ICC_PROFILE\0" tag and numbers.
constexpr std::size_t kMaxProfileBytes = 255 * (kMaxSegmentPayload - 14);

// What does not fit in one segment (an XMP packet that would need the
// extended form) is left out, and so is a profile that does not fit the
// samples or the 255 segments.
MetadataSegments metadataSegments(const EncodeOptions& options, bool grey)
{
    MetadataSegments segments;
    const PhotoMetadata* metadata = options.metadata;
    if (!metadata)
        return segments;
    if (!metadata->exif.empty() && metadata->exif.size() + 6 <= kMaxSegmentPayload) {
        segments.exif = {'E', 'x', 'i', 'f', 0, 0};
        segments.exif.insert(segments.exif.end(), metadata->exif.begin(), metadata->exif.end());
    }
    if (!metadata->xmp.empty() && metadata->xmp.size() + sizeof kXmpNamespace <= kMaxSegmentPayload) {
        segments.xmp.assign(kXmpNamespace, kXmpNamespace + sizeof kXmpNamespace);  // with its zero byte
        segments.xmp.insert(segments.xmp.end(), metadata->xmp.begin(), metadata->xmp.end());
    }
    segments.icc = profileToWrite(options, grey ? SampleModel::Grey : SampleModel::Rgb, kMaxProfileBytes);
    return segments;
}

void writeMetadataSegments(j_compress_ptr cinfo, const MetadataSegments* segments)
{
    if (!segments->exif.empty())
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, segments->exif.data(), unsigned(segments->exif.size()));
    if (!segments->xmp.empty())
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, segments->xmp.data(), unsigned(segments->xmp.size()));
    if (!segments->icc.empty())
        jpeg_write_icc_profile(cinfo, segments->icc.data(), unsigned(segments->icc.size()));
}

bool writeJpeg(EncodeState* s, std::FILE* out, const SaveImage* image, int quality, std::uint8_t* rowBuffer, bool grey,
               const MetadataSegments* segments)
{
    if (setjmp(s->err.jump))
        return false;
    jpeg_create_compress(&s->cinfo);
    s->created = true;
    jpeg_stdio_dest(&s->cinfo, out);
    s->cinfo.image_width = JDIMENSION(image->width());
    s->cinfo.image_height = JDIMENSION(image->height());
    const bool direct = !grey && (image->depth() == 24 || image->depth() == 32);
    if (grey) {
        s->cinfo.input_components = 1;
        s->cinfo.in_color_space = JCS_GRAYSCALE;
    } else if (direct) {
        s->cinfo.input_components = 4;
        s->cinfo.in_color_space = JCS_EXT_BGRX;
    } else {
        s->cinfo.input_components = 3;
        s->cinfo.in_color_space = JCS_RGB;
    }
    jpeg_set_defaults(&s->cinfo);
    jpeg_set_quality(&s->cinfo, quality, TRUE);
    s->cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&s->cinfo, TRUE);
    writeMetadataSegments(&s->cinfo, segments);
    const int w = image->width();
    while (s->cinfo.next_scanline < s->cinfo.image_height) {
        const int y = int(s->cinfo.next_scanline);
        JSAMPROW row;
        if (direct) {
            row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(image->bitmap().row(y)));
        } else {
            image->rgbRow(y, rowBuffer);
            if (grey)
                for (int x = 0; x < w; ++x)
                    rowBuffer[x] = rowBuffer[3 * x];
            row = rowBuffer;
        }
        jpeg_write_scanlines(&s->cinfo, &row, 1);
    }
    jpeg_finish_compress(&s->cinfo);
    return true;
}

}  // namespace

Status encodeJpeg(std::FILE* out, const SaveImage& image, const EncodeOptions& options)
{
    const int quality = (options.jpegQuality >= 1 && options.jpegQuality <= 100) ? options.jpegQuality : 80;
    const bool grey = image.palettised() && image.isGrey();
    std::vector<std::uint8_t> rowBuffer(std::size_t(image.width()) * 3);
    const MetadataSegments segments = metadataSegments(options, grey);
    auto s = std::make_unique<EncodeState>();
    installErrorHandler(reinterpret_cast<jpeg_common_struct*>(&s->cinfo), &s->err);
    const bool ok = writeJpeg(s.get(), out, &image, quality, rowBuffer.data(), grey, &segments);
    if (s->created)
        jpeg_destroy_compress(&s->cinfo);
    if (!ok)
        return Error::io(std::string("JPEG encoder: ") + s->err.message);
    return {};
}

}  // namespace vantelo::codecs

namespace vantelo {

std::optional<JpegFrameHeader> readJpegFrameHeader(std::span<const std::uint8_t> jpeg)
{
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return std::nullopt;
    JpegSegmentWalker walker(jpeg);
    for (;;) {
        // Bytes that belong to no segment are passed over, as libjpeg does.
        walker.skipToMarker();
        const auto segment = walker.next();
        if (!segment)
            return std::nullopt;
        const unsigned marker = segment->marker();
        if (marker == kJpegEoi || marker == kJpegSos)
            return std::nullopt;  // the picture data begins before any frame header
        if (!segment->head.hasLength())
            continue;
        const std::size_t length = segment->length();
        if (segment->head.lengthBytes < 2 || length < 2)
            return std::nullopt;
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                                 marker != 0xCC;
        if (frameHeader) {
            // precision(1) height(2) width(2) components(1)
            const auto p = segment->payload;
            if (length < 8 || p.size() < 6)
                return std::nullopt;
            JpegFrameHeader header;
            header.height = codecs::be16(&p[1]);
            header.width = codecs::be16(&p[3]);
            header.components = p[5];
            header.progressive = marker == 0xC2;
            return header;
        }
    }
}

}  // namespace vantelo
