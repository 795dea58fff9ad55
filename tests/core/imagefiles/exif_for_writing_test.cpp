// Tests for making an EXIF block ready to be carried into a result: the
// thumbnail dropped, the orientation set, a malformed block refused untouched.
#include "exif_test_builders.h"
#include "imagefiles/photo_metadata.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantelo {
namespace {

using namespace exiftest;

// IFD0 (orientation 6, a pointer to the EXIF IFD) -> IFD1 with a JPEG thumbnail.
Bytes cameraExif(bool little)
{
    // Links between IFDs are given as positions in this list: the pointer entry names IFD 2, and
    // the 1 after IFD0's entries makes IFD 1 its successor. buildTiff turns them into offsets.
    return buildTiff(little, {Ifd({textEntry(0x010F, "Testmaker"), shortEntry(0x0112, 6), ifdEntry(0x8769, 2)}, 1),
                              Ifd({shortEntry(0x0103, 6), thumbOffsetEntry(exifThumb()), thumbSizeEntry(exifThumb())}),
                              Ifd({textEntry(0x9003, "2024:05:06 07:08:09")})});
}

bool contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Runs in both byte orders, since the patched values lie at different bytes of their fields in
// each. An empty string from exifReadyToWrite means success; other text is the refusal.
TEST(ExifForWriting, DropsTheThumbnailAndSetsTheOrientation)
{
    for (const bool little : {true, false}) {
        const Bytes source = cameraExif(little);
        ASSERT_TRUE(contains(source, exifThumb()));
        Bytes exif = source;
        EXPECT_EQ(exifReadyToWrite(exif, 1), "") << little;
        EXPECT_EQ(exifOrientation(exif), 1);
        EXPECT_FALSE(contains(exif, exifThumb())) << "the thumbnail's bytes are gone";
        EXPECT_EQ(exif.size(), source.size()) << "nothing moves";
        // IFD0's link to IFD1 is cleared; everything before IFD1 but that
        // link and the orientation value is as it was.
        const std::size_t ifd1 = 8 + 2 + 3 * 12 + 4;
        // The sum above gives 50: header, entry count, three 12-byte entries and the link. An
        // offset of 50 has one nonzero byte, so clearing the link changes one byte, and
        // orientation 6 to 1 changes another.
        int changed = 0;
        for (std::size_t i = 0; i < ifd1; ++i)
            changed += exif[i] != source[i];
        EXPECT_EQ(changed, 2) << "the orientation's low byte and one byte of the link (" << ifd1 << ")";
        EXPECT_TRUE(contains(exif, Bytes{'2', '0', '2', '4', ':', '0', '5'})) << "the EXIF IFD stays";
        // Done once more, nothing changes.
        Bytes again = exif;
        EXPECT_EQ(exifReadyToWrite(again, 1), "");
        EXPECT_EQ(again, exif);
    }
}

TEST(ExifForWriting, OrientationZeroLeavesTheTagAndNoThumbnailIsFine)
{
    Bytes exif = cameraExif(true);
    // Zero asks for no change of orientation, so the 6 written by cameraExif must survive.
    EXPECT_EQ(exifReadyToWrite(exif, 0), "");
    EXPECT_EQ(exifOrientation(exif), 6);
    Bytes plain = buildTiff(false, {Ifd({shortEntry(0x0112, 3)})});
    const Bytes before = plain;
    EXPECT_EQ(exifReadyToWrite(plain, 0), "");
    EXPECT_EQ(plain, before);
    // A block without the tag cannot be tagged; it is carried as it is.
    Bytes untagged = buildTiff(true, {Ifd({textEntry(0x010F, "Testmaker")})});
    const Bytes untaggedBefore = untagged;
    // Asks for orientation 8 where there is no tag to hold it. This counts as success, not as a
    // refusal, and the bytes stay equal.
    EXPECT_EQ(exifReadyToWrite(untagged, 8), "");
    EXPECT_EQ(untagged, untaggedBefore);
}

TEST(ExifForWriting, MalformedBlocksAreRefusedUntouched)
{
    const Bytes thumb = exifThumb();
    // No further IFD follows here, so the thumbnail's bytes end the block and cutting ten bytes
    // off shortens the thumbnail alone.
    const Bytes thumbLast =
        buildTiff(true, {Ifd({shortEntry(0x0112, 6)}, 1), Ifd({thumbOffsetEntry(thumb), thumbSizeEntry(thumb)})});
    Bytes truncatedThumb(thumbLast.begin(), thumbLast.end() - 10);  // the thumbnail runs past the end
    struct Case {
        const char* what;
        Bytes exif;
    };
    // The last case claims 16 thumbnail bytes at offset 8, thus bytes 8 to 23. IFD0 has its count
    // at 8, its entry at 10 to 21 and its link from 22, so wiping that range would destroy the
    // directory.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"header only", Bytes{'I', 'I', 42, 0}},
        {"bad byte order", Bytes{'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"IFD0 past the end", buildTiff(true, {Ifd({shortEntry(0x0112, 6)})}, 0xFFFFFFF0u)},
        {"IFD0 inside the header", buildTiff(true, {Ifd({shortEntry(0x0112, 6)})}, 2)},
        {"IFD1 past the end", buildTiff(true, {Ifd({shortEntry(0x0112, 6)}, -1, 0xFFFFFF00u)})},
        {"IFD1 is IFD0", buildTiff(true, {Ifd({shortEntry(0x0112, 6)}, 0)})},
        {"thumbnail past the end", truncatedThumb},
        {"offset without length", buildTiff(true, {Ifd({shortEntry(0x0112, 6)}, 1), Ifd({thumbOffsetEntry(thumb)})})},
        {"length of a wrong type",
         buildTiff(true, {Ifd({shortEntry(0x0112, 6)}, 1),
                          Ifd({thumbOffsetEntry(thumb), {514, 2, 4, Entry::Kind::Inline, 0, {'a', 'b', 'c', 0}}})})},
        {"thumbnail over IFD0", buildTiff(true, {Ifd({shortEntry(0x0112, 6)}, 1),
                                                 Ifd({longEntry(513, 8), longEntry(514, 16)})})},
    };
    // Most blocks hold a valid orientation 6 and are asked for 1. An implementation that set the
    // tag before checking the thumbnail would fail the second comparison, so all checks must come
    // before the first write.
    for (const Case& c : cases) {
        Bytes exif = c.exif;
        EXPECT_NE(exifReadyToWrite(exif, 1), "") << c.what;
        EXPECT_EQ(exif, c.exif) << c.what << ": left unchanged";
    }
}

TEST(ExifForWriting, BlocksTooLargeForOneJpegSegmentAreRefused)
{
    // The text alone has kMaxCarriedExif characters, so header and entries push the block over the
    // limit. The structure is otherwise sound, which leaves size as the reason for refusal.
    Entry big = textEntry(0x010E, std::string(kMaxCarriedExif, 'x'));
    Bytes exif = buildTiff(true, {Ifd({shortEntry(0x0112, 6), big})});
    const Bytes before = exif;
    EXPECT_NE(exifReadyToWrite(exif, 1), "");
    EXPECT_EQ(exif, before);
}

}  // namespace
}  // namespace vantelo
