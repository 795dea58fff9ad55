// Byte-level builders for the metadata parser's tests: JPEG segments, TIFF
// structures and Photoshop resources, and real JPEG thumbnails made with libjpeg.
#pragma once

#include "imagefiles/exif_reader.h"
#include "test_images.h"

#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vantelo::exiftest {

using Bytes = std::vector<std::uint8_t>;

// ---- building blocks -------------------------------------------------------

// The thumbnail picture: channels coded by position, red high and blue low, so
// both an exchange and a wrong pixel are visible.
inline std::uint8_t thumbRed(int x, int) { return std::uint8_t(220 - 20 * x); }
inline std::uint8_t thumbGreen(int, int y) { return std::uint8_t(100 + 40 * y); }
inline std::uint8_t thumbBlue(int x, int) { return std::uint8_t(30 + 10 * x); }

// A real JPEG, quality 100 without chroma subsampling so colours survive closely.
inline Bytes makeJpeg(int width, int height)
{
    test::LibjpegPicture picture{width, height, 3, {}, 100, true};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.samples.insert(picture.samples.end(), {thumbRed(x, y), thumbGreen(x, y), thumbBlue(x, y)});
    return test::libjpegFile(picture);
}

inline const Bytes& exifThumb()  // 4x2: the EXIF thumbnail
{
    static const Bytes jpeg = makeJpeg(4, 2);
    return jpeg;
}
inline const Bytes& photoshopThumb()  // 5x3: the Photoshop thumbnail, told apart by size
{
    static const Bytes jpeg = makeJpeg(5, 3);
    return jpeg;
}

// A TIFF structure in either byte order. IFDs are laid out one after the other
// behind the 8-byte header, then the out-of-line values.
//
//   header | IFD0 | IFD1 | ... | data of entries with Kind::Data
struct Entry {
    enum class Kind { Long, Short, Inline, Data, Ifd };
    std::uint16_t tag = 0;
    std::uint16_t type = 4;
    std::uint32_t count = 1;
    Kind kind = Kind::Long;
    std::uint32_t value = 0;  // Long/Short: the value; Ifd: the IFD's index
    Bytes data;               // Inline (up to 4 bytes) / Data
};

inline Entry longEntry(std::uint16_t tag, std::uint32_t value) { return {tag, 4, 1, Entry::Kind::Long, value, {}}; }
inline Entry shortEntry(std::uint16_t tag, std::uint16_t value) { return {tag, 3, 1, Entry::Kind::Short, value, {}}; }
inline Entry ifdEntry(std::uint16_t tag, int ifd) { return {tag, 4, 1, Entry::Kind::Ifd, std::uint32_t(ifd), {}}; }
// An ASCII entry: the text and its zero byte, inline when that fits in 4 bytes.
inline Entry textEntry(std::uint16_t tag, const std::string& text)
{
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    const auto kind = b.size() <= 4 ? Entry::Kind::Inline : Entry::Kind::Data;
    return {tag, 2, std::uint32_t(b.size()), kind, 0, b};
}
// The thumbnail position (513) pointing at data placed after the IFDs.
inline Entry thumbOffsetEntry(const Bytes& jpeg) { return {513, 4, 1, Entry::Kind::Data, 0, jpeg}; }
inline Entry thumbSizeEntry(const Bytes& jpeg) { return longEntry(514, std::uint32_t(jpeg.size())); }

struct Ifd {
    Ifd() = default;
    Ifd(std::vector<Entry> e, int n = -1, std::optional<std::uint32_t> raw = {})
        : entries(std::move(e)), next(n), rawNext(raw) {}
    std::vector<Entry> entries;
    int next = -1;                         // index of the next IFD, -1 for none
    std::optional<std::uint32_t> rawNext;  // overrides next with a raw offset
};

class TiffWriter {
public:
    explicit TiffWriter(bool little) : m_little(little) {}
    void u16(std::uint16_t v)
    {
        if (m_little) {
            bytes.push_back(std::uint8_t(v));
            bytes.push_back(std::uint8_t(v >> 8));
        } else {
            bytes.push_back(std::uint8_t(v >> 8));
            bytes.push_back(std::uint8_t(v));
        }
    }
    void u32(std::uint32_t v)
    {
        if (m_little) {
            u16(std::uint16_t(v));
            u16(std::uint16_t(v >> 16));
        } else {
            u16(std::uint16_t(v >> 16));
            u16(std::uint16_t(v));
        }
    }
    Bytes bytes;

private:
    bool m_little;
};

inline Bytes buildTiff(bool little, const std::vector<Ifd>& ifds, std::optional<std::uint32_t> ifd0Offset = {})
{
    std::vector<std::uint32_t> ifdAt;
    std::uint32_t pos = 8;
    for (const Ifd& ifd : ifds) {
        ifdAt.push_back(pos);
        pos += 2 + 12 * std::uint32_t(ifd.entries.size()) + 4;
    }
    TiffWriter w(little);
    w.bytes = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
    w.u16(42);
    w.u32(ifd0Offset ? *ifd0Offset : ifds.empty() ? 0 : ifdAt[0]);
    Bytes data;
    for (const Ifd& ifd : ifds) {
        w.u16(std::uint16_t(ifd.entries.size()));
        for (const Entry& e : ifd.entries) {
            w.u16(e.tag);
            w.u16(e.type);
            w.u32(e.count);
            switch (e.kind) {
            case Entry::Kind::Long: w.u32(e.value); break;
            case Entry::Kind::Short: w.u16(std::uint16_t(e.value)); w.u16(0); break;
            case Entry::Kind::Ifd: w.u32(ifdAt.at(e.value)); break;
            case Entry::Kind::Inline: {
                Bytes field = e.data;
                field.resize(4, 0);
                w.bytes.insert(w.bytes.end(), field.begin(), field.end());
                break;
            }
            case Entry::Kind::Data:
                w.u32(pos + std::uint32_t(data.size()));
                data.insert(data.end(), e.data.begin(), e.data.end());
                if (data.size() % 2)
                    data.push_back(0);
                break;
            }
        }
        w.u32(ifd.rawNext ? *ifd.rawNext : ifd.next < 0 ? 0 : ifdAt.at(std::size_t(ifd.next)));
    }
    w.bytes.insert(w.bytes.end(), data.begin(), data.end());
    return w.bytes;
}

