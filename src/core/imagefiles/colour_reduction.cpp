// Palettes for saving at 1, 4 and 8 bits.
#include "imagefiles/colour_reduction.h"
#include "imagefiles/colour_reduction_internal.h"

#include <libimagequant.h>

#include <algorithm>
#include <memory>

namespace vantelo {
namespace {

// A small open-addressing set of RGB colours that gives each its palette index.
class ColourIndex {
public:
    // Relies on m_keys being declared before m_values: members are initialised in that order, so
    // both arrays get the same size.
    explicit ColourIndex(int capacity) : m_keys(tableSize(capacity), kEmpty), m_values(m_keys.size()) {}

    // The index of colour, adding it when there is room; -1 when full.
    int indexOf(std::uint32_t colour, std::vector<std::uint32_t>& palette, int maxColours)
    {
        // The table size is a power of two, so masking with size - 1 wraps a slot round the end,
        // here and in the probing below.
        std::size_t slot = hash(colour) & (m_keys.size() - 1);
        // Ends at the colour or at a free slot. There is always a free one, as the callers add no
        // more colours than the capacity the table was sized for.
        while (m_keys[slot] != kEmpty) {
            if (m_keys[slot] == colour)
                return m_values[slot];
            slot = (slot + 1) & (m_keys.size() - 1);
        }
        // Checked only after the search has missed, so a full palette still answers for the
        // colours it holds.
        if (int(palette.size()) >= maxColours)
            return -1;
        m_keys[slot] = colour;
        // Taken before the push, the palette's size is the index the new colour is about to get;
        // with 256 colours the last is 255, which still fits a byte.
        m_values[slot] = std::uint8_t(palette.size());
        palette.push_back(colour | 0xFF000000u);
        return m_values[slot];
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // never a key: keys have alpha 0
    static std::size_t tableSize(int capacity)
    {
        // At least four slots per colour keep the probe runs short: capacity 2 gives 16 slots, 16
        // gives 64, 256 gives 1024.
        std::size_t n = 16;
        while (n < std::size_t(capacity) * 4)
            n *= 2;
        return n;
    }
    // The low 8 bits of the product depend on blue alone, so they are shifted out before the
    // caller masks. Colour 1 gives 0x9E3779, slot 9 of 16.
    static std::size_t hash(std::uint32_t c) { return (c * 2654435761u) >> 8; }

    std::vector<std::uint32_t> m_keys;
    std::vector<std::uint8_t> m_values;
};

}  // namespace

std::optional<std::vector<std::uint32_t>> distinctColours(const Bitmap& bitmap, int maxColours)
{
    std::vector<std::uint32_t> palette;
    ColourIndex index(maxColours);
    // No masked pixel can equal this, so the first pixel is always looked up; after that, runs of
    // one colour skip the table.
    std::uint32_t last = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < bitmap.pixelCount(); ++i) {
        const std::uint32_t c = bitmap.data()[i] & 0xFFFFFF;
        if (c == last)
            continue;
        if (index.indexOf(c, palette, maxColours) < 0)
            return std::nullopt;
        last = c;
    }
    return palette;
}

// The palette's entries must be distinct: a repeated one adds nothing to seen, and every later
// index would then be one too low.
IndexedPicture indexExactly(const Bitmap& bitmap, std::vector<std::uint32_t> palette)
{
    IndexedPicture out;
    out.indices.resize(bitmap.pixelCount());
    ColourIndex index(int(palette.size()));
    std::vector<std::uint32_t> seen;
    // Enter the palette in its own order so indices match it.
    for (std::uint32_t c : palette)
        index.indexOf(c & 0xFFFFFF, seen, 256);
    for (std::size_t i = 0; i < bitmap.pixelCount(); ++i) {
        // With seen's own size as the limit nothing can be added, so a colour outside the palette
        // gives -1 and falls to entry 0 below.
        const int k = index.indexOf(bitmap.data()[i] & 0xFFFFFF, seen, int(seen.size()));
        out.indices[i] = std::uint8_t(std::max(k, 0));
    }
    out.palette = std::move(palette);
    return out;
}

namespace {

struct QuantSource {
    const Bitmap* bitmap;
    bool hide;
    std::uint32_t hidden;
};

// Called back by libimagequant for each row it needs. It only reads the source, so asking for a
// row again gives the same pixels.
void quantRow(liq_color rowOut[], int row, int width, void* user)
{
    const auto& source = *static_cast<const QuantSource*>(user);
    const std::uint32_t* in = source.bitmap->row(row);
    for (int x = 0; x < width; ++x) {
        const std::uint32_t p = in[x];
        const bool hidden = source.hide && (p & 0xFFFFFF) == source.hidden;
        rowOut[x] = liq_color{std::uint8_t(redOf(p)), std::uint8_t(greenOf(p)), std::uint8_t(blueOf(p)),
                              std::uint8_t(hidden ? 0 : 255)};
    }
}

struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

}  // namespace

Result<QuantizeResult> runQuantizer(const Bitmap& picture, const QuantizeRequest& request)
{
    std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
    if (!attr)
        return Error::outOfMemory("colour quantizer unavailable");
    if (liq_set_max_colors(attr.get(), request.maxColours) != LIQ_OK)
        return Error::invalidArgument("colour quantizer refused the palette size");
    liq_set_speed(attr.get(), 8);
    // Declared before image and so destroyed after it: the image keeps this pointer and reads rows
    // through it during both quantizing and remapping.
    QuantSource source{&picture, request.hiddenColour.has_value(), request.hiddenColour.value_or(0) & 0xFFFFFF};
    std::unique_ptr<liq_image, LiqDeleter> image(
        liq_image_create_custom(attr.get(), quantRow, &source, picture.width(), picture.height(), 0));
    if (!image)
        return Error::invalidArgument("colour quantizer refused the picture");
    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || !raw)
        return Error{"colour quantization failed", ErrorKind::Failed};
    std::unique_ptr<liq_result, LiqDeleter> result(raw);

