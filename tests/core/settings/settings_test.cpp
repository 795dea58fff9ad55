// Tests of the settings store: start values, key defaults, clamps, the dialog
// save, LASTPATH at exit, the window placement and the INI location.
#include "settings/settings.h"
#include "settings/ini_file.h"
#include "settings/processor.h"
#include "settings/settings_file.h"
#include "settings/window_placement.h"
#include "convert/conversion_job.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <stdlib.h>

namespace vantelo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A temporary folder whose path is a filesystem path.
struct TempFolder : test::TempDir {
    // Hides the base accessor and returns a filesystem path, so that the tests can build file
    // names with the / operator.
    fs::path path() const { return test::TempDir::path(); }
};

// Replaces the whole content of the file. Binary mode keeps the CRLF line ends and NUL bytes that
// some tests write exactly as they were passed.
void writeFile(const fs::path& file, std::string_view text)
{
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // caller opens the file again.
    std::ofstream(file, std::ios::binary) << text;
}

// Returns the raw bytes, line ends included, so exact comparisons also cover CRLF. A file that
// cannot be opened gives an empty string.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A record whose every value differs from both the start values and the key
// defaults, so a test can tell "kept", "key default" and "read" apart.
Settings sentinelSettings()
{
    // The fields for the newer formats are not set below, so they stay as the Settings constructor
    // leaves them.
    Settings s;
    s.jpegQuality = 42;
    s.gifCode = 0x305;
    s.tiffCompression = 4;
    s.overwrite = false;
    s.backColour = 0x00123456;
    s.selectColour = 0x00654321;
    s.thumbWidth = 150;
    s.thumbHeight = 151;
    s.exif = false;
    s.exifPhoto = false;
    // A boolean cannot differ from both defaults where these disagree. Here the start value is
    // true and the key default false, so the sentinel takes true and a key default remains
    // visible. The same holds for exif, with the values swapped.
    s.useShellPreview = true;
    s.fileIcon = true;
    s.maxImage = 333;
    s.sampleMode = 5;
    s.sampleModeW = 4;
    s.j2kLossless = true;
    s.pngLevel = 9;
    s.j2kQuality = 55;
    s.lastPath = "/sentinel";
    s.folderDrag = true;
    s.folderReadOnly = false;
    s.exifOrient = false;
    s.autoOrient = true;
    s.maxPixels = 1234567;
    return s;
}

// The start values stay in force while there is no INI file. The key defaults apply when a file
// was read but lacks the key. The two sets disagree in five fields, so a loader that mixes them up
// changes what the user gets.
TEST(Settings, StartValuesAndKeyDefaultsDifferWhereTheyShould)
{
    const Settings start = startSettings();
    EXPECT_EQ(start.jpegQuality, 80);
    EXPECT_EQ(start.gifCode, 513);
    EXPECT_EQ(start.tiffCompression, 1);
    EXPECT_TRUE(start.overwrite);
    // The same 32 bits as 0xFF000010, read as a signed number. The selection colour below is
    // 0xFF00000D in the same way.
    EXPECT_EQ(start.backColour, -16777200);
    EXPECT_EQ(start.selectColour, -16777203);
    EXPECT_EQ(start.thumbWidth, 94);
    EXPECT_EQ(start.thumbHeight, 94);
    EXPECT_FALSE(start.exif);
    EXPECT_TRUE(start.exifPhoto);
    EXPECT_TRUE(start.useShellPreview);
    EXPECT_FALSE(start.fileIcon);
    EXPECT_EQ(start.maxImage, 200);
    EXPECT_EQ(start.sampleMode, 0);
    EXPECT_EQ(start.sampleModeW, 1);
    EXPECT_FALSE(start.j2kLossless);
    EXPECT_EQ(start.pngLevel, 0);
    EXPECT_EQ(start.j2kQuality, 0);
    EXPECT_EQ(start.lastPath, "");
    EXPECT_FALSE(start.folderDrag);
    EXPECT_TRUE(start.folderReadOnly);
    EXPECT_TRUE(start.exifOrient);   // photos show upright
    EXPECT_TRUE(start.autoOrient);   // results show as the photo does

    Settings defaults = keyDefaults();
    EXPECT_TRUE(defaults.exif);
    EXPECT_FALSE(defaults.useShellPreview);
    EXPECT_EQ(defaults.sampleMode, 3);
    EXPECT_EQ(defaults.pngLevel, 5);
    EXPECT_EQ(defaults.j2kQuality, 80);
    // Nothing else differs.
    defaults.exif = start.exif;
    defaults.useShellPreview = start.useShellPreview;
    defaults.sampleMode = start.sampleMode;
    defaults.pngLevel = start.pngLevel;
    defaults.j2kQuality = start.j2kQuality;
    // With the five known differences levelled out, comparing whole records fails as soon as
    // another compared field gets a start value unlike its key default.
    EXPECT_EQ(defaults, start);
}

