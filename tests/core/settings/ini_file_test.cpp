// Tests of the INI document: lossless parse and write, lookups, in-place edits.
#include "settings/ini_file.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <stdlib.h>
#include <sys/stat.h>

namespace vantelo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A temporary folder whose path is a filesystem path.
struct TempFolder : test::TempDir {
    // Qualified on purpose: an unqualified path() would call this function itself.
    fs::path path() const { return test::TempDir::path(); }
};

// Binary mode keeps CR and LF as given. The temporary stream closes at the end of the statement,
// so the text is in the file on return. The folder must already exist.
void writeFile(const fs::path& file, std::string_view text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// Reads the raw bytes without any line-ending conversion. An empty or missing file gives an empty
// string.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Text that must come back byte for byte, each with what makes it awkward.
struct Verbatim {
    const char* note;
    // A std::string and not a char pointer, because the case with NUL bytes would otherwise be cut
    // at the first of them.
    std::string text;
};

class IniVerbatim : public testing::TestWithParam<Verbatim> {};

// Parsing followed by text() must be the identity, also for lines the parser can make nothing of.
// That is what lets an edit leave the rest of a user's file alone.
TEST_P(IniVerbatim, TextComesBackUnchanged)
{
    SCOPED_TRACE(GetParam().note);
    EXPECT_EQ(IniFile::parse(GetParam().text).text(), GetParam().text);
}

// The s suffix on the NUL case keeps the bytes after the first NUL. Cases are named by index
// because notes with spaces are not valid test names.
INSTANTIATE_TEST_SUITE_P(
    Documents, IniVerbatim,
    testing::Values(Verbatim{"empty", ""},
                    Verbatim{"plain", "[CONFIG]\nJPEGQ=80\n"},
                    Verbatim{"no final newline", "[CONFIG]\nJPEGQ=80"},
                    Verbatim{"CRLF", "[CONFIG]\r\nJPEGQ=80\r\n\r\n[FORMDISP]\r\nFlags=0\r\n"},
                    Verbatim{"mixed endings", "[A]\r\nx=1\ny=2\r\n"},
                    Verbatim{"byte order mark", "\xEF\xBB\xBF[CONFIG]\nJPEGQ=80\n"},
                    Verbatim{"comments and odd spacing", "; top\n# hash\n  [ CONFIG ]  \n  JPEGQ =  80  \n"},
                    Verbatim{"garbage lines", "no section here\n[broken\n=novalue\n[CONFIG]\njunk\n"},
                    Verbatim{"NUL damage", "[CONFIG]\nJPEGQ=1\n\0\0\0\nTIFFC=2\n"s},
                    Verbatim{"non-UTF-8 path bytes", "[CONFIG]\nLASTPATH=/home/\xB0\xA1\n"}),
    [](const testing::TestParamInfo<Verbatim>& row) { return "Case" + std::to_string(row.index); });

TEST(IniFile, LookupIgnoresCaseAndBlanksAndTakesFirstOfDuplicates)
{
    const IniFile doc = IniFile::parse("JPEGQ=1\n"  // before any section: belongs to none
                                       "[Other]\nJPEGQ=2\n"
                                       "[config]\n  jpegq = 3 \nJPEGQ=4\nempty=\n"
                                       "[CONFIG]\nTIFFC=5\n");
    // Section [config] is the first match for CONFIG, and within it "jpegq = 3" comes before
    // "JPEGQ=4". The 1 above the first header and the 2 under [Other] are not candidates.
    EXPECT_EQ(doc.value("CONFIG", "JPEGQ"), "3");
    EXPECT_EQ(doc.value("other", "jpegq"), "2");
    // A key with nothing after the equals sign is present with an empty value, which callers can
    // tell from nullopt for a missing key.
    EXPECT_EQ(doc.value("CONFIG", "EMPTY"), "");
    // A repeated section is not read: the first one of a name is the section.
    EXPECT_EQ(doc.value("CONFIG", "TIFFC"), std::nullopt);
    EXPECT_EQ(doc.value("MISSING", "JPEGQ"), std::nullopt);
    EXPECT_TRUE(doc.hasSection("Config"));
    EXPECT_FALSE(doc.hasSection("FORMDISP"));
}

TEST(IniFile, ValueKeepsEqualsSignsAfterTheFirst)
{
    EXPECT_EQ(IniFile::parse("[A]\nk=a=b\n").value("A", "k"), "a=b");
}

// A control character marks the document as damaged from that line on. Lookups see just what
// stands before it, while text() still returns the whole document.
TEST(IniFile, DamageStopsLookupsButKeepsEveryLine)
{
    const std::string text("[CONFIG]\nJPEGQ=70\nbad\x01line\nTIFFC=3\n[FORMDISP]\nFlags=1\n");
    IniFile doc = IniFile::parse(text);
    EXPECT_TRUE(doc.damaged());
    EXPECT_EQ(doc.value("CONFIG", "JPEGQ"), "70");
    // TIFFC is in the same section as JPEGQ but after the bad line, so it is not found, and
    // neither is the section that follows.
    EXPECT_EQ(doc.value("CONFIG", "TIFFC"), std::nullopt);
    EXPECT_FALSE(doc.hasSection("FORMDISP"));
    EXPECT_EQ(doc.text(), text);
    // Tab and carriage return are control characters too, but ordinary in such files, so they must
    // not count as damage.
    EXPECT_FALSE(IniFile::parse("[A]\r\nx=\t1\r\n").damaged());
}

// One edit on a document and the exact text it must give.
struct Edit {
    const char* note;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

class IniEdit : public testing::TestWithParam<Edit> {};

// Compares the exact text after the edit, then parses that text afresh to show that the new value
// can be found again.
TEST_P(IniEdit, GivesExactText)
{
    const Edit& e = GetParam();
    SCOPED_TRACE(e.note);
    IniFile doc = IniFile::parse(e.before);
    ASSERT_TRUE(doc.setValue(e.section, e.key, e.value));
    EXPECT_EQ(doc.text(), e.after);
    // The expected value loses its outer blanks, as the written one does: " v " becomes "v " and
    // then "v". If the value were all blanks, the first erase would empty it, and npos + 1 wraps
    // to 0 in the second, which is harmless.
    std::string value = e.value;
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    EXPECT_EQ(IniFile::parse(doc.text()).value(e.section, e.key), value);
}

// A replaced line keeps the key's spelling but not the blanks around the equals sign: "jpegq = 1"
// turns into "jpegq=80". A blank line is put before a new section unless the document is empty,
// and an unfinished last line is ended before anything is added.
INSTANTIATE_TEST_SUITE_P(
    Edits, IniEdit,
    testing::Values(
        Edit{"replace in place, keeping the key's spelling", "; c\n[config]\njpegq = 1\nTIFFC=2\n", "CONFIG",
             "JPEGQ", "80", "; c\n[config]\njpegq=80\nTIFFC=2\n"},
        Edit{"append before the blank line that ends the section", "[CONFIG]\nA=1\n\n[FORMDISP]\nF=0\n", "CONFIG",
             "B", "2", "[CONFIG]\nA=1\nB=2\n\n[FORMDISP]\nF=0\n"},
        Edit{"append into an empty section", "[CONFIG]\n[X]\n", "CONFIG", "B", "2", "[CONFIG]\nB=2\n[X]\n"},
        Edit{"new section at the end, after a blank line", "[X]\ny=1\n", "CONFIG", "A", "1",
             "[X]\ny=1\n\n[CONFIG]\nA=1\n"},
        Edit{"new section in an empty document", "", "CONFIG", "A", "1", "[CONFIG]\nA=1\n"},
        Edit{"last line without a line ending", "[CONFIG]\nA=1", "CONFIG", "B", "2", "[CONFIG]\nA=1\nB=2\n"},
        Edit{"new lines follow CRLF", "[CONFIG]\r\nA=1\r\n", "CONFIG", "B", "-16777203",
             "[CONFIG]\r\nA=1\r\nB=-16777203\r\n"},
        Edit{"blanks around a value are not written", "", "S", "k", " v ", "[S]\nk=v\n"}),
    [](const testing::TestParamInfo<Edit>& row) { return "Case" + std::to_string(row.index); });

// Written out, these would read back as something else: key "k=x" with value "1" gives key "k"
// with value "x=1", and a line break would split the value over two lines. A refused edit must
// leave the text as it was.
TEST(IniFile, RefusesWhatCouldNotBeReadBack)
{
    const std::string text = "[A]\nk=1\n";
    IniFile doc = IniFile::parse(text);
    EXPECT_FALSE(doc.setValue("A", "k", "two\nlines"));
    EXPECT_FALSE(doc.setValue("A", "k", "cr\rinside"));
    EXPECT_FALSE(doc.setValue("A", "k=x", "1"));
    EXPECT_FALSE(doc.setValue("A", "", "1"));
    EXPECT_FALSE(doc.setValue("A]", "k", "1"));
    EXPECT_FALSE(doc.setValue("A", "k\0"s, "1"));
    EXPECT_EQ(doc.text(), text);
}

TEST(IniFileDisk, ReadRefusesWhatIsNotAReadableFile)
{
    TempFolder dir;
    EXPECT_FALSE(readIniFile(dir.path() / "missing.ini"));
    EXPECT_FALSE(readIniFile(dir.path()));  // a folder
    const fs::path big = dir.path() / "big.ini";
    writeFile(big, "");
    // Extends the empty file to one byte over the limit without writing the contents. The file has
    // to exist first, as resize_file does not create it.
    fs::resize_file(big, kMaxIniFileBytes + 1);
    EXPECT_FALSE(readIniFile(big));
}

// The mode is set to 0600 before the write, because a replacement file created with default
// permissions could open a private file to other users.
TEST(IniFileDisk, WriteReplacesAtomicallyAndKeepsPermissions)
{
    TempFolder dir;
    const fs::path file = dir.path() / "v.ini";
    writeFile(file, "[A]\nk=1\n");
    ::chmod(file.c_str(), 0600);
    IniFile doc = IniFile::parse(readFile(file));
    ASSERT_TRUE(doc.setValue("A", "k", "2"));
    ASSERT_TRUE(writeIniFile(file, doc));
    // Read back independently of the INI code first, so that a matching mistake in writer and
    // reader cannot hide.
    EXPECT_EQ(readFile(file), "[A]\nk=2\n");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    auto back = readIniFile(file);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->value("a", "K"), "2");
}

// Renaming a new file over the link's own path would turn the link into a regular file and leave
// the real one with its old text. The two checks rule out both.
TEST(IniFileDisk, WriteFollowsSymbolicLinks)
{
    TempFolder dir;
    const fs::path real = dir.path() / "real.ini";
    const fs::path link = dir.path() / "link.ini";
    writeFile(real, "[A]\n");
    fs::create_symlink(real, link);
    ASSERT_TRUE(writeIniFile(link, IniFile::parse("[B]\n")));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), "[B]\n");
}

// The writer does not create missing parent folders; it reports an error with a message for the
// user.
TEST(IniFileDisk, WriteIntoMissingFolderFailsCleanly)
{
    TempFolder dir;
    const Status status = writeIniFile(dir.path() / "no" / "such" / "v.ini", IniFile::parse("[A]\n"));
    EXPECT_FALSE(status);
    EXPECT_FALSE(status.error().message.empty());
}

}  // namespace
}  // namespace vantelo
