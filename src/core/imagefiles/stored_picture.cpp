// A picture as a saved file holds it.
#include "imagefiles/stored_picture.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <new>
#include <vector>

#include "imagefiles/save_image.h"

namespace vantelo {
namespace {

constexpr std::uint32_t kProbeAlpha = 0x40;

struct CloseFile {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// A probe picture written by the kind's encoder and read back by its
// decoder; nothing when either fails.
std::optional<Decoded> roundTrip(const FormatEntry& entry, const SaveImage& image, const EncodeOptions& options)
{
    const std::unique_ptr<std::FILE, CloseFile> file(entry.decode ? std::tmpfile() : nullptr);
    if (!file)
        return std::nullopt;
    EncodeOptions plain = options;  // the codec settings only: no metadata, no text chunks
    plain.metadata = nullptr;
    plain.leftOut = nullptr;
    plain.pngText.clear();
    try {
        if (!entry.encode(file.get(), image, plain) || std::fflush(file.get()) != 0)
            return std::nullopt;
        std::vector<std::uint8_t> bytes;
        std::rewind(file.get());
        std::uint8_t chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        Result<Decoded> back = entry.decode(bytes, DecodeContext{});
        if (back && back->bitmap.width() == 4 && back->bitmap.height() == 4)
            return std::move(*back);
    } catch (...) {
        // A codec that fails on the probe keeps nothing.
    }
    return std::nullopt;
}

// The depth a probe picture reaches the encoder at, whether a half-transparent
// probe written that way reads back with its alpha, and whether the pixels of
// a probe's transparent colour read back transparent. Big enough for the
// block formats (4 x 4).
StoredForm probeForm(const FormatEntry& entry, int bitDepth, const EncodeOptions& options)
{
    StoredForm form{writtenBitDepth(entry.kind, bitDepth), false};
    auto probe = Bitmap::filled(4, 4, argb(kProbeAlpha, 200, 120, 40));
    if (!probe)
        return form;
    probe->setPixel(3, 3, argb(255, 40, 120, 200));  // not all transparent: no writer takes it for a colour key
    auto image = SaveImage::prepare(*probe, form.bitDepth);
    if (!image)
        return form;
    // Alpha reaches an encoder only at 32 bits.
    if (image->depth() == 32) {
        const auto back = roundTrip(entry, *image, options);
        form.alpha = back && alphaOf(back->bitmap.pixel(0, 0)) < 0x80;
    }

    // A transparent colour, as the GIF and ICO readers mark it: its pixels clear.
    auto keyed = Bitmap::filled(4, 4, argb(255, 200, 120, 40));
    if (keyed) {
        keyed->setPixel(0, 0, argb(0, 10, 20, 30));
        keyed->transparent = true;
        keyed->transparentColour = 0x0A141E;
        if (auto keyedImage = SaveImage::prepare(*keyed, form.bitDepth)) {
            const auto back = roundTrip(entry, *keyedImage, options);
            form.colourKey = back && alphaOf(back->bitmap.pixel(0, 0)) == 0 && alphaOf(back->bitmap.pixel(3, 3)) == 255;
        }
    }
    form.bitDepth = image->depth();
    return form;
}

}  // namespace

int writtenBitDepth(FileKind kind, int bitDepth)
{
    return kind == FileKind::Gif && bitDepth == 8 ? 32 : bitDepth;
}

Result<StoredForm> storedForm(FileKind kind, int bitDepth, const EncodeOptions& options)
{
    const FormatEntry* entry = formatEntry(kind);
    if (!entry || !entry->encode)
        return Error{"this format cannot be written", ErrorKind::Unsupported};
    return probeForm(*entry, bitDepth, options);
}

Status reduceAsStored(Bitmap& picture, const StoredForm& form)
{
    if (picture.empty())
        return Error::noImageData();
    // A 32-bit file without alpha holds the colours as a 24-bit one does.
    const int depth = form.bitDepth == 32 && !form.alpha ? 24 : form.bitDepth;
    try {
        auto image = SaveImage::prepare(picture, depth);
        if (!image)
            return image.error();
        if (image->depth() == 32)
            return {};  // kept as it is
        std::vector<std::uint32_t> row(std::size_t(picture.width()));
        // Where the file keeps a transparent colour, its pixels stay clear.
        const bool keyed = form.colourKey && picture.transparent;
        const std::uint32_t key = picture.transparentColour & 0xFFFFFFu;
        for (int y = 0; y < picture.height(); ++y) {
            image->pixelRow(y, row.data());
            std::uint32_t* out = picture.row(y);
            for (std::size_t x = 0; x < row.size(); ++x)
                out[x] = keyed && (row[x] & 0xFFFFFFu) == key ? key : row[x];
        }
        return {};
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }
}

}  // namespace vantelo