// Neither loading nor the two saves made at exit may bring a file into being. The user gets one
// only through the dialog save.
TEST(Settings, NoIniFileKeepsStartValuesAndExitCreatesNone)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    Settings s = startSettings();
    loadSettings(ini, s);
    EXPECT_EQ(s, startSettings());

    saveLastPath(ini, "/home/user/Pictures");
    WindowPlacement placement;
    placement.normPos[2] = 640;
    // Without a file the save reports false and leaves the disk alone, although the placement
    // holds something to store.
    EXPECT_FALSE(savePlacement(ini, placement, 1920, 1080));
    EXPECT_FALSE(fs::exists(ini));
    EXPECT_EQ(loadPlacement(ini, 1920, 1080), std::nullopt);
}

// An empty section is enough for the file to count as read. Each absent key then overwrites the
// current value with its key default, which is why the record starts from the sentinel and must
// not keep anything of it.
TEST(Settings, PresentFileReadsKeyDefaultsForAbsentKeys)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    writeFile(ini, "[CONFIG]\n");
    Settings s = sentinelSettings();
    loadSettings(ini, s);
    EXPECT_EQ(s, keyDefaults());
    // These are fields whose start value is different, so the literal numbers show that the key
    // defaults were used and not the start values.
    EXPECT_TRUE(s.exif);
    EXPECT_EQ(s.sampleMode, 3);
    EXPECT_EQ(s.pngLevel, 5);
    EXPECT_EQ(s.j2kQuality, 80);
}

// One INI text, read over the sentinel record, and the value one field must get.
struct KeyRead {
    const char* note;
    const char* ini;
    // A plain function pointer lets a table row name the field it checks. Booleans arrive
    // converted to 0 or 1.
    int (*field)(const Settings&);
    int expected;
};

// These accessors share the signature that KeyRead::field needs. Through the bool to int
// conversion, EXIF=2 is expected as 1 and not as 2.
int jpegQuality(const Settings& s) { return s.jpegQuality; }
int backColour(const Settings& s) { return s.backColour; }
int selectColour(const Settings& s) { return s.selectColour; }
int thumbWidth(const Settings& s) { return s.thumbWidth; }
int thumbHeight(const Settings& s) { return s.thumbHeight; }
int maxImage(const Settings& s) { return s.maxImage; }
int exif(const Settings& s) { return s.exif; }
int overwrite(const Settings& s) { return s.overwrite; }
int gifCode(const Settings& s) { return s.gifCode; }
int exifOrient(const Settings& s) { return s.exifOrient; }
int autoOrient(const Settings& s) { return s.autoOrient; }

class SettingsKeyRead : public testing::TestWithParam<KeyRead> {};

// Each row gets a folder and a file of its own, so rows do not affect each other and can run in
// any order.
TEST_P(SettingsKeyRead, GivesTheValue)
{
    const KeyRead& c = GetParam();
    SCOPED_TRACE(c.note);
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    writeFile(ini, c.ini);
    // The sentinel quality is 42. A result of 80 for a bad JPEGQ therefore means that the key
    // default was assigned, and not that the old value was kept.
    Settings s = sentinelSettings();
    loadSettings(ini, s);
    EXPECT_EQ(c.field(s), c.expected);
}

