// Tests for the metadata the JPEG, PNG and TIFF decoders hand over: EXIF, XMP,
// ICC profiles (whole and split), orientation, and damaged blocks left out.
#include "exif_test_builders.h"
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/photo_metadata.h"
#include "codec_fixtures.h"
#include "test_images.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace vantelo {
namespace {

using namespace exiftest;

// Not a real profile, only a recognisable pattern: 3, 10, 17 and so on, repeating after 256 bytes.
// Cut at 600, the second part starts with 107 (600 * 7 + 3 modulo 256), so parts joined in the
// wrong order do not compare equal. The readers are thus tested for handing over the bytes, not
// for understanding them.
Bytes profileBytes(std::size_t size)
{
    Bytes icc(size);
    for (std::size_t i = 0; i < size; ++i)
        icc[i] = std::uint8_t(i * 7 + 3);
    return icc;
}

// Builds one APP2 segment: the identifier with its closing zero, the part's number counted from 1,
// the number of parts, then the data. That is 14 bytes ahead of the part. Neither number is
// checked, which lets the tests build a part 0 or counts that disagree.
Bytes iccSegment(int sequence, int count, const Bytes& part)
{
    Bytes payload = test::bytesOf("ICC_PROFILE");
    payload.push_back(0);
    payload.push_back(std::uint8_t(sequence));
    payload.push_back(std::uint8_t(count));
    payload.insert(payload.end(), part.begin(), part.end());
    return marker(0xE2, payload);
}

// XMP shares the marker 0xE1 with EXIF, so the zero-terminated identifier at the start of the
// payload is what tells the two apart.
Bytes xmpSegment(const std::string& packet)
{
    Bytes payload = test::bytesOf("http://ns.adobe.com/xap/1.0/");
    payload.push_back(0);
    payload.insert(payload.end(), packet.begin(), packet.end());
    return marker(0xE1, payload);
}

// A decodable 6 x 4 JPEG with the segments placed after SOI.
Bytes jpegWith(const std::vector<Bytes>& segments)
{
    Bytes file = makeJpeg(6, 4);
    Bytes inserted;
    for (const Bytes& s : segments)
        inserted.insert(inserted.end(), s.begin(), s.end());
    // SOI takes the first two bytes. The segments follow it in the order given, which matters for
    // the case with swapped profile parts.
    file.insert(file.begin() + 2, inserted.begin(), inserted.end());
    return file;
}

const std::string kPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";

TEST(PhotoMetadataReaders, JpegSegments)
{
    const Bytes icc = profileBytes(1000);
    const Bytes first(icc.begin(), icc.begin() + 600), second(icc.begin() + 600, icc.end());
    // 0x0112 is the orientation tag.
    const Bytes exif = buildTiff(false, {Ifd({shortEntry(0x0112, 6)})});
    struct Case {
        const char* name;
        std::vector<Bytes> segments;
        Bytes icc;
        int orientation;
        bool xmp;
    };
    // A profile is handed over only if each part from 1 to the count is there once and all parts
    // agree on the count. Otherwise the profile is empty, not partial, and the picture still
    // decodes. An orientation of 0 stands for a file that states none.
    const std::vector<Case> cases = {
        {"all, the profile in two parts out of order",
         {app1Exif(exif), xmpSegment(kPacket), iccSegment(2, 2, second), iccSegment(1, 2, first)}, icc, 6, true},
        {"nothing", {}, {}, 0, false},
        {"a profile part missing", {iccSegment(1, 2, first)}, {}, 0, false},
        {"a part given twice", {iccSegment(1, 2, first), iccSegment(1, 2, first), iccSegment(2, 2, second)}, {}, 0,
         false},
        {"counts that disagree", {iccSegment(1, 2, first), iccSegment(2, 3, second)}, {}, 0, false},
        {"sequence 0", {iccSegment(0, 1, icc)}, {}, 0, false},
        {"EXIF without orientation", {app1Exif(buildTiff(true, {Ifd({longEntry(0x0100, 6)})}))}, {}, 0, false},
    };
    for (const Case& c : cases) {
        const Bytes file = jpegWith(c.segments);
        auto decoded = codecs::decodeJpeg(file, {});
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message;
        const PhotoMetadata& m = decoded->metadata;
        EXPECT_EQ(m.icc, c.icc) << c.name;
        EXPECT_EQ(m.orientation, c.orientation) << c.name;
        EXPECT_EQ(m.xmp, c.xmp ? kPacket : std::string()) << c.name;
        // The EXIF bytes are compared only where an orientation is expected: the last case carries
        // a different EXIF block, and the other cases with 0 carry none.
        if (c.orientation) {
            EXPECT_EQ(m.exif, exif) << c.name;
        }
        // The picture itself is untouched by what the segments hold.
        EXPECT_EQ(decoded->bitmap.width(), 6) << c.name;
    }
}

TEST(PhotoMetadataReaders, JpegSegmentsCutShortAreNotReadPast)
{
    const Bytes exif = buildTiff(true, {Ifd({shortEntry(0x0112, 3)})});
    const Bytes file = jpegWith({app1Exif(exif), iccSegment(1, 1, profileBytes(300))});
    // The sum is SOI (2), marker and length (4), the EXIF identifier (6), the EXIF data and 320
    // more. The ICC segment takes 4 + 14 + 300 = 318 bytes, so the cuts run from an empty file to
    // one byte past that segment and hit every position inside both.
    for (std::size_t size = 0; size < 2 + 4 + 6 + exif.size() + 320; ++size) {
        const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(size));
        const PhotoMetadata m = codecs::readJpegMetadata(cut);
        // A cut block may be missing, but if it is reported it must be whole.
        if (!m.exif.empty())
            EXPECT_EQ(m.exif, exif) << size;
    }
    // The uncut file has to yield its orientation, or a reader that never finds anything would
    // pass the loop above.
    EXPECT_EQ(codecs::readJpegMetadata(file).orientation, 3);
}

