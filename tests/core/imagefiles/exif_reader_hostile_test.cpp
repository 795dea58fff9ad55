// The metadata parser on hostile input: loops, lying offsets and sizes, cuts
// and flipped bytes, and the file-reading path.
#include "exif_test_builders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vantelo {
namespace {

using namespace exiftest;

// ---- hostile input ----------------------------------------------------------

// Each must end cleanly; lines and thumbnail as noted.
struct HostileCase {
    // Used unchanged as the parameterized test's name suffix, so it must be unique and made of
    // letters, digits and underscores.
    const char* what;
    Bytes file;
    // The exact text lines in order; a line reported twice fails as much as a missing one.
    std::vector<std::string> lines;
    bool thumbnail;
};
class ExifHostile : public testing::TestWithParam<HostileCase> {};

// Each input is parsed with both thumbnail preferences, and the expectations are the same for
// both: the preference may change the order of the search, but not whether a thumbnail is found.
TEST_P(ExifHostile, EndsCleanly)
{
    for (bool psFirst : {false, true}) {
        const Parsed p = parse(GetParam().file, psFirst);
        EXPECT_EQ(p.lines, GetParam().lines);
        EXPECT_EQ(bool(p.thumb), GetParam().thumbnail) << (p.thumb ? "" : p.thumb.error().message);
    }
}

// Wraps the IFDs as the single EXIF segment of a JPEG. A value for ifd0 replaces the offset in the
// TIFF header, which lets a case lie about where the first directory is.
Bytes tiffApp1(bool little, const std::vector<Ifd>& ifds, std::optional<std::uint32_t> ifd0 = {})
{
    return jpegFile({app1Exif(buildTiff(little, ifds, ifd0))});
}

std::vector<HostileCase> hostileCases()
{
    const std::vector<std::string> make = {"Maker:M "};
    const Entry m = textEntry(271, "M");
    std::vector<HostileCase> cases;
    {
        // The second member is the list position of the next IFD, here its own. The maker line is
        // expected once, so the directory must not be read again.
        Ifd self{{m}, 0};
        cases.push_back({"ifd0_next_is_ifd0", tiffApp1(true, {self}), make, false});
    }
    {
        // A loop over two directories: 0 leads to 1 and 1 back to 0. Comparing an IFD with its
        // direct predecessor would not be enough to stop this.
        Ifd a{{m}, 1}, b{{textEntry(272, "N")}, 0};
        cases.push_back({"ifd1_next_is_ifd0", tiffApp1(false, {a, b}), {"Maker:M ", "Model:N "}, false});
    }
    {
        Ifd self{{m, ifdEntry(330, 0)}};
        cases.push_back({"subifd_points_to_itself", tiffApp1(true, {self}), make, false});
    }
    {
        // The sub-IFD points back to its parent before it lists its thumbnail. Refusing the loop
        // must skip that one pointer and go on with the remaining entries, or the thumbnail would
        // be lost.
        Ifd a{{m, ifdEntry(330, 1)}}, b{{ifdEntry(17, 0), thumbOffsetEntry(exifThumb()), thumbSizeEntry(exifThumb())}};
        cases.push_back({"subifd_points_back_to_ifd0", tiffApp1(true, {a, b}), make, true});
    }
    {
        // A chain of 40 sub-IFDs, each pointing to the next: the depth limit
        // cuts it, the outer IFDs still report.
        std::vector<Ifd> chain;
        for (int i = 0; i < 40; ++i)
            chain.push_back(Ifd{{ifdEntry(330, i + 1)}});
        // The maker text sits in the innermost IFD, number 40, and is missing from the expected
        // lines, which shows the chain was cut. The model text in IFD 0 shows that the cut doesn't
        // discard what the outer levels hold.
        chain.push_back(Ifd{{m}});
        chain[0].entries.push_back(textEntry(272, "N"));
        cases.push_back({"deep_subifd_chain", tiffApp1(true, chain), {"Model:N "}, false});
    }
    cases.push_back({"ifd0_offset_past_end", tiffApp1(true, {Ifd{{m}}}, 0x7FFFFFF0u), {}, false});
    // With the largest offset, adding even the two bytes of the entry count wraps to 1 in 32 bits,
    // so a check on the sum would pass.
    cases.push_back({"ifd0_offset_max", tiffApp1(false, {Ifd{{m}}}, 0xFFFFFFFFu), {}, false});
    cases.push_back({"ifd0_offset_zero", tiffApp1(true, {Ifd{{m}}}, 0u), {}, false});
    // A bad link to the next IFD ends the chain but doesn't take back the lines of the directory
    // already read.
    cases.push_back({"next_ifd_past_end", tiffApp1(true, {Ifd{{m}, -1, 0xFFFFFFF0u}}), make, false});
    {
        // Entry count 65535 with one real entry: the entries that fit are read.
        Bytes file = tiffApp1(true, {Ifd{{m}}});
        // The sum is 20, the low byte of the little-endian entry count; the next line sets the
        // high byte at 21.
        file[2 + 4 + 6 + 8] = 0xFF;  // SOI, APP1 header, "Exif\0\0", TIFF header -> count
        file[2 + 4 + 6 + 8 + 1] = 0xFF;
        cases.push_back({"entry_count_huge", file, make, false});
    }
    {
        // Three text entries whose data can't lie inside the block, with a good one second in the
        // list. Only the good one may report, so a bad entry is skipped without ending the
        // directory. For the last, 0xFFFFFFF0 + 0x20 wraps to 16, a position inside the block.
        Entry huge = {270, 2, 0xFFFFFFFFu, Entry::Kind::Long, 16, {}};
        Entry pastEnd = {272, 2, 20, Entry::Kind::Long, 0xFFFFFFF0u, {}};
        Entry wraps = {305, 2, 0x20, Entry::Kind::Long, 0xFFFFFFF0u, {}};
        cases.push_back({"text_count_or_offset_past_end", tiffApp1(true, {Ifd{{huge, m, pastEnd, wraps}}}), make, false});
    }
    {
        Ifd big{{{513, 4, 1, Entry::Kind::Long, 8, {}}, longEntry(514, 0x7FFFFFFF)}};
        cases.push_back({"thumbnail_size_past_end", tiffApp1(true, {big}), {}, false});
        // The same wrap for a thumbnail: start plus size gives 16 in 32 bits, although the start
        // is far past the end.
        Ifd wrap{{longEntry(513, 0xFFFFFFF0u), longEntry(514, 0x20)}};
        cases.push_back({"thumbnail_position_wraps", tiffApp1(false, {wrap}), {}, false});
        // The real picture, but a size that runs past the segment.
        Ifd over{{thumbOffsetEntry(exifThumb()), longEntry(514, std::uint32_t(exifThumb().size()) + 0x100)}};
        // The start is right and the size 256 bytes too long. The thumbnail is refused, not
        // shortened to what is there.
        cases.push_back({"thumbnail_size_runs_over", tiffApp1(true, {over}), {}, false});
        // A broken thumbnail in a later IFD leaves the earlier one in place.
        Ifd good{{thumbOffsetEntry(exifThumb()), thumbSizeEntry(exifThumb())}, 1};
        Ifd bad{{longEntry(513, 8), longEntry(514, 0x10000)}};
        cases.push_back({"later_thumbnail_past_end", tiffApp1(true, {good, bad}), {}, true});
    }
    {
        const Bytes thumb = resource(1036, thumbResourceData(photoshopThumb()));
        // Resources are found by stepping over each one's size, so a false size hides whatever
        // follows it. The next case swaps the order: a thumbnail that stands before the lie is
        // still found.
        cases.push_back({"ps_block_size_lies_before_thumb",
                         jpegFile({app13({resource(1005, {1, 2}, "", 0xFFFFFFF0u), thumb})}), {}, false});
        cases.push_back({"ps_block_size_lies_after_thumb",
                         jpegFile({app13({thumb, resource(1005, {1, 2}, "", 0x7FFFFFFFu)})}), {}, true});
        // Here the resource's own size is right and the JPEG size inside the thumbnail data lies,
        // so the inner size needs a check of its own.
        cases.push_back({"ps_jpeg_size_lies",
                         jpegFile({app13({resource(1036, thumbResourceData(photoshopThumb(), 0xFFFFFFFFu))})}), {},
                         false});
        cases.push_back({"ps_jpeg_size_runs_over",
                         jpegFile({app13({resource(1036, thumbResourceData(photoshopThumb(),
                                                                           std::uint32_t(photoshopThumb().size()) + 0x100))})}),
                         {}, false});
        // A resource 1036 with an empty name that declares 40 bytes of data but has three.
        Bytes shortThumb = {'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0, 0, 0, 0, 40, 1, 2, 3};
        cases.push_back({"ps_thumb_header_cut", jpegFile({app13({shortThumb})}), {}, false});
        // The name's length byte says 255 and a single character follows, so stepping over the
        // name would leave the segment.
        Bytes nameRunsOff = {'8', 'B', 'I', 'M', 0x04, 0x0C, 0xFF, 'a'};
        cases.push_back({"ps_name_runs_off", jpegFile({app13({nameRunsOff})}), {}, false});
        cases.push_back({"ps_no_zero_after_identifier", jpegFile({marker(0xED, {'P', 'h', 'o', 't', 'o', '8', 'B'})}),
                         {}, false});
        // A bad Photoshop thumbnail leaves the EXIF one to be chosen.
        cases.push_back({"ps_bad_exif_good",
                         jpegFile({app13({resource(1033, thumbResourceData(photoshopThumb(), 0x10000))}),
                                   app1Exif(cameraTiff(true, true))}),
                         {"Maker:ACME Optics ", "Model:Model 7 Pro ", "Date:2021:03:04 05:06:07 "}, true});
    }
    // A JPEG segment length counts its own two bytes, so 0 and 1 are both impossible; subtracting
    // 2 from them unchecked would wrap to a huge size.
    cases.push_back({"segment_length_zero", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xED, 0x00, 0x01}, {}, false});
    cases.push_back({"app1_header_only", jpegFile({marker(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'})}), {}, false});
    {
        // A bare TIFF, not a JPEG: IFD0 at offset 8 announces one entry, and the file ends before
        // the entry's 12 bytes.
        Bytes tiny = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
        cases.push_back({"tiff_cut_inside_ifd", tiny, {}, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Inputs, ExifHostile, testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.what); });

// Every cut of a valid file, and byte changes all over it, end cleanly.
TEST(ExifHostileBytes, CutsAndFlips)
{
    const Bytes good = jpegFile({marker(0xFE, {'c'}),
                                 app13({resource(1005, {1, 2, 3}, "n"), resource(1033, thumbResourceData(photoshopThumb()))}),
                                 app1Exif(cameraTiff(false, true))});
    // Starts with an empty input and, as the step is odd, n alternates between even and odd, so
    // both thumbnail preferences get their share of cuts.
    for (std::size_t n = 0; n <= good.size(); n += 3) {
        TEXIFParser parser;
        parser.CollectText = true;
        // Damage is not an error for ParseStream: it must report ok even for an empty input.
        // Whether a thumbnail comes out depends on the cut, so that result is dropped and only a
        // clean return counts.
        ASSERT_TRUE(parser.ParseStream(std::span(good).first(n)).ok());
        (void)parser.ExtractThumbnail(n % 2 == 0);
    }
    // A fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 400; ++round) {
        // Each round starts from the intact file, so damage doesn't pile up; at most four bytes
        // differ.
        Bytes bad = good;
        for (int k = 0; k < 4; ++k) {
            // Unsigned arithmetic wraps by definition, which the generator relies on. The position
            // leaves out the low eight bits, the least random ones in a generator of this kind.
            seed = seed * 1664525u + 1013904223u;
            bad[(seed >> 8) % bad.size()] = std::uint8_t(seed >> 24);
        }
        TEXIFParser parser;
        parser.CollectText = true;
        ASSERT_TRUE(parser.ParseStream(bad).ok());
        (void)parser.ExtractThumbnail(round % 2 == 0);
    }
}

// ---- files on disk ------------------------------------------------------------

class ExifFile : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's directories, which matters because TearDown deletes the whole tree.
        m_dir = std::filesystem::temp_directory_path() /
                ("vantelo_exif_test_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string write(const std::string& name, const Bytes& bytes)
    {
        const auto path = m_dir / name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    std::filesystem::path m_dir;
};

TEST_F(ExifFile, ReadsLikeTheMemoryPath)
{
    // Segments larger than the read buffer, and a picture part after SOS.
    Bytes padding(5000, 0x55);
    Bytes file = jpegFile({marker(0xFE, padding), app13({resource(1005, padding), resource(1033, thumbResourceData(photoshopThumb()))}),
                           app1Exif(cameraTiff(true, true))});
    // Picture data after the last marker; it must not show up in the segments compared below.
    file.insert(file.end(), 100000, 0xAB);
    const std::string path = write("camera.jpg", file);

    TEXIFParser fromFile;
    fromFile.FileName = path;
    fromFile.CollectText = true;
    // FileName must be set before OpenFile, and ScanSegments reads from the file that OpenFile
    // opened.
    ASSERT_TRUE(fromFile.OpenFile());
    ASSERT_TRUE(fromFile.ScanSegments().ok());
    const Result<Bitmap> thumb = fromFile.ExtractThumbnail(true);
    // The file holds two thumbnails. Preferring Photoshop's gives the 5 by 3 picture; the EXIF one
    // is 4 by 2.
    expectThumbnail(thumb, 5, 3, true);
    EXPECT_EQ(fromFile.Lines, kCameraLines);

    TEXIFParser fromMemory;
    ASSERT_TRUE(fromMemory.ParseStream(file).ok());
    // Stops the test when the counts differ, since the loop uses one index for both lists.
    ASSERT_EQ(fromFile.segments().size(), fromMemory.segments().size());
    for (std::size_t i = 0; i < fromFile.segments().size(); ++i) {
        EXPECT_EQ(fromFile.segments()[i].bytes, fromMemory.segments()[i].bytes) << i;
        EXPECT_EQ(fromFile.segments()[i].length, fromMemory.segments()[i].length) << i;
    }
}

TEST_F(ExifFile, TiffFileIsHeldWhole)
{
    Bytes tiff = cameraTiff(false, false);
    // Makes the file longer than the 65535 bytes a JPEG segment length can express, so the single
    // segment expected below can't be held to that limit.
    tiff.resize(tiff.size() + 70000, 0x11);  // pixel data after the metadata
    TEXIFParser parser;
    parser.FileName = write("camera.tif", tiff);
    ASSERT_TRUE(parser.OpenFile());
    // ExtractThumbnail scans by itself when nobody did.
    expectThumbnail(parser.ExtractThumbnail(false), 4, 2, true);
    EXPECT_TRUE(parser.tiffMode());
    ASSERT_EQ(parser.segments().size(), 1u);
    EXPECT_EQ(parser.segments()[0].bytes, tiff);
    EXPECT_EQ(parser.segments()[0].length, tiff.size());
}

TEST_F(ExifFile, MissingFileAndRescan)
{
    TEXIFParser parser;
    parser.FileName = (m_dir / "missing.jpg").string();
    EXPECT_FALSE(parser.OpenFile());
    // Scanning after a failed open is allowed: it reports ok and leaves no segments, and the
    // failure shows up in ExtractThumbnail.
    EXPECT_TRUE(parser.ScanSegments().ok());
    EXPECT_TRUE(parser.segments().empty());
    EXPECT_FALSE(parser.ExtractThumbnail(false));

    // A parser reused for another file replaces its input.
    parser.FileName = write("a.jpg", cameraJpeg(true, true));
    ASSERT_TRUE(parser.OpenFile());
    // The parser has already scanned once, with nothing found. Opening another file must make
    // ExtractThumbnail scan again, or it would work on the empty list.
    expectThumbnail(parser.ExtractThumbnail(false), 4, 2, false);
    EXPECT_EQ(parser.segments().size(), 3u);
}

// Writes the fuzz seeds: VANTELO_EXIF_SEEDS=<dir> exif_reader_test
//   --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
TEST(ExifSeeds, DISABLED_WriteFuzzSeeds)
{
    const char* dir = std::getenv("VANTELO_EXIF_SEEDS");
    // Must stop here: the lambda builds a path from this pointer, which is undefined for null. The
    // directory has to exist already, as ofstream creates files but no directories.
    ASSERT_NE(dir, nullptr);
    auto save = [&](const char* name, const Bytes& b) {
        std::ofstream(std::filesystem::path(dir) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
    save("camera_ii.jpg", cameraJpeg(true, true));
    save("camera_mm_swap.jpg", cameraJpeg(false, false));
    save("photoshop_1033_and_exif.jpg",
         jpegFile({app13({resource(1005, {1, 2, 3}, "ab"), resource(1033, thumbResourceData(photoshopThumb()))}),
                   app1Exif(cameraTiff(true, true))}));
    save("photoshop_1036.jpg", jpegFile({app13({resource(1036, thumbResourceData(photoshopThumb()), "t")})}));
    // IFD 1 is reached through the pointer entry and IFD 2 through the next link, so this seed
    // covers both ways of getting to a directory.
    Ifd ifd0{{textEntry(271, "M"), ifdEntry(330, 1), textEntry(270, "A twenty char string")}, 2};
    Ifd ifd1{{textEntry(36867, "2020:01:01 00:00:00")}};
    Ifd ifd2{{shortEntry(259, 6), thumbOffsetEntry(exifThumb()), thumbSizeEntry(exifThumb())}};
    save("subifd_mm.tif", buildTiff(false, {ifd0, ifd1, ifd2}));
    save("com_then_exif.jpg", jpegFile({marker(0xFE, {'h', 'i'}), app1Exif(cameraTiff(true, true))}));
}

}  // namespace
}  // namespace vantelo