// Decimal values must fit a signed 32-bit integer, while hexadecimal ones are taken as a 32-bit
// pattern. So $FF000010 gives -16777200, but decimal 4278190093 (0xFF00000D) is refused: wrapping
// it would give -16777203, and the row expects the key default -16777200. Clamps come after
// reading and raise low values: SIZEX=10 becomes 64 and MAXIMAGE=99 becomes 100, while 100000
// stays. The rows are named by index because the notes contain blanks and signs that GoogleTest
// does not allow in test names.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsKeyRead,
    testing::Values(
        KeyRead{"decimal", "[CONFIG]\nJPEGQ=55\n", jpegQuality, 55},
        KeyRead{"0x hexadecimal", "[CONFIG]\nJPEGQ=0x50\n", jpegQuality, 80},
        KeyRead{"0X hexadecimal", "[CONFIG]\nJPEGQ=0X1f\n", jpegQuality, 31},
        KeyRead{"$ hexadecimal", "[CONFIG]\nJPEGQ=$50\n", jpegQuality, 80},
        KeyRead{"not a number: key default, not the current value", "[CONFIG]\nJPEGQ=abc\n", jpegQuality, 80},
        KeyRead{"trailing garbage", "[CONFIG]\nJPEGQ=12abc\n", jpegQuality, 80},
        KeyRead{"empty value", "[CONFIG]\nJPEGQ=\n", jpegQuality, 80},
        KeyRead{"bare 0x", "[CONFIG]\nJPEGQ=0x\n", jpegQuality, 80},
        KeyRead{"past 32 bits", "[CONFIG]\nJPEGQ=99999999999\n", jpegQuality, 80},
        KeyRead{"blanks around key and value", "[CONFIG]\n  JPEGQ =  70 \n", jpegQuality, 70},
        KeyRead{"names in any case", "[config]\njpegq=70\n", jpegQuality, 70},
        KeyRead{"CRLF line endings", "[CONFIG]\r\nJPEGQ=70\r\n", jpegQuality, 70},
        KeyRead{"a key before any section is not CONFIG's", "JPEGQ=70\n[CONFIG]\n", jpegQuality, 80},
        KeyRead{"a key of another section is not CONFIG's", "[FORMDISP]\nJPEGQ=70\n[CONFIG]\n", jpegQuality, 80},
        KeyRead{"lines that are not key=value are skipped", "[CONFIG]\nnot a key\n=7\nJPEGQ=70\n", jpegQuality,
                70},
        KeyRead{"the first of repeated keys", "[CONFIG]\nJPEGQ=70\nJPEGQ=71\n", jpegQuality, 70},
        KeyRead{"packed GIF code in hexadecimal", "[CONFIG]\nGIFDI=$0703\n", gifCode, 0x703},
        KeyRead{"negative colour", "[CONFIG]\nSELCL=-16777203\n", selectColour, -16777203},
        KeyRead{"system colour in hexadecimal", "[CONFIG]\nBKGCL=$FF000010\n", backColour, -16777200},
        KeyRead{"0xFFFFFFFF is -1", "[CONFIG]\nBKGCL=0xFFFFFFFF\n", backColour, -1},
        KeyRead{"RGB colour", "[CONFIG]\nBKGCL=16711680\n", backColour, 0xFF0000},
        KeyRead{"decimal colour past 32 bits", "[CONFIG]\nBKGCL=4278190093\n", backColour, -16777200},
        KeyRead{"SIZEX 10 is raised to 64", "[CONFIG]\nSIZEX=10\n", thumbWidth, 64},
        KeyRead{"SIZEX 64 stays", "[CONFIG]\nSIZEX=64\n", thumbWidth, 64},
        KeyRead{"SIZEX 65 stays", "[CONFIG]\nSIZEX=65\n", thumbWidth, 65},
        KeyRead{"negative SIZEY is raised to 64", "[CONFIG]\nSIZEY=-5\n", thumbHeight, 64},
        KeyRead{"MAXIMAGE 5 is raised to 100", "[CONFIG]\nMAXIMAGE=5\n", maxImage, 100},
        KeyRead{"MAXIMAGE 99 is raised to 100", "[CONFIG]\nMAXIMAGE=99\n", maxImage, 100},
        KeyRead{"MAXIMAGE 100000 stays", "[CONFIG]\nMAXIMAGE=100000\n", maxImage, 100000},
        KeyRead{"boolean 0", "[CONFIG]\nEXIF=0\n", exif, 0},
        KeyRead{"boolean 2 is true", "[CONFIG]\nEXIF=2\n", exif, 1},
        KeyRead{"boolean -1 is true", "[CONFIG]\nEXIF=-1\n", exif, 1},
        KeyRead{"boolean $0 is false", "[CONFIG]\nOVERWRITE=$0\n", overwrite, 0},
        KeyRead{"boolean not a number: key default", "[CONFIG]\nOVERWRITE=no\n", overwrite, 1},
        KeyRead{"absent boolean: key default", "[CONFIG]\n", exif, 1},
        KeyRead{"EXIFORIENT 0", "[CONFIG]\nEXIFORIENT=0\n", exifOrient, 0},
        KeyRead{"absent EXIFORIENT: upright", "[CONFIG]\n", exifOrient, 1},
        KeyRead{"AUTOORIENT 0", "[CONFIG]\nAUTOORIENT=0\n", autoOrient, 0},
        KeyRead{"absent AUTOORIENT: on", "[CONFIG]\n", autoOrient, 1}),
    [](const testing::TestParamInfo<KeyRead>& row) { return "Case" + std::to_string(row.index); });

