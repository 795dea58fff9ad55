// The freedesktop thumbnail cache: names, current thumbnails, safe writes, and
// thumbnails made from embedded EXIF thumbnails or scaled decodes.
#include "thumbnails/freedesktop_thumbnails.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "../imagefiles/exif_test_builders.h"
#include "imagefiles/format_table.h"
#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

// Tests the error code and not the result of the call, because create_directories returns false
// when the folder is already there, which counts as success here.
bool makeFoldersForTest(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return !ec;
}

TEST(FreedesktopThumbnails, NamesFollowTheRules)
{
    const std::pair<const char*, const char*> digests[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // The example of the thumbnail rules themselves.
        {"file:///home/jens/photos/me.png", "c6ee772d9e49320e97ec29a7eb5b1697"},
    };
    for (const auto& [text, digest] : digests)
        EXPECT_EQ(md5Hex(text), digest) << text;
    // Each byte outside the allowed set becomes % and two uppercase hexadecimal digits, so the two
    // UTF-8 bytes of é give %C3%A9. The digest is taken over this text, so a single character
    // escaped differently would lead to another file name.
    EXPECT_EQ(fileUri("/home/a b/\xc3\xa9%#?.jpg"), "file:///home/a%20b/%C3%A9%25%23%3F.jpg");
    EXPECT_EQ(fileUri("/x/it's(1)+,;=:@~.png"), "file:///x/it's(1)+,;=:@~.png");
    // The path is turned into its URI, the URI into its MD5 digest, and the digest into the file
    // name. That is why the digest of the last table row appears again.
    EXPECT_EQ(thumbnailPathFor("/home/jens/photos/me.png", "/c/thumbnails"),
              "/c/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png");
}

TEST(FreedesktopThumbnails, WrittenThumbnailIsCurrentUntilTheFileChanges)
{
    test::TempDir dir;
    // Neither folder level exists yet, so writeThumbnail has to create the whole path.
    const std::string root = dir.file("cache/thumbnails");
    const std::string picture = dir.file("photo one.png");
    ASSERT_TRUE(writeImageFile(picture, test::makePositional(20, 10), 24, {}));
    EXPECT_FALSE(readCurrentThumbnail(picture, root));

    const Bitmap thumb = test::makeGradient(12, 6);
    ASSERT_TRUE(writeThumbnail(picture, thumb, root));
    const std::string stored = thumbnailPathFor(picture, root);
    struct stat info {};
    ASSERT_EQ(::stat(stored.c_str(), &info), 0);
    // The thumbnail and its folder are for the owner alone, since a small copy may show a picture
    // that others must not read.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root + "/normal").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(test::listFolder(root + "/normal").size(), 1u);  // no temporary file left

    const auto texts = pngTextChunks(test::readFile(stored));
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::pair<std::string, std::string>("Thumb::URI", fileUri(picture))),
              texts.end());
    auto back = readCurrentThumbnail(picture, root);
    ASSERT_TRUE(back);
    // PNG is lossless, so the picture must come back pixel for pixel.
    EXPECT_EQ(test::firstDifference(thumb, *back), "same");

    // A new modification time makes the thumbnail stale.
    struct utimbuf times {};
    // This time lies far before the thumbnail was written. The thumbnail is stale all the same,
    // because the stored time must equal that of the picture and being newer is not enough.
    times.actime = times.modtime = 1000000;
    ASSERT_EQ(::utime(picture.c_str(), &times), 0);
    EXPECT_FALSE(readCurrentThumbnail(picture, root));

    // The longer side is 129 and the limit of the normal size is 128. The writer refuses such a
    // bitmap and does not shrink it.
    EXPECT_FALSE(writeThumbnail(picture, test::makeGradient(129, 5), root));
    EXPECT_FALSE(writeThumbnail(dir.file("missing.png"), thumb, root));
}