// Lays out a PNG chunk: a length with the high byte first, which counts the data alone, then type,
// data and checksum. The type must be four characters.
Bytes chunk(const std::string& type, const Bytes& data)
{
    Bytes out = {std::uint8_t(data.size() >> 24), std::uint8_t(data.size() >> 16), std::uint8_t(data.size() >> 8),
                 std::uint8_t(data.size())};
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, hence the start at byte 4. The inner
    // call returns the initial value zlib asks for.
    const uLong crc = crc32(crc32(0, nullptr, 0), out.data() + 4, uInt(out.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(crc >> shift));
    return out;
}

// The buffer starts at the worst-case size. compress() then puts the real size in its place, and
// the resize drops the unused tail, which would otherwise end up in the chunk.
Bytes deflated(const Bytes& data)
{
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    compress(out.data(), &size, data.data(), uLong(data.size()));
    out.resize(size);
    return out;
}

// The data is a profile name, its closing zero, the compression method 0 and the zlib stream. The
// stream comes in already compressed, so a test can pass a damaged one and still get a chunk with
// a correct checksum.
Bytes iccp(const Bytes& zlibData)
{
    Bytes data = test::bytesOf("Adobe RGB");
    data.push_back(0);
    data.push_back(0);
    data.insert(data.end(), zlibData.begin(), zlibData.end());
    return chunk("iCCP", data);
}

Bytes xmpText(const std::string& packet, bool compress)
{
    Bytes data = test::bytesOf("XML:com.adobe.xmp");
    const Bytes body = compress ? deflated(Bytes(packet.begin(), packet.end())) : Bytes(packet.begin(), packet.end());
    // The five bytes are the end of the keyword, the compression flag, the method, an empty
    // language tag and an empty translated keyword. The flag has to agree with how the body was
    // built above.
    data.insert(data.end(), {0, std::uint8_t(compress ? 1 : 0), 0, 0, 0});
    data.insert(data.end(), body.begin(), body.end());
    return chunk("iTXt", data);
}

// A 5 x 3 PNG with the chunks placed before IDAT (before: true) or after it.
Bytes pngWith(const std::vector<Bytes>& chunks, bool before = true)
{
    Bytes file = test::encodeToBytes(codecs::encodePng, test::makeGradient(5, 3), 24);
    // 8 bytes of signature, then IHDR with length (4), type (4), data (13) and checksum (4), which
    // gives 33.
    std::size_t at = 8 + 25;  // after IHDR
    // IEND has no data and so takes 12 bytes: length, type and checksum.
    if (!before)
        at = file.size() - 12;  // before IEND
    Bytes inserted;
    for (const Bytes& c : chunks)
        inserted.insert(inserted.end(), c.begin(), c.end());
    file.insert(file.begin() + std::ptrdiff_t(at), inserted.begin(), inserted.end());
    return file;
}

TEST(PhotoMetadataReaders, PngChunks)
{
    const Bytes icc = profileBytes(3000);
    const Bytes exif = buildTiff(true, {Ifd({shortEntry(0x0112, 8)})});
    Bytes badZlib = deflated(icc);
    // One byte is altered in the middle, and the last three are dropped. The cut removes most of
    // the four-byte checksum that ends a zlib stream, so the stream stays incomplete even if the
    // altered byte still decodes.
    badZlib[badZlib.size() / 2] ^= 0x55;
    badZlib.resize(badZlib.size() - 3);
    struct Case {
        const char* name;
        Bytes file;
        Bytes icc;
        int orientation;
        bool xmp;
    };
    // The second case has no profile because PNG wants iCCP ahead of the image data, while eXIf
    // and iTXt may follow it. The third loses only its profile: decoding must still succeed.
    const std::vector<Case> cases = {
        {"all before IDAT", pngWith({iccp(deflated(icc)), chunk("eXIf", exif), xmpText(kPacket, false)}), icc, 8, true},
        {"EXIF and compressed XMP after IDAT", pngWith({chunk("eXIf", exif), xmpText(kPacket, true)}, false), {}, 8,
         true},
        {"a damaged profile", pngWith({iccp(badZlib)}), {}, 0, false},
        {"nothing", pngWith({}), {}, 0, false},
    };
    for (const Case& c : cases) {
        auto decoded = codecs::decodePng(c.file, {});
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message;
        const PhotoMetadata& m = decoded->metadata;
        EXPECT_EQ(m.icc, c.icc) << c.name;
        EXPECT_EQ(m.orientation, c.orientation) << c.name;
        EXPECT_EQ(m.xmp, c.xmp ? kPacket : std::string()) << c.name;
        EXPECT_EQ(decoded->bitmap.width(), 5) << c.name;
    }
}

// Applies an EXIF orientation to a bitmap the way a viewer does.
Bitmap oriented(const Bitmap& in, int orientation)
{
    // 5 to 8 include a quarter turn or a diagonal flip, so width and height change places.
    const bool swap = orientation >= 5;
    const int w = swap ? in.height() : in.width(), h = swap ? in.width() : in.height();
    Bitmap out = Bitmap::create(w, h).take();
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) {
            // These are the last column and row of the source, not its size, so that W - x mirrors
            // 0 onto the last column.
            const int W = in.width() - 1, H = in.height() - 1;
            int ox = x, oy = y;
            // With a 5 x 3 source and orientation 6 the output is 3 x 5: the top left pixel (0, 0)
            // goes to (2, 0), the top right, and (4, 2) goes to (0, 4). Values outside 2 to 8 copy
            // the picture as it is.
            switch (orientation) {
            case 2: ox = W - x; break;
            case 3: ox = W - x; oy = H - y; break;
            case 4: oy = H - y; break;
            case 5: ox = y; oy = x; break;
            case 6: ox = H - y; oy = x; break;
            case 7: ox = H - y; oy = W - x; break;
            case 8: ox = y; oy = W - x; break;
            default: break;
            }
            out.setPixel(ox, oy, in.pixel(x, y));
        }
    return out;
}