// Blanks inside the value belong to the path and must survive, unlike the blanks around a value,
// which are dropped.
TEST(Settings, LastPathIsReadAsText)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    writeFile(ini, "[CONFIG]\nLASTPATH=/home/user/My Pictures/2024\n");
    Settings s = sentinelSettings();
    loadSettings(ini, s);
    EXPECT_EQ(s.lastPath, "/home/user/My Pictures/2024");
}

// The file text is a string literal with the s suffix. As a plain character pointer it would end
// at the first NUL, and the keys behind the damage would never reach the disk.
TEST(Settings, DamagedFileEndsReadingAtTheDamage)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    // Keys before the NUL bytes are read, everything after them is not.
    writeFile(ini, "[CONFIG]\nJPEGQ=70\nSIZEX=10\n\0\0\0\0\nTIFFC=3\nEXIF=1\n"s);
    Settings s = sentinelSettings();
    loadSettings(ini, s);
    EXPECT_EQ(s.jpegQuality, 70);
    EXPECT_EQ(s.thumbWidth, 64);  // read, then clamped
    // TIFFC=3 stands behind the NUL bytes, so the sentinel's 4 stays. Neither the stored value nor
    // the key default is used.
    EXPECT_EQ(s.tiffCompression, sentinelSettings().tiffCompression);
    EXPECT_EQ(s.exif, sentinelSettings().exif);
    // SAMPLEMODE is nowhere in the file. In an undamaged file that would give the key default 3,
    // but after damage a key that was not met keeps its current value, here 5.
    EXPECT_EQ(s.sampleMode, sentinelSettings().sampleMode);
}

// When reading fails, the loader must not fall back to key defaults, yet the lower limits still
// have to hold for the rest of the program.
TEST(Settings, UnreadableFileKeepsCurrentValuesButStillClamps)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    fs::create_directory(ini);  // exists, but cannot be read as a file
    Settings s = sentinelSettings();
    // Both values lie below their limits, so the clamps must raise them to 100 and 64 although no
    // key was read. The sentinel's other sizes are within range and stay.
    s.maxImage = 5;
    s.thumbHeight = 1;
    loadSettings(ini, s);
    Settings expected = sentinelSettings();
    expected.maxImage = 100;
    expected.thumbHeight = 64;
    EXPECT_EQ(s, expected);
    // A folder in the place of the file makes the save fail, and the caller learns this from the
    // result.
    EXPECT_FALSE(saveDialogSettings(ini, s));
}

// Collects the text before the first = of each line, in file order. Section headers and other
// lines without = are skipped. Names are not trimmed or changed in case, so the comparison also
// covers the exact spelling.
std::vector<std::string> keyOrder(const std::string& text)
{
    std::vector<std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            keys.push_back(line.substr(0, eq));
    return keys;
}