TEST(FreedesktopThumbnails, LargeSizeHasItsOwnFolderAndLimit)
{
    test::TempDir dir;
    const std::string root = dir.file("thumbnails");
    const std::string picture = dir.file("photo.png");
    ASSERT_TRUE(writeImageFile(picture, test::makePositional(20, 10), 24, {}));
    // The longer side decides, and 128 still counts as normal: 94 x 129 already needs the large
    // size.
    EXPECT_EQ(thumbnailSizeFor(94, 94), ThumbnailSize::Normal);
    EXPECT_EQ(thumbnailSizeFor(128, 100), ThumbnailSize::Normal);
    EXPECT_EQ(thumbnailSizeFor(94, 129), ThumbnailSize::Large);
    EXPECT_EQ(thumbnailSizeFor(188, 188), ThumbnailSize::Large);

    const Bitmap large = test::makeGradient(256, 100);
    EXPECT_FALSE(writeThumbnail(picture, large, root));  // too big for normal
    ASSERT_TRUE(writeThumbnail(picture, large, root, ThumbnailSize::Large));
    // The file name is the same digest as for the normal size. The folder alone tells the sizes
    // apart.
    EXPECT_EQ(test::listFolder(root + "/large"), std::vector<std::string>{md5Hex(fileUri(picture)) + ".png"});
    // A large thumbnail does not stand in for a normal one, so each size is looked up and made
    // separately.
    EXPECT_FALSE(hasCurrentThumbnail(picture, root));
    EXPECT_TRUE(hasCurrentThumbnail(picture, root, ThumbnailSize::Large));
    auto back = readCurrentThumbnail(picture, root, ThumbnailSize::Large);
    ASSERT_TRUE(back);
    EXPECT_EQ(test::firstDifference(large, *back), "same");
    EXPECT_FALSE(writeThumbnail(picture, test::makeGradient(257, 10), root, ThumbnailSize::Large));
}

TEST(FreedesktopThumbnails, StoredOnlyFromSourcesReachingTheSize)
{
    // A source smaller than the size (an embedded EXIF thumbnail, a small
    // picture) would be shown small by every program reading the cache.
    struct Case {
        int w, h;
        ThumbnailSize size;
        int storedW, storedH;  // 0: not stored
    };
    // The longer side must reach 128 or 256. 160 x 120 is reduced by 128/160 to 128 x 96 for the
    // normal size but is too small for the large one. 128 x 20 and 90 x 256 reach their size
    // exactly and stay unchanged, while 127 x 127 misses by one pixel.
    const Case cases[] = {
        {160, 120, ThumbnailSize::Normal, 128, 96}, {100, 75, ThumbnailSize::Normal, 0, 0},
        {127, 127, ThumbnailSize::Normal, 0, 0},    {128, 20, ThumbnailSize::Normal, 128, 20},
        {160, 120, ThumbnailSize::Large, 0, 0},     {400, 300, ThumbnailSize::Large, 256, 192},
        {90, 256, ThumbnailSize::Large, 90, 256},
    };
    for (const Case& c : cases) {
        auto stored = storableThumbnailOf(test::makeGradient(c.w, c.h), c.size);
        ASSERT_EQ(bool(stored), c.storedW > 0) << c.w << "x" << c.h;
        if (stored) {
            EXPECT_EQ(stored->width(), c.storedW);
            EXPECT_EQ(stored->height(), c.storedH);
        }
    }
}

TEST(FreedesktopThumbnails, TextChunksOfBrokenFilesAreSafe)
{
    test::TempDir dir;
    EncodeOptions options;
    options.pngText = {{"Thumb::MTime", "12"}, {"Software", "x"}};
    std::vector<std::uint8_t> png =
        test::encodeToBytes(formatEntry(FileKind::Png)->encode, test::makePositional(3, 3), 24, options);
    EXPECT_EQ(pngTextChunks(png).size(), 2u);
    // The results are ignored, because a cut file may hold some whole text chunks or none. What
    // counts is that every length, zero included, is handled.
    for (std::size_t n = 0; n < png.size(); ++n)
        pngTextChunks(std::span(png.data(), n));  // every prefix: no read past the end
    png[8 + 3] = 0xFF;                           // the first chunk claims 4 GB
    EXPECT_TRUE(pngTextChunks(png).empty());
}