    QuantizeResult out;
    if (request.remap) {
        // Has to be set before the remapping, which is the step that applies it.
        liq_set_dithering_level(result.get(), request.dither ? 1.0f : 0.0f);
        out.indices.resize(picture.pixelCount());
        if (liq_write_remapped_image(result.get(), image.get(), out.indices.data(), out.indices.size()) != LIQ_OK)
            return Error{"colour remapping failed", ErrorKind::Failed};
    }
    // The palette belongs to result, so its entries are copied out before result is destroyed.
    const liq_palette* pal = liq_get_palette(result.get());
    if (!pal)
        return Error{"colour quantization failed", ErrorKind::Failed};
    for (unsigned i = 0; i < pal->count && i < 256; ++i)
        out.palette.push_back({pal->entries[i].r, pal->entries[i].g, pal->entries[i].b, pal->entries[i].a});
    return out;
}

Result<IndexedPicture> quantizeAdaptive(const Bitmap& bitmap, int maxColours, bool dither)
{
    // A request for 1 colour becomes 2, the fewest libimagequant accepts. No colour is hidden, so
    // every pixel counts towards the palette.
    auto quantized = runQuantizer(bitmap, {std::clamp(maxColours, 2, 256), std::nullopt, true, dither});
    if (!quantized)
        return quantized.error();
    IndexedPicture out;
    out.indices = std::move(quantized->indices);
    for (const QuantizedColour& c : quantized->palette)
        out.palette.push_back(argb(255, c.r, c.g, c.b));
    return out;
}

Result<IndexedPicture> reduceToPalette(const Bitmap& bitmap, int maxColours, bool dither)
{
    // The scan gives up at the first colour too many. When all fit, the mapping is exact and
    // dither plays no part.
    if (auto own = distinctColours(bitmap, maxColours))
        return indexExactly(bitmap, std::move(*own));
    return quantizeAdaptive(bitmap, maxColours, dither);
}

}  // namespace vantelo