TEST(Settings, DialogSaveWritesItsKeysInOrderAndRoundTrips)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    Settings saved = sentinelSettings();
    // The system colours replace the sentinel's RGB values here, so the test also covers writing
    // negative numbers and reading them back.
    saved.selectColour = kSystemHighlightColour;
    saved.backColour = kSystemButtonShadowColour;
    ASSERT_TRUE(saveDialogSettings(ini, saved));

    const std::string text = readFile(ini);
    // Nine characters are the header with its line end, so a newly made file begins with the
    // section and has nothing in front of it.
    EXPECT_EQ(text.substr(0, 9), "[CONFIG]\n");
    // LASTPATH, FOLDERREADONLY, MAXPIXELS and the keys of the newer formats are missing from this
    // list. The dialog does not write them, so a file it creates leaves them to their key
    // defaults.
    EXPECT_EQ(keyOrder(text),
              (std::vector<std::string>{"JPEGQ", "GIFDI", "TIFFC", "OVERWRITE", "SELCL", "BKGCL", "SIZEX",
                                        "SIZEY", "EXIF", "EXIFPHOTO", "USEEXIMAGE", "FILEICON", "MAXIMAGE",
                                        "SAMPLEMODE", "SAMPLEMODEW", "J2KLOSSLESS", "PNGLVL", "J2KQUALITY",
                                        "FOLDERDRAG", "EXIFORIENT", "AUTOORIENT"}));
    EXPECT_NE(text.find("SELCL=-16777203\n"), std::string::npos);
    EXPECT_NE(text.find("BKGCL=-16777200\n"), std::string::npos);
    EXPECT_NE(text.find("OVERWRITE=0\n"), std::string::npos);
    EXPECT_NE(text.find("FILEICON=1\n"), std::string::npos);

    // Some start values differ from the saved ones, such as JPEG quality 80 against 42, so a key
    // that fails to come back shows up in the comparison.
    Settings loaded = startSettings();
    loadSettings(ini, loaded);
    Settings expected = saved;
    // These three hold sentinel values in the saved record. The file has no keys for them, so
    // loading yields the key defaults and the expectation must be adjusted.
    expected.lastPath = "";            // never written by the dialog
    expected.folderReadOnly = true;    // absent: its key default
    expected.maxPixels = int(kMaxPixels);
    EXPECT_EQ(loaded, expected);
    EXPECT_NE(text.find("EXIFORIENT=0\n"), std::string::npos);
}

// The save edits the file and does not rewrite it. Comments, blank lines, unknown keys and other
// sections must come through byte for byte, since the user or another part of the program may have
// put them there.
TEST(Settings, DialogSaveKeepsEverythingElse)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    writeFile(ini,
              "; written by hand\r\n"
              "[CONFIG]\r\n"
              "LASTPATH=/home/user\r\n"
              "jpegq=1\r\n"
              "FOLDERREADONLY=0\r\n"
              "PLUGIN=keep me\r\n"
              "\r\n"
              "[FORMDISP]\r\n"
              "NormPos=1,2,3,4\r\n"
              "[Unknown]\r\n"
              "x=y\r\n");
    Settings s = startSettings();
    ASSERT_TRUE(saveDialogSettings(ini, s));
    // The existing jpegq line is matched in any case and keeps its place and spelling; just its
    // value turns from 1 into 80. The missing keys follow the last entry of CONFIG, before the
    // blank line that separates the sections. New lines take over the CRLF ends of the file.
    EXPECT_EQ(readFile(ini),
              "; written by hand\r\n"
              "[CONFIG]\r\n"
              "LASTPATH=/home/user\r\n"
              "jpegq=80\r\n"
              "FOLDERREADONLY=0\r\n"
              "PLUGIN=keep me\r\n"
              "GIFDI=513\r\nTIFFC=1\r\nOVERWRITE=1\r\nSELCL=-16777203\r\nBKGCL=-16777200\r\nSIZEX=94\r\n"
              "SIZEY=94\r\nEXIF=0\r\nEXIFPHOTO=1\r\nUSEEXIMAGE=1\r\nFILEICON=0\r\nMAXIMAGE=200\r\n"
              "SAMPLEMODE=0\r\nSAMPLEMODEW=1\r\nJ2KLOSSLESS=0\r\nPNGLVL=0\r\nJ2KQUALITY=0\r\nFOLDERDRAG=0\r\n"
              "EXIFORIENT=1\r\nAUTOORIENT=1\r\n"
              "\r\n"
              "[FORMDISP]\r\n"
              "NormPos=1,2,3,4\r\n"
              "[Unknown]\r\n"
              "x=y\r\n");
    Settings loaded = sentinelSettings();
    loadSettings(ini, loaded);
    // Had the save dropped FOLDERREADONLY=0, the key default true would appear here.
    EXPECT_FALSE(loaded.folderReadOnly);
    EXPECT_EQ(loaded.lastPath, "/home/user");
}