inline Bytes marker(std::uint8_t m, const Bytes& payload)
{
    const std::size_t length = payload.size() + 2;
    Bytes seg = {0xFF, m, std::uint8_t(length >> 8), std::uint8_t(length)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    return seg;
}

inline Bytes app1Exif(const Bytes& tiff)
{
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return marker(0xE1, payload);
}

inline Bytes be32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// One 8BIM image resource: id, Pascal name padded to even, size, data padded to even.
inline Bytes resource(std::uint16_t id, const Bytes& data, const std::string& name = "",
               std::optional<std::uint32_t> lyingSize = {})
{
    Bytes r = {'8', 'B', 'I', 'M', std::uint8_t(id >> 8), std::uint8_t(id)};
    r.push_back(std::uint8_t(name.size()));
    r.insert(r.end(), name.begin(), name.end());
    if ((1 + name.size()) % 2)
        r.push_back(0);
    const Bytes size = be32(lyingSize ? *lyingSize : std::uint32_t(data.size()));
    r.insert(r.end(), size.begin(), size.end());
    r.insert(r.end(), data.begin(), data.end());
    if (data.size() % 2)
        r.push_back(0);
    return r;
}

// The data of resource 1036 / 1033: 28-byte header (JPEG size at 20), then the JPEG.
inline Bytes thumbResourceData(const Bytes& jpeg, std::optional<std::uint32_t> lyingJpegSize = {})
{
    Bytes d(28, 0);
    const Bytes size = be32(lyingJpegSize ? *lyingJpegSize : std::uint32_t(jpeg.size()));
    std::copy(size.begin(), size.end(), d.begin() + 20);
    d.insert(d.end(), jpeg.begin(), jpeg.end());
    return d;
}

inline Bytes app13(const std::vector<Bytes>& resources)
{
    const std::string id = "Photoshop 3.0";
    Bytes payload(id.begin(), id.end());
    payload.push_back(0);
    for (const Bytes& r : resources)
        payload.insert(payload.end(), r.begin(), r.end());
    return marker(0xED, payload);
}

// SOI, the given segments, then a stand-in for the picture: SOS and bytes the
// scan must never reach.
inline Bytes jpegFile(const std::vector<Bytes>& segments)
{
    Bytes file = {0xFF, 0xD8};
    for (const Bytes& s : segments)
        file.insert(file.end(), s.begin(), s.end());
    const Bytes tail = {0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 0xFF, 0xE1, 0x00, 0x02, 0xFF, 0xD9};
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

// IFD0 of a camera file plus IFD1 holding the thumbnail.
inline Bytes cameraTiff(bool little, bool compression6, const Bytes& jpeg = exifThumb())
{
    Ifd ifd0{{textEntry(271, "ACME Optics"), textEntry(272, "Model 7 Pro"), textEntry(306, "2021:03:04 05:06:07")}, 1};
    Ifd ifd1;
    if (compression6)
        ifd1.entries.push_back(shortEntry(259, 6));
    ifd1.entries.push_back(thumbOffsetEntry(jpeg));
    ifd1.entries.push_back(thumbSizeEntry(jpeg));
    return buildTiff(little, {ifd0, ifd1});
}

inline Bytes cameraJpeg(bool little, bool compression6) { return jpegFile({app1Exif(cameraTiff(little, compression6))}); }

const std::vector<std::string> kCameraLines = {"Maker:ACME Optics ", "Model:Model 7 Pro ",
                                               "Date:2021:03:04 05:06:07 "};

struct Parsed {
    Result<Bitmap> thumb = Error{"not run"};
    std::vector<std::string> lines;
};

inline Parsed parse(const Bytes& file, bool photoshopFirst = false, bool collectText = true)
{
    TEXIFParser parser;
    parser.CollectText = collectText;
    Parsed p;
    EXPECT_TRUE(parser.ParseStream(file).ok());
    p.thumb = parser.ExtractThumbnail(photoshopFirst);
    p.lines = parser.Lines;
    return p;
}

// Checks the bitmap is the coded thumbnail picture of width x height, with red
// and blue exchanged when swapped.
inline void expectThumbnail(const Result<Bitmap>& thumb, int width, int height, bool swapped)
{
    ASSERT_TRUE(thumb) << thumb.error().message;
    ASSERT_EQ(thumb->width(), width);
    ASSERT_EQ(thumb->height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = thumb->pixel(x, y);
            const int red = swapped ? thumbBlue(x, y) : thumbRed(x, y);
            const int blue = swapped ? thumbRed(x, y) : thumbBlue(x, y);
            EXPECT_NEAR(int(redOf(p)), red, 6) << "pixel " << x << "," << y;
            EXPECT_NEAR(int(greenOf(p)), thumbGreen(x, y), 6) << "pixel " << x << "," << y;
            EXPECT_NEAR(int(blueOf(p)), blue, 6) << "pixel " << x << "," << y;
            EXPECT_EQ(alphaOf(p), 255u) << "pixel " << x << "," << y;
        }
}

}  // namespace vantelo::exiftest