TEST(FreedesktopThumbnails, MadeFromTheEmbeddedThumbnailOrAScaledDecode)
{
    test::TempDir dir;
    using namespace exiftest;
    // The main picture of these files cannot be decoded: only the embedded
    // thumbnail can give a result.
    test::writeFile(dir.file("big_thumb.jpg"), jpegFile({app1Exif(cameraTiff(true, true, makeJpeg(160, 120)))}));
    test::writeFile(dir.file("small_thumb.jpg"), jpegFile({app1Exif(cameraTiff(true, true, makeJpeg(100, 75)))}));
    // The embedded 160 x 120 picture is large enough and is reduced to 128 x 96.
    auto fromExif = makeNormalThumbnail(dir.file("big_thumb.jpg"));
    ASSERT_TRUE(fromExif) << fromExif.error().message;
    EXPECT_EQ(fromExif->width(), 128);
    EXPECT_EQ(fromExif->height(), 96);
    // The embedded 100 x 75 picture does not reach 128, so the main picture is needed. As that
    // cannot be decoded, the result is an error and not a small thumbnail.
    EXPECT_FALSE(makeNormalThumbnail(dir.file("small_thumb.jpg")));

    ASSERT_TRUE(writeImageFile(dir.file("photo.jpg"), test::makeGradient(1000, 600), 24, test::withJpegQuality(90)));
    auto scaled = makeNormalThumbnail(dir.file("photo.jpg"));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width(), 128);
    // 600 * 128 / 1000 is 76.8, which is rounded to 77 and not cut to 76.
    EXPECT_EQ(scaled->height(), 77);
    ASSERT_TRUE(writeImageFile(dir.file("tiny.png"), test::makePositional(30, 20), 24, {}));
    auto tiny = makeNormalThumbnail(dir.file("tiny.png"));
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width(), 30);  // never enlarged
}

// Thumbnails this program wrote before its thumbnails were turned upright
// are made again once; other programs' thumbnails and our new ones are kept.
TEST(FreedesktopThumbnails, OurThumbnailsFromBeforeUprightAreOutOfDate)
{
    test::TempDir dir;
    const std::string root = dir.file("thumbnails");
    const std::string picture = dir.file("photo.jpg");
    ASSERT_TRUE(writeImageFile(picture, test::makePositional(20, 10), 24, test::withJpegQuality(90)));
    // The exact time goes into the hand-made thumbnails below. With a matching URI and time, the
    // extra text entries alone decide whether a thumbnail is current.
    const auto mtime = modificationSeconds(picture);
    ASSERT_TRUE(mtime);
    struct Case {
        const char* note;
        std::vector<std::pair<std::string, std::string>> extra;
        bool current;
    };
    // A thumbnail is rejected if it names this program but lacks the upright mark. Without a
    // program name, or with another one, the mark is not asked for.
    const Case cases[] = {
        {"ours, before upright thumbnails", {{"Software", "Vantelo"}}, false},
        {"ours, upright", {{"Software", "Vantelo"}, {"X-Vantelo::Upright", "1"}}, true},
        {"another program's", {{"Software", "GNOME::ThumbnailFactory"}}, true},
        {"no program named", {}, true},
    };
    // The thumbnails in the loop are written directly and not through writeThumbnail, so their
    // folder must exist first.
    ASSERT_TRUE(makeFoldersForTest(root + "/normal"));
    for (const Case& c : cases) {
        EncodeOptions options;
        options.pngText = {{"Thumb::URI", fileUri(picture)}, {"Thumb::MTime", std::to_string(*mtime)}};
        options.pngText.insert(options.pngText.end(), c.extra.begin(), c.extra.end());
        test::writeFile(thumbnailPathFor(picture, root),
                        test::encodeToBytes(formatEntry(FileKind::Png)->encode, test::makeGradient(12, 6), 32, options));
        EXPECT_EQ(bool(readCurrentThumbnail(picture, root)), c.current) << c.note;
        // Both functions must give the same answer. Otherwise a thumbnail could be reported as
        // present and then fail to load.
        EXPECT_EQ(hasCurrentThumbnail(picture, root), c.current) << c.note;
    }
    // What we write now is current.
    ASSERT_TRUE(writeThumbnail(picture, test::makeGradient(12, 6), root));
    // If the writer named this program but left out the upright mark, its own thumbnails would be
    // out of date at once and made again each time.
    EXPECT_TRUE(readCurrentThumbnail(picture, root));
}

TEST(FreedesktopThumbnails, MadeUpright)
{
    auto thumbnail = makeNormalThumbnail(std::string(VANTELO_FIXTURES) + "/photo/orient_6.jpg");
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 32);
    EXPECT_EQ(thumbnail->height(), 16);
    // The size alone does not prove the right turn, since a quarter turn the other way gives the
    // same sides; the corner colour does. The pixel lies a little inside the corner, and the
    // limits leave room for JPEG losses.
    EXPECT_GT(redOf(thumbnail->pixel(4, 4)), 200u);  // red top-left
    EXPECT_LT(blueOf(thumbnail->pixel(4, 4)), 50u);
}

}  // namespace
}  // namespace vantelo