// The newer formats' keys: read from CONFIG, turned into encoder options (a
// quality outside 1..100 follows JPEGQ, or is 60 for AVIF), and left as they
// are when the dialog saves.
TEST(Settings, NewerFormatKeysAreReadAndKept)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    // The five lines form one string, so the search after the dialog save succeeds only if they
    // are still adjacent, in the same order and unchanged.
    const std::string keys = "WEBPQUALITY=0\r\nWEBPLOSSLESS=1\r\nAVIFQUALITY=45\r\nJXLQUALITY=95\r\nJXLLOSSLESS=0\r\n";
    writeFile(ini, "[CONFIG]\r\nJPEGQ=70\r\n" + keys);
    Settings s = startSettings();
    loadSettings(ini, s);
    // The record keeps the stored 0. The replacement value is chosen later, in copyCodecSettings,
    // so the file's own number is not lost.
    EXPECT_EQ(s.webpQuality, 0);
    EXPECT_TRUE(s.webpLossless);
    EXPECT_EQ(s.avifQuality, 45);
    EXPECT_EQ(s.jxlQuality, 95);
    ConversionJob job;
    copyCodecSettings(s, job);
    // 0 lies outside 1..100, so the encoder gets JPEGQ, which is 70 in this file. The AVIF and
    // JPEG XL values 45 and 95 are in range and pass unchanged.
    EXPECT_EQ(job.codecSettings.webpQuality, 70);
    EXPECT_TRUE(job.codecSettings.webpLossless);
    EXPECT_EQ(job.codecSettings.avifQuality, 45);
    EXPECT_EQ(job.codecSettings.jxlQuality, 95);
    EXPECT_FALSE(job.codecSettings.jxlLossless);
    // The same job is filled a second time, so values from the first copy must be overwritten.
    // With the start settings, JPEG XL ends at 80, the start value of the JPEG quality.
    copyCodecSettings(startSettings(), job);
    EXPECT_EQ(job.codecSettings.avifQuality, kDefaultAvifQuality);
    EXPECT_EQ(job.codecSettings.jxlQuality, 80);

    ASSERT_TRUE(saveDialogSettings(ini, s));
    EXPECT_NE(readFile(ini).find(keys), std::string::npos) << readFile(ini);
}

// The pixel limit can be lowered, never raised past what the readers are made for.
TEST(Settings, PixelLimitIsReadAndKeptInItsRange)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    // An empty text stands for an absent key. Zero, negative numbers and text that is no number
    // give the full limit and not the nearest allowed value: -5 becomes kMaxPixels, not 1. The
    // smallest value that is kept is 1.
    const struct {
        const char* stored;
        int read;
    } cases[] = {{"", int(kMaxPixels)},          {"MAXPIXELS=1000000\n", 1000000}, {"MAXPIXELS=1\n", 1},
                 {"MAXPIXELS=0\n", int(kMaxPixels)}, {"MAXPIXELS=-5\n", int(kMaxPixels)},
                 {"MAXPIXELS=999999999\n", int(kMaxPixels)}, {"MAXPIXELS=many\n", int(kMaxPixels)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each round replaces the whole file, so the previous MAXPIXELS line cannot affect the
        // next case.
        writeFile(ini, std::string("[CONFIG]\nJPEGQ=70\n") + c.stored);
        Settings s = startSettings();
        loadSettings(ini, s);
        EXPECT_EQ(s.maxPixels, c.read);
    }
}

TEST(Settings, DialogSaveCreatesTheConfigFolder)
{
    TempFolder dir;
    // Neither of the two folder levels exists yet, so the save has to create both before it can
    // write.
    const fs::path ini = dir.path() / "config" / "vantelo" / "vantelo.ini";
    ASSERT_TRUE(saveDialogSettings(ini, startSettings()));
    Settings loaded = sentinelSettings();
    loadSettings(ini, loaded);
    EXPECT_EQ(loaded.jpegQuality, 80);
    // One entry means the INI file alone: the save must not leave a temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(ini.parent_path()), fs::directory_iterator()), 1);
}

