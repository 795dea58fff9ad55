// A picture as a saved file holds it: what reduceAsStored shows for a kind and
// a depth is what writeImageFile's file reads back as.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "imagefiles/stored_picture.h"
#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

// Alpha from 40 to 250 across the picture: no pixel fully transparent, so no
// writer may drop the colour under it.
Bitmap halfTransparent()
{
    Bitmap b = test::makePositional(13, 7);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, (b.pixel(x, y) & 0xFFFFFFu) | std::uint32_t(40 + 15 * x + y) << 24);
    return b;
}

int channelDifference(const Bitmap& a, const Bitmap& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                most = std::max(most, std::abs(int((a.pixel(x, y) >> shift) & 0xFF) - int((b.pixel(x, y) >> shift) & 0xFF)));
    return most;
}

struct StoredCase {
    const char* extension;
    int depth;       // writeImageFile's bitDepth (0: keep 32 bits)
    bool alpha;      // the file keeps alpha
    int maxDiff;     // the encoder's own loss
};

class StoredPicture : public testing::TestWithParam<StoredCase> {};

TEST_P(StoredPicture, IsWhatTheFileReadsBack)
{
    const StoredCase c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file(std::string("p") + c.extension);
    const Bitmap picture = halfTransparent();
    ASSERT_TRUE(writeImageFile(path, picture, c.depth, {}));
    auto back = readImageFile(path);
    ASSERT_TRUE(back) << back.error().message;

    const FileKind kind = FileKindFromExtension(path);
    auto form = storedForm(kind, c.depth, {});
    ASSERT_TRUE(form) << form.error().message;
    EXPECT_EQ(form->alpha, c.alpha);
    Bitmap shown = picture.clone().take();
    ASSERT_TRUE(reduceAsStored(shown, *form));
    ASSERT_EQ(back->bitmap.width(), shown.width());
    ASSERT_EQ(back->bitmap.height(), shown.height());
    EXPECT_LE(channelDifference(back->bitmap, shown), c.maxDiff);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StoredPicture, testing::Values(
    StoredCase{".png", 0, true, 0}, StoredCase{".png", 24, false, 0}, StoredCase{".png", 16, false, 0},
    StoredCase{".png", 8, false, 0}, StoredCase{".tga", 0, true, 0}, StoredCase{".tga", 24, false, 0},
    StoredCase{".bmp", 0, true, 0}, StoredCase{".bmp", 24, false, 0}, StoredCase{".psd", 0, true, 0},
    StoredCase{".dds", 0, true, 0}, StoredCase{".tif", 0, true, 0}, StoredCase{".mng", 0, true, 0},
    StoredCase{".jpg", 0, false, 40}, StoredCase{".jpg", 24, false, 40}, StoredCase{".webp", 0, true, 40},
    StoredCase{".webp", 24, false, 40}, StoredCase{".pcx", 0, false, 0}),
    [](const testing::TestParamInfo<StoredCase>& info) {
        return std::string(info.param.extension + 1) + "_" + std::to_string(info.param.depth);
    });

TEST(StoredPicture, FailsForAKindThatCannotBeWritten)
{
    EXPECT_FALSE(storedForm(FileKind::Unknown, 24, {}));
    EXPECT_EQ(writtenBitDepth(FileKind::Gif, 8), 32);
    EXPECT_EQ(writtenBitDepth(FileKind::Png, 8), 8);
}

}  // namespace
}  // namespace vantelo
