// Tests for reading and setting the EXIF orientation tag.
#include "exif_test_builders.h"
#include "imagefiles/photo_metadata.h"

#include <gtest/gtest.h>

namespace vantelo {
namespace {

using namespace exiftest;

TEST(ExifOrientation, ReadsAndSetsTheTagInBothByteOrders)
{
    for (const bool little : {true, false}) {
        // The two directories disagree on purpose, 6 in the first and 3 in the second, so reading
        // the tag from the wrong one would give 3.
        Bytes tiff = buildTiff(little, {Ifd({longEntry(0x0100, 640), shortEntry(0x0112, 6)}, 1),
                                        Ifd({shortEntry(0x0112, 3)})});
        EXPECT_EQ(exifOrientation(tiff), 6) << little;
        const Bytes before = tiff;
        ASSERT_TRUE(setExifOrientation(tiff, 1));
        EXPECT_EQ(exifOrientation(tiff), 1);
        EXPECT_EQ(tiff.size(), before.size());
        // Going from 6 to 1 in a 16-bit value leaves its high byte at zero, so one byte differs in
        // either byte order. A larger count would mean that something else, such as the second
        // directory's 3, was rewritten too.
        int changed = 0;
        for (std::size_t i = 0; i < tiff.size(); ++i)
            changed += tiff[i] != before[i];
        EXPECT_EQ(changed, 1) << "only the value's low byte changes";
        // Orientations run from 1 to 8. A refused value must leave the 1 set above in place.
        EXPECT_FALSE(setExifOrientation(tiff, 9));
        EXPECT_EQ(exifOrientation(tiff), 1);
    }
}

TEST(ExifOrientation, AbsentOrMalformedGivesZeroAndIsNotSet)
{
    const Bytes good = buildTiff(true, {Ifd({shortEntry(0x0112, 8)})});
    Bytes truncated(good.begin(), good.end() - 8);  // the entry's value cut off
    const std::vector<Bytes> cases = {
        {},
        Bytes{'I', 'I', 42, 0},
        buildTiff(true, {Ifd({longEntry(0x0100, 640)})}),                // no tag
        buildTiff(true, {Ifd({shortEntry(0x0112, 0)})}),                 // out of range
        buildTiff(true, {Ifd({shortEntry(0x0112, 9)})}),
        buildTiff(true, {Ifd({longEntry(0x0112, 6)})}),                  // wrong type
        buildTiff(true, {Ifd({shortEntry(0x0112, 6)})}, 0xFFFFFFF0u),    // IFD past the end
        buildTiff(true, {}, 5),
        truncated,
        Bytes{'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(exifOrientation(cases[i]), 0) << i;
        Bytes copy = cases[i];
        // Cases 3 and 4 hold 0 and 9 in a well-formed entry, which reads as 0 yet can be
        // overwritten. The indices follow the order of the list, so a row added before them shifts
        // both.
        if (i == 3 || i == 4) {
            EXPECT_TRUE(setExifOrientation(copy, 1)) << "a bad value is replaced";
            continue;
        }
        EXPECT_FALSE(setExifOrientation(copy, 1)) << i;
        EXPECT_EQ(copy, cases[i]) << i;
    }
}

}  // namespace
}  // namespace vantelo