// The save at exit touches a single key. It adds LASTPATH at the end of CONFIG if it is missing
// and replaces the value if it is present, so repeated exits do not pile up lines.
TEST(Settings, LastPathIsWrittenOnlyIntoAnExistingFile)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    writeFile(ini, "[FORMDISP]\nFlags=0\n[CONFIG]\nJPEGQ=70\n");
    saveLastPath(ini, "/home/user/Pictures");
    EXPECT_EQ(readFile(ini), "[FORMDISP]\nFlags=0\n[CONFIG]\nJPEGQ=70\nLASTPATH=/home/user/Pictures\n");
    saveLastPath(ini, "/tmp");
    EXPECT_EQ(readFile(ini), "[FORMDISP]\nFlags=0\n[CONFIG]\nJPEGQ=70\nLASTPATH=/tmp\n");

    // A path that cannot be stored on one line leaves the file alone.
    saveLastPath(ini, "/tmp/two\nlines");
    // Written as it is, the line break would cut the path and put its rest on a line of its own.
    // The save is dropped as a whole, and the previous path /tmp remains.
    EXPECT_EQ(readFile(ini), "[FORMDISP]\nFlags=0\n[CONFIG]\nJPEGQ=70\nLASTPATH=/tmp\n");

    // The file deleted while the program runs: nothing is written at exit.
    fs::remove(ini);
    saveLastPath(ini, "/home/user");
    EXPECT_FALSE(fs::exists(ini));
}

// Each save stores the rectangles twice, under a key with the screen size and under a plain key.
// Loading tries the key for the given screen first and then the plain one.
TEST(Settings, PlacementRoundTripsAndPrefersTheScreenSizeKey)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";
    writeFile(ini, "[CONFIG]\nJPEGQ=70\n");
    // The last two groups are minMaxPos and normPos, in this order.
    const WindowPlacement big{2, 3, 96, {-1, -1, -8, -8}, {10, 20, 1290, 980}};
    const WindowPlacement small{0, 1, 120, {-1, -1, -4, -4}, {5, 6, 805, 606}};
    ASSERT_TRUE(savePlacement(ini, big, 1920, 1080));
    // The order of the saves matters. Both write the plain keys, so these end with the values of
    // small, which the fallback check below relies on.
    ASSERT_TRUE(savePlacement(ini, small, 1024, 768));

    const std::string text = readFile(ini);
    EXPECT_NE(text.find("NormPos(1920x1080)=10,20,1290,980\n"), std::string::npos);
    EXPECT_NE(text.find("MinMaxPos(1024x768)=-1,-1,-4,-4\n"), std::string::npos);
    EXPECT_NE(text.find("NormPos=5,6,805,606\n"), std::string::npos);
    // Eighteen characters cover both original lines. The placement must be added behind them
    // without moving or changing CONFIG.
    EXPECT_EQ(text.substr(0, 18), "[CONFIG]\nJPEGQ=70\n");

    // Each screen size finds its own rectangles.
    auto back = loadPlacement(ini, 1920, 1080);
    ASSERT_TRUE(back);
    // The later save for the smaller screen replaced the plain keys but must leave the rectangles
    // of this screen size alone.
    EXPECT_EQ(back->normPos[2], 1290);
    EXPECT_EQ(back->minMaxPos[2], -8);
    back = loadPlacement(ini, 1024, 768);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, small);
    // A screen never seen before falls back to the plain keys (saved last).
    back = loadPlacement(ini, 800, 600);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, small);
}

TEST(Settings, PlacementReadsWhatItCanAndRefusesWithoutNormPos)
{
    TempFolder dir;
    const fs::path ini = dir.path() / "vantelo.ini";

    // Section and key names match in any case, and blanks around the numbers are accepted. The key
    // for 640x480 has three numbers instead of four and so counts as absent.
    writeFile(ini, "[formdisp]\nnormpos = 1, 2 ,3,4\nNormPos(640x480)=1,2,3\nMinMaxPos=junk\n");
    auto p = loadPlacement(ini, 640, 480);  // malformed screen-size key: the plain key
    ASSERT_TRUE(p);
    // Missing or unreadable entries other than NormPos become zero and do not make the load fail.
    EXPECT_EQ(*p, (WindowPlacement{0, 0, 0, {0, 0, 0, 0}, {1, 2, 3, 4}}));

    // NormPos must give exactly four numbers. A missing section, a missing key, a fifth number, a
    // gap between commas and an empty value each lead to no placement at all, and not to a partly
    // filled one.
    for (const char* text : {"[CONFIG]\n", "[FORMDISP]\nFlags=1\n", "[FORMDISP]\nNormPos=1,2,3,4,5\n",
                             "[FORMDISP]\nNormPos=1,2,,4\n", "[FORMDISP]\nNormPos=\n"}) {
        writeFile(ini, text);
        EXPECT_EQ(loadPlacement(ini, 640, 480), std::nullopt) << text;
    }
}

