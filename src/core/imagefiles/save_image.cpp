// Reduction of a bitmap to the bit depth it is saved at.
#include "imagefiles/save_image.h"

#include "imagefiles/colour_reduction.h"

#include <algorithm>

namespace vantelo {
namespace {

// 1 bit: the picture's own two colours, else black and white by luminance.
IndexedPicture reduceToMonochrome(const Bitmap& bitmap)
{
    // A picture of at most two colours is indexed as it is, so red on blue stays red and blue;
    // only one with more colours goes on to the black and white split below.
    if (auto own = distinctColours(bitmap, 2))
        return indexExactly(bitmap, std::move(*own));
    IndexedPicture out;
    out.palette = {0xFF000000u, 0xFFFFFFFFu};
    out.indices.resize(bitmap.pixelCount());
    for (std::size_t i = 0; i < bitmap.pixelCount(); ++i) {
        const std::uint32_t p = bitmap.data()[i];
        // The weights add up to 1000, so luma stays within 0 to 255. Pure green gives 149 and
        // turns white, pure red gives 76 and turns black.
        const std::uint32_t luma = (redOf(p) * 299 + greenOf(p) * 587 + blueOf(p) * 114) / 1000;
        out.indices[i] = luma >= 128 ? 1 : 0;
    }
    return out;
}

// The rows read at 15 and 16 bits and the grey test share this rounding, so they agree on each
// pixel's colour. At 15 bits a channel of 200 becomes 25, which expands to 206.
std::uint32_t reduceDirect(std::uint32_t p, int depth)
{
    switch (depth) {
    case 15:
        return argb(255, expand5(redOf(p) >> 3), expand5(greenOf(p) >> 3), expand5(blueOf(p) >> 3));
    case 16:
        // Green keeps six bits here, so a grey of 200 comes out as 206, 203, 206 and no longer
        // counts as grey in isGrey().
        return argb(255, expand5(redOf(p) >> 3), expand6(greenOf(p) >> 2), expand5(blueOf(p) >> 3));
    case 24:
        return p | 0xFF000000u;
    default:
        return p;
    }
}

}  // namespace

Result<SaveImage> SaveImage::prepare(const Bitmap& bitmap, int depth)
{
    if (bitmap.empty())
        return Error::noImageData();
    SaveImage s;
    // The bitmap is borrowed, not copied: it must outlive the SaveImage, which asks it for the
    // size at every depth and for the pixels at the direct ones.
    s.m_bitmap = &bitmap;
    switch (depth) {
    case 1:
    case 4:
    case 8: {
        IndexedPicture picture;
        if (depth == 1) {
            picture = reduceToMonochrome(bitmap);
        } else {
            // At most 16 or 256 colours are asked for, so an index fits the one byte that
            // m_indices holds per pixel.
            auto reduced = reduceToPalette(bitmap, 1 << depth, true);
            if (!reduced)
                return reduced.error();
            picture = reduced.take();
        }
        s.m_palette = std::move(picture.palette);
        s.m_indices = std::move(picture.indices);
        s.m_depth = depth;
        break;
    }
    case 15:
    case 16:
    case 24:
        s.m_depth = depth;
        break;
    default:
        // Any unlisted depth, 0 or 2 say, is stored as 32, so palettised() is true only when a
        // palette was made. The scan stops at the first pixel that is not opaque; an opaque
        // picture is read to its end.
        s.m_depth = 32;
        for (std::size_t i = 0; i < bitmap.pixelCount() && !s.m_hasAlpha; ++i)
            s.m_hasAlpha = alphaOf(bitmap.data()[i]) != 255;
        break;
    }
    return s;
}

bool SaveImage::isGrey() const
{
    if (palettised()) {
        // An entry counts even if no pixel uses it.
        for (std::uint32_t c : m_palette)
            if (redOf(c) != greenOf(c) || greenOf(c) != blueOf(c))
                return false;
        return true;
    }
    for (int y = 0; y < height(); ++y) {
        const std::uint32_t* row = m_bitmap->row(y);
        for (int x = 0; x < width(); ++x) {
            // The reduced colour is judged, not the source: at 15 bits 200, 201, 202 all round to
            // 206 and pass as grey. Alpha plays no part.
            const std::uint32_t p = reduceDirect(row[x], m_depth);
            if (redOf(p) != greenOf(p) || greenOf(p) != blueOf(p))
                return false;
        }
    }
    return true;
}

void SaveImage::pixelRow(int y, std::uint32_t* out) const
{
    const int w = width();
    if (palettised()) {
        const std::uint8_t* idx = indexRow(y);
        for (int x = 0; x < w; ++x)
            out[x] = m_palette[idx[x]];
        return;
    }
    const std::uint32_t* row = m_bitmap->row(y);
    for (int x = 0; x < w; ++x)
        out[x] = reduceDirect(row[x], m_depth);
}

void SaveImage::rgbRow(int y, std::uint8_t* out) const
{
    const int w = width();
    if (palettised()) {
        const std::uint8_t* idx = indexRow(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = m_palette[idx[x]];
            out[3 * x] = std::uint8_t(redOf(p));
            out[3 * x + 1] = std::uint8_t(greenOf(p));
            out[3 * x + 2] = std::uint8_t(blueOf(p));
        }
        return;
    }
    const std::uint32_t* row = m_bitmap->row(y);
    // Only these two direct depths change the colour bits; 24 and 32 can copy the source bytes
    // below.
    if (m_depth == 15 || m_depth == 16) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = reduceDirect(row[x], m_depth);
            out[3 * x] = std::uint8_t(redOf(p));
            out[3 * x + 1] = std::uint8_t(greenOf(p));
            out[3 * x + 2] = std::uint8_t(blueOf(p));
        }
        return;
    }
    // The hot path of every 24-bit save: B,G,R,A bytes to R,G,B.
    const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(row);
    // The word 0xFF112233 lies in memory as 33 22 11 FF, so red is in[2]. This holds only on a
    // little-endian machine. Alpha is skipped, not blended in.
    for (int x = 0; x < w; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

void SaveImage::rgbaRow(int y, std::uint8_t* out) const
{
    const int w = width();
    if (m_depth != 32) {
        std::uint32_t tmp[256];
        for (int x0 = 0; x0 < w; x0 += 256) {
            // The last chunk may be short: a width of 600 goes as 256, 256 and 88 pixels, which
            // keeps the buffer on the stack at a fixed size.
            const int n = std::min(256, w - x0);
            // pixelRow works on whole rows; reduce this chunk by hand.
            for (int x = 0; x < n; ++x) {
                const int sx = x0 + x;
                tmp[x] = palettised() ? m_palette[indexRow(y)[sx]] : reduceDirect(m_bitmap->row(y)[sx], m_depth);
            }
            for (int x = 0; x < n; ++x) {
                std::uint8_t* o = out + 4 * (x0 + x);
                o[0] = std::uint8_t(redOf(tmp[x]));
                o[1] = std::uint8_t(greenOf(tmp[x]));
                o[2] = std::uint8_t(blueOf(tmp[x]));
                o[3] = 255;
            }
        }
        return;
    }
    const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(m_bitmap->row(y));
    // Red and blue swap places and alpha passes through unchanged.
    for (int x = 0; x < w; ++x, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
    }
}

}  // namespace vantelo
