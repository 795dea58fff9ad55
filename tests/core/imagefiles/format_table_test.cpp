// The format tables, the lists built from them, and kind detection.
#include <gtest/gtest.h>

#include "imagefiles/format_table.h"

namespace vantelo {
namespace {

// The kind comes from the part after the last dot, whatever its case: "/x/y.tar.PnG" is Png. A dot
// in a directory name does not count, so "dir.png/file" is Unknown, while ".vda", with nothing
// before the dot, still gives Tga.
TEST(FormatTable, ExtensionKinds)
{
    struct Case {
        const char* name;
        FileKind kind;
    };
    const Case cases[] = {
        {"a.JPG", FileKind::Jpeg},     {"/x/y.tar.PnG", FileKind::Png}, {"b.rgba", FileKind::Sgi},
        {"c.pdd", FileKind::Psd},      {"d.fax", FileKind::Fax},        {"e.jpc", FileKind::Jpeg2000},
        {"noext", FileKind::Unknown},  {"a.txt", FileKind::Unknown},    {"dir.png/file", FileKind::Unknown},
        {"x.jpg.jpg", FileKind::Jpeg}, {".vda", FileKind::Tga},
        {"p.WEBP", FileKind::WebP},    {"q.avif", FileKind::Avif},      {"r.HEIC", FileKind::Heif},
        {"s.heif", FileKind::Heif},    {"t.jxl", FileKind::Jxl},        {"u.DNG", FileKind::Raw},
        {"v.nef", FileKind::Raw},      {"w.cr3", FileKind::Raw},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileKindFromExtension(c.name), c.kind) << c.name;
}

TEST(FormatTable, MagicSignatures)
{
    struct Case {
        // A std::string keeps the length along with the bytes. Many heads contain zero bytes, and
        // a plain C string would end "II*\0" after three characters.
        std::string head;
        FileKind kind;
    };
    using namespace std::string_literals;
    // Literals such as "\x1C" "ftyp" are split because f is a hex digit and would be read as part
    // of the escape. The first four bytes of an ftyp head are the box size: 0x1C is 28, which
    // covers 16 bytes up to the minor version and three brands of 4, while 0x14 is 20 and leaves
    // room for one brand.
    const Case cases[] = {
        {"\xFF\xD8\xFF\xE0....."s, FileKind::Jpeg},       {"GIF89a.."s, FileKind::Gif},
        {"II*\0\x08\0\0\0"s, FileKind::Tiff},             {"MM\0*\0\0\0\x08"s, FileKind::Tiff},
        {"\x89PNG\r\n\x1a\n"s, FileKind::Png},            {"BM......"s, FileKind::Bmp},
        {"\x8BJNG\r\n\x1a\n"s, FileKind::Jng},            {"\x8AMNG\r\n\x1a\n"s, FileKind::Mng},
        {"\xFF\x4F\xFF\x51...."s, FileKind::Jpeg2000},    {"\0\0\0\x0CjP  "s, FileKind::Jpeg2000},
        {"\0\0\0\0\0\0\0\0"s, FileKind::Unknown},         {"P6 1 1 255"s, FileKind::Unknown},
        {"RIFF\x10\0\0\0WEBPVP8 "s, FileKind::WebP},    {"RIFF\x10\0\0\0WAVEfmt "s, FileKind::Unknown},
        {"\0\0\0\x1C" "ftypavifX"s, FileKind::Avif},       {"\0\0\0\x18" "ftypheic\0\0\0\0mif1heic"s, FileKind::Heif},
        {"\0\0\0\x1C" "ftypmif1\0\0\0\0mif1avifmiaf"s, FileKind::Avif},
        {"\0\0\0\x14" "ftypmif1\0\0\0\0mif1avif"s, FileKind::Heif},  // "avif" lies past the box
        {"\0\0\0\x18" "ftypisom\0\0\0\0isomiso2"s, FileKind::Unknown},
        {"\0\0\0\x0CJXL \r\n\x87\n"s, FileKind::Jxl}, {"\xFF\x0A\xFA\x7F\x01\x90\x08\0"s, FileKind::Jxl},
        {"II*\0\x10\0\0\0CR\x02\0"s, FileKind::Tiff},  // CR2 and DNG begin as TIFF: the name decides
        {"\0\0\0\x18" "ftypcrx \0\0\0\x01"s, FileKind::Raw}, {"FUJIFILMCCD-RAW "s, FileKind::Raw},
        {"IIRO\x08\0\0\0"s, FileKind::Raw},           {"IIU\0\x08\0\0\0"s, FileKind::Raw},
    };
    for (const Case& c : cases) {
        auto kind = DetectFileKind({reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size()});
        // Unknown is a successful answer and not an error, so the result has to hold a value even
        // for heads that match nothing.
        ASSERT_TRUE(kind);
        EXPECT_EQ(*kind, c.kind) << c.head;
    }
    // Five bytes are an error although they start like a GIF. The shortest heads in the table
    // above have eight.
    const std::uint8_t shortHead[5] = {'G', 'I', 'F', '8', '9'};
    auto failed = DetectFileKind(shortHead);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Fail Open");
}

TEST(FormatTable, ListsBuiltFromTheTable)
{
    const std::string list = extensionList();
    // rfind with position 0 can only match at the start, so this is a "starts with" check.
    EXPECT_EQ(list.rfind(".bmp;.ico;.jpg;", 0), 0u);
    EXPECT_TRUE(list.ends_with(".jpc;.pdd;.webp;.avif;.heic;.heif;.jxl;.dng;.cr2;.cr3;.nef;.arw;.raf;"));
    // The list ends in a semicolon, so 49 semicolons stand for 49 entries.
    EXPECT_EQ(std::count(list.begin(), list.end(), ';'), 49);

    const std::string filter = openDialogFilter();
    EXPECT_EQ(filter.rfind("All Supported Files(*.bmp;*.ico;*.jpg;", 0), 0u);
    // The patterns appear twice, in the label inside the brackets and again after the bar. Neither
    // copy has a semicolon after its last pattern, unlike extensionList().
    EXPECT_NE(filter.find("*.jpc;*.pdd;*.webp;*.avif;*.heic;*.heif;*.jxl;*.dng;*.cr2;*.cr3;*.nef;*.arw;*.raf)|*.bmp;"),
              std::string::npos);
    EXPECT_TRUE(filter.ends_with("*.jxl;*.dng;*.cr2;*.cr3;*.nef;*.arw;*.raf|All Files(*.*)|*.*"));

    const std::string display = displayExtensionList();
    EXPECT_EQ(display.rfind("BMP, ICO, JPG, JPE, JPEG,", 0), 0u);
    // Ten entries go on a line, so 49 entries need four breaks and the last line holds nine, HEIC
    // to RAF.
    EXPECT_EQ(std::count(display.begin(), display.end(), '\n'), 4);
    // Line breaks before the 11th, 21st, 31st and 41st entries.
    EXPECT_NE(display.find("TIFF, \nPNG, "), std::string::npos);
    EXPECT_NE(display.find("BW, \nRGB, "), std::string::npos);
    EXPECT_NE(display.find("EPS, \nMNG, "), std::string::npos);
    EXPECT_NE(display.find("J2C, JPX, JPC, PDD, WEBP, AVIF, \nHEIC, HEIF, JXL"), std::string::npos);
    EXPECT_TRUE(display.ends_with("PDD, WEBP, AVIF, \nHEIC, HEIF, JXL, DNG, CR2, CR3, NEF, ARW, RAF"));
}

TEST(FormatTable, OutputFormatsInMenuOrder)
{
    const char* expected[] = {".jpg", ".png", ".gif", ".bmp", ".tga", ".mng", ".jng",
                              ".dds", ".j2k", ".tif", ".psd", ".webp", ".avif", ".jxl"};
    // The sizes must agree before the loop, which uses one index for both arrays.
    ASSERT_EQ(OutputFormats.size(), std::size(expected));
    for (std::size_t i = 0; i < OutputFormats.size(); ++i)
        EXPECT_EQ(OutputFormats[i].extension, expected[i]);
    // The lookup ignores case and takes names that differ from the extension: "tiff" finds .tif
    // and "jpegxl" finds .jxl.
    EXPECT_EQ(outputFormatByName("JPEG")->extension, ".jpg");
    EXPECT_EQ(outputFormatByName("tiff")->extension, ".tif");
    EXPECT_EQ(outputFormatByName("WebP")->kind, FileKind::WebP);
    EXPECT_EQ(outputFormatByName("jpegxl")->extension, ".jxl");
    // A name without an output format gives a null pointer, so a caller has to check before using
    // the result.
    EXPECT_EQ(outputFormatByName("heic"), nullptr);  // read only
}

}  // namespace
}  // namespace vantelo