// The INI location for an executable and an environment.
struct IniLocation {
    const char* note;
    bool writableFolder;
    // Null stands for a variable that is not set, which is a different case from one set to an
    // empty text. Both must lead to the folder under home.
    const char* xdgConfigHome;
    const char* home;
    const char* expected;  // relative to the executable's folder when writable
};

class SettingsIniLocation : public testing::TestWithParam<IniLocation> {};

TEST_P(SettingsIniLocation, FollowsTheRule)
{
    const IniLocation& c = GetParam();
    SCOPED_TRACE(c.note);
    TempFolder dir;
    // The folder named missing is never created, so nothing can be written there. That holds for
    // every user, while a write-protected folder would not stop root.
    const fs::path folder = c.writableFolder ? dir.path() : dir.path() / "missing";
    const fs::path got = iniPathFor(folder / "vantelo", c.xdgConfigHome, c.home);
    EXPECT_EQ(got, c.writableFolder ? folder / c.expected : fs::path(c.expected));
}

// A writable program folder wins even when XDG_CONFIG_HOME is set. Otherwise XDG_CONFIG_HOME is
// used if it is an absolute path, and an unset, empty or relative one gives way to .config under
// home.
INSTANTIATE_TEST_SUITE_P(
    Rule, SettingsIniLocation,
    testing::Values(IniLocation{"beside the executable", true, "/xdg", "/home/u", "vantelo.ini"},
                    IniLocation{"XDG_CONFIG_HOME", false, "/xdg", "/home/u", "/xdg/vantelo/vantelo.ini"},
                    IniLocation{"XDG_CONFIG_HOME empty", false, "", "/home/u",
                                "/home/u/.config/vantelo/vantelo.ini"},
                    IniLocation{"XDG_CONFIG_HOME unset", false, nullptr, "/home/u",
                                "/home/u/.config/vantelo/vantelo.ini"},
                    IniLocation{"XDG_CONFIG_HOME relative", false, "rel", "/home/u",
                                "/home/u/.config/vantelo/vantelo.ini"}),
    [](const testing::TestParamInfo<IniLocation>& row) { return "Case" + std::to_string(row.index); });

TEST(Settings, IniNameFollowsTheExecutableName)
{
    TempFolder dir;
    // The extension is replaced and not appended: viewer.bin leads to viewer.ini. The folder is
    // writable, so the home folder /h plays no part.
    EXPECT_EQ(iniPathFor(dir.path() / "viewer.bin", nullptr, "/h"), dir.path() / "viewer.ini");
    // The path of the running test program itself. It must be absolute, or the INI location would
    // depend on the current folder.
    const fs::path exe = executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_TRUE(exe.is_absolute());
}

TEST(Settings, ParseIniIntegerTable)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // Hexadecimal covers the full 32-bit pattern, so $80000000 is INT32_MIN, while the decimal
    // 2147483648 is one too many and is refused. Leading zeros do not count towards the width. The
    // whole text must be a number: " 5" fails, so blanks have to be trimmed before this call, and
    // 1e3 is not cut down to 1.
    const Case cases[] = {
        {"0", 0},          {"+7", 7},
        {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt},
        {"$7FFFFFFF", INT32_MAX}, {"$80000000", INT32_MIN},
        {"0x100000000", std::nullopt}, {"-$10", -16},
        {"$", std::nullopt}, {"-", std::nullopt},
        {"", std::nullopt}, {" 5", std::nullopt},
        {"1e3", std::nullopt}, {"0x1G", std::nullopt},
        {"0000000000000000000012", 12}, {"$00000000000000FF", 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseIniInteger(c.text), c.value) << '"' << c.text << '"';
}

// On other processors the call just has to compile, link and return, and its answer is not
// checked.
TEST(Settings, ProcessorFlag)
{
#if defined(__x86_64__)
    EXPECT_TRUE(HasMMX());  // every x86-64 processor has MMX
#else
    (void)HasMMX();
#endif
}

}  // namespace
}  // namespace vantelo