// The inverse: what a camera stores for an upright picture and an orientation.
Bitmap stored(const Bitmap& upright, int orientation)
{
    // Only the quarter turns 6 and 8 undo each other; the other values are their own inverse.
    // Entry 0 is there so that the orientation can serve as the index, which must stay within 0 to
    // 8.
    static const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
    return oriented(upright, inverse[orientation]);
}

// Writes an uncompressed TIFF that keeps the given pixels and merely states the orientation,
// without turning anything.
Bytes rgbTiff(const Bitmap& picture, int orientation)
{
    // Three bytes per pixel, row after row without padding, so a 5 x 3 picture takes 45 bytes and
    // fits a single strip.
    Bytes pixels;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint32_t p = picture.pixel(x, y);
            pixels.insert(pixels.end(), {std::uint8_t(redOf(p)), std::uint8_t(greenOf(p)), std::uint8_t(blueOf(p))});
        }
    // Three 16-bit values of 8 with the low byte first, which has to agree with the byte order
    // chosen by the true passed to buildTiff. Six bytes exceed the four that a TIFF entry can hold
    // itself, so they are passed as separate data.
    const Bytes bits = {8, 0, 8, 0, 8, 0};
    // Tags are listed in rising order, as TIFF requires. Rows per strip equals the height, which
    // makes one strip, and its byte count is that of all pixels. The strip offset entry, 273, is
    // given the pixels as its data instead of a number.
    return buildTiff(true, {Ifd({longEntry(256, std::uint32_t(picture.width())),
                                 longEntry(257, std::uint32_t(picture.height())), Entry{258, 3, 3, Entry::Kind::Data, 0, bits},
                                 shortEntry(259, 1), shortEntry(262, 2), Entry{273, 4, 1, Entry::Kind::Data, 0, pixels},
                                 shortEntry(274, std::uint16_t(orientation)), shortEntry(277, 3),
                                 longEntry(278, std::uint32_t(picture.height())),
                                 longEntry(279, std::uint32_t(pixels.size()))})});
}

TEST(PhotoMetadataReaders, TiffOrientationLeftAfterDecodingMakesThePictureUpright)
{
    // With unequal sides and pixels that depend on their position, a wrong turn shows up either in
    // the size or in the pixels.
    const Bitmap upright = test::makePositional(5, 3);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const Bytes file = rgbTiff(stored(upright, orientation), orientation);
        auto decoded = codecs::decodeTiff(file, {});
        ASSERT_TRUE(decoded) << orientation << ": " << decoded.error().message;
        // The decoder may turn the pixels itself or leave them as stored, provided it reports what
        // is still to be done. For a file marked 6, an upright picture with 1 passes, and so does
        // the stored one with 6. A 0 is ruled out because oriented() would treat it as nothing to
        // do.
        ASSERT_GE(decoded->metadata.orientation, 1) << orientation;
        const Bitmap shown = oriented(decoded->bitmap, decoded->metadata.orientation);
        EXPECT_EQ(test::firstDifference(upright, shown), "same") << "orientation " << orientation;
    }
}

}  // namespace
}  // namespace vantelo
