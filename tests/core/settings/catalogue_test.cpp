// Tests of the message catalogue: .mo reading in both byte orders, broken
// files, the language rule and the process-wide tr().
#include "settings/catalogue.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <stdlib.h>

namespace vantelo {
namespace {

namespace fs = std::filesystem;

// msgfmt output (and msgfmt --endianness=big) of this catalogue:
//
//   msgid ""
//   msgstr ""
//   "Language: en\n"
//   "Content-Type: text/plain; charset=UTF-8\n"
//   "Plural-Forms: nplurals=2; plural=(n != 1);\n"
//
//   msgid "중지"
//   msgstr "Stop"
//
//   msgid "변환 중..."
//   msgstr "Converting..."
//
//   msgid "%d 파일"
//   msgid_plural "%d 파일들"
//   msgstr[0] "%d file"
//   msgstr[1] "%d files"
//
//   msgctxt "menu"
//   msgid "중지"
//   msgstr "Halt"
//
// Layout: 5 entries; original table at 0x1c, translations at 0x44, each entry
// (length, offset); the last string "Stop" at 0x146, its NUL at 0x14a.
const unsigned char kLittleEndianMo[] = {
    0xde, 0x12, 0x04, 0x95, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00,
    0x44, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x6c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x88, 0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x89, 0x00, 0x00, 0x00, 0x0b, 0x00, 0x00, 0x00,
    0xa0, 0x00, 0x00, 0x00, 0x0d, 0x00, 0x00, 0x00, 0xac, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
    0xba, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0xc1, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
    0x22, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x33, 0x01, 0x00, 0x00, 0x0d, 0x00, 0x00, 0x00,
    0x38, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x46, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x25, 0x64, 0x20, 0xed, 0x8c, 0x8c, 0xec,
    0x9d, 0xbc, 0x00, 0x25, 0x64, 0x20, 0xed, 0x8c, 0x8c, 0xec, 0x9d, 0xbc, 0xeb, 0x93, 0xa4, 0x00,
    0x6d, 0x65, 0x6e, 0x75, 0x04, 0xec, 0xa4, 0x91, 0xec, 0xa7, 0x80, 0x00, 0xeb, 0xb3, 0x80, 0xed,
    0x99, 0x98, 0x20, 0xec, 0xa4, 0x91, 0x2e, 0x2e, 0x2e, 0x00, 0xec, 0xa4, 0x91, 0xec, 0xa7, 0x80,
    0x00, 0x4c, 0x61, 0x6e, 0x67, 0x75, 0x61, 0x67, 0x65, 0x3a, 0x20, 0x65, 0x6e, 0x0a, 0x43, 0x6f,
    0x6e, 0x74, 0x65, 0x6e, 0x74, 0x2d, 0x54, 0x79, 0x70, 0x65, 0x3a, 0x20, 0x74, 0x65, 0x78, 0x74,
    0x2f, 0x70, 0x6c, 0x61, 0x69, 0x6e, 0x3b, 0x20, 0x63, 0x68, 0x61, 0x72, 0x73, 0x65, 0x74, 0x3d,
    0x55, 0x54, 0x46, 0x2d, 0x38, 0x0a, 0x50, 0x6c, 0x75, 0x72, 0x61, 0x6c, 0x2d, 0x46, 0x6f, 0x72,
    0x6d, 0x73, 0x3a, 0x20, 0x6e, 0x70, 0x6c, 0x75, 0x72, 0x61, 0x6c, 0x73, 0x3d, 0x32, 0x3b, 0x20,
    0x70, 0x6c, 0x75, 0x72, 0x61, 0x6c, 0x3d, 0x28, 0x6e, 0x20, 0x21, 0x3d, 0x20, 0x31, 0x29, 0x3b,
    0x0a, 0x00, 0x25, 0x64, 0x20, 0x66, 0x69, 0x6c, 0x65, 0x00, 0x25, 0x64, 0x20, 0x66, 0x69, 0x6c,
    0x65, 0x73, 0x00, 0x48, 0x61, 0x6c, 0x74, 0x00, 0x43, 0x6f, 0x6e, 0x76, 0x65, 0x72, 0x74, 0x69,
    0x6e, 0x67, 0x2e, 0x2e, 0x2e, 0x00, 0x53, 0x74, 0x6f, 0x70, 0x00,
};
// The header, table and hash words are the ones above with their four bytes reversed. From 0x88
// on, the strings are byte for byte the same, so the offsets and lengths used by the tests hold
// for both arrays.
const unsigned char kBigEndianMo[] = {
    0x95, 0x04, 0x12, 0xde, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x1c,
    0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x6c, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x88, 0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x89, 0x00, 0x00, 0x00, 0x0b,
    0x00, 0x00, 0x00, 0xa0, 0x00, 0x00, 0x00, 0x0d, 0x00, 0x00, 0x00, 0xac, 0x00, 0x00, 0x00, 0x06,
    0x00, 0x00, 0x00, 0xba, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0xc1, 0x00, 0x00, 0x00, 0x10,
    0x00, 0x00, 0x01, 0x22, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x33, 0x00, 0x00, 0x00, 0x0d,
    0x00, 0x00, 0x01, 0x38, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x46, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x25, 0x64, 0x20, 0xed, 0x8c, 0x8c, 0xec,
    0x9d, 0xbc, 0x00, 0x25, 0x64, 0x20, 0xed, 0x8c, 0x8c, 0xec, 0x9d, 0xbc, 0xeb, 0x93, 0xa4, 0x00,
    0x6d, 0x65, 0x6e, 0x75, 0x04, 0xec, 0xa4, 0x91, 0xec, 0xa7, 0x80, 0x00, 0xeb, 0xb3, 0x80, 0xed,
    0x99, 0x98, 0x20, 0xec, 0xa4, 0x91, 0x2e, 0x2e, 0x2e, 0x00, 0xec, 0xa4, 0x91, 0xec, 0xa7, 0x80,
    0x00, 0x4c, 0x61, 0x6e, 0x67, 0x75, 0x61, 0x67, 0x65, 0x3a, 0x20, 0x65, 0x6e, 0x0a, 0x43, 0x6f,
    0x6e, 0x74, 0x65, 0x6e, 0x74, 0x2d, 0x54, 0x79, 0x70, 0x65, 0x3a, 0x20, 0x74, 0x65, 0x78, 0x74,
    0x2f, 0x70, 0x6c, 0x61, 0x69, 0x6e, 0x3b, 0x20, 0x63, 0x68, 0x61, 0x72, 0x73, 0x65, 0x74, 0x3d,
    0x55, 0x54, 0x46, 0x2d, 0x38, 0x0a, 0x50, 0x6c, 0x75, 0x72, 0x61, 0x6c, 0x2d, 0x46, 0x6f, 0x72,
    0x6d, 0x73, 0x3a, 0x20, 0x6e, 0x70, 0x6c, 0x75, 0x72, 0x61, 0x6c, 0x73, 0x3d, 0x32, 0x3b, 0x20,
    0x70, 0x6c, 0x75, 0x72, 0x61, 0x6c, 0x3d, 0x28, 0x6e, 0x20, 0x21, 0x3d, 0x20, 0x31, 0x29, 0x3b,
    0x0a, 0x00, 0x25, 0x64, 0x20, 0x66, 0x69, 0x6c, 0x65, 0x00, 0x25, 0x64, 0x20, 0x66, 0x69, 0x6c,
    0x65, 0x73, 0x00, 0x48, 0x61, 0x6c, 0x74, 0x00, 0x43, 0x6f, 0x6e, 0x76, 0x65, 0x72, 0x74, 0x69,
    0x6e, 0x67, 0x2e, 0x2e, 0x2e, 0x00, 0x53, 0x74, 0x6f, 0x70, 0x00,
};

// Byte offsets of the two string tables, the same in both fixtures. Entry n takes eight bytes at
// table + 8 * n, length first and offset four bytes later, so entry 4 of the originals has its
// length at 0x1c + 32 = 0x3c and its offset at 0x40.
constexpr std::size_t kOriginals = 0x1c;
constexpr std::size_t kTranslations = 0x44;

// Returns a fresh copy, so a test can cut or patch the bytes without changing the arrays for the
// tests after it.
std::vector<std::byte> fixture(bool bigEndian)
{
    const auto* p = reinterpret_cast<const std::byte*>(bigEndian ? kBigEndianMo : kLittleEndianMo);
    // The arrays are brace lists and not string literals, so sizeof counts no extra terminator:
    // both are 0x14b bytes, ending with the NUL of "Stop".
    return {p, p + (bigEndian ? sizeof kBigEndianMo : sizeof kLittleEndianMo)};
}

// Overwrites four bytes in the byte order of the fixture being patched. For 0x14b the
// little-endian bytes are 4b 01 00 00 and the big-endian ones 00 00 01 4b. There is no bounds
// check, so at + 4 must not pass the end of the vector.
void putWord(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::byte((v >> (bigEndian ? 24 - 8 * i : 8 * i)) & 0xFF);
}

// A temporary folder whose path is a filesystem path.
struct TempFolder : test::TempDir {
    // Hides the base's path() so that callers can join names with the / operator. The call has to
    // be qualified: a plain path() would call this function again without end.
    fs::path path() const { return test::TempDir::path(); }
};

// Writes the bytes unchanged in binary mode. The stream is a temporary, so it is flushed and
// closed at the end of its statement, and the file can be loaded as soon as this returns.
void writeBytes(const fs::path& file, const std::vector<std::byte>& bytes)
{
    // The catalogue lives several folders deep under the temporary one. Folders that already exist
    // are not an error here.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 std::streamsize(bytes.size()));
}

// The parameter is the bigEndian flag for fixture(): true picks the big-endian bytes.
class CatalogueByteOrder : public testing::TestWithParam<bool> {};

// Runs the same expectations on both byte orders, covering what is a key, what is not, and how
// translate() differs from lookup() when there is no match.
TEST_P(CatalogueByteOrder, LooksUpExactMessages)
{
    auto catalogue = Catalogue::fromBytes(fixture(GetParam()));
    ASSERT_TRUE(catalogue) << catalogue.error().message;
    EXPECT_EQ(catalogue->size(), 4u);  // the header entry is not a message
    EXPECT_EQ(catalogue->lookup("중지"), "Stop");
    EXPECT_EQ(catalogue->lookup("변환 중..."), "Converting...");
    // The file stores the pair as "%d file", a NUL, then "%d files", and lookup() gives the part
    // before the NUL. The key side is cut in the same way, which is why the plural msgid below
    // finds nothing.
    EXPECT_EQ(catalogue->lookup("%d 파일"), "%d file");  // plural: the first form
    // A message with a context is stored under context, byte 0x04, msgid, so this key and the
    // plain "중지" are separate entries. The hex escape ends at the Korean letter because that is
    // not a hex digit.
    EXPECT_EQ(catalogue->lookup("menu\x04중지"), "Halt");
    // The empty msgid belongs to the header entry, whose text must not come out as a translation.
    EXPECT_EQ(catalogue->lookup(""), std::nullopt);
    EXPECT_EQ(catalogue->lookup("중"), std::nullopt);       // a prefix is not the text
    EXPECT_EQ(catalogue->lookup("중지 "), std::nullopt);
    EXPECT_EQ(catalogue->lookup("%d 파일들"), std::nullopt);  // the plural msgid is not a key
    // Where lookup() reports nullopt, translate() hands back the text it was given.
    EXPECT_EQ(catalogue->translate("없는 문장"), "없는 문장");
    EXPECT_EQ(catalogue->translate("중지"), "Stop");
}

// One way to break the fixture, with a note on what is wrong.
struct Broken {
    const char* note;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // flag lets a patch write its word in the file's own byte order; damage that just changes the
    // size ignores it.
    void (*damage)(std::vector<std::byte>&, bool bigEndian);
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Broken. It makes the parameter print as its note instead of as raw bytes.
void PrintTo(const Broken& broken, std::ostream* os) { *os << broken.note; }

class CatalogueBroken : public testing::TestWithParam<std::tuple<Broken, bool>> {};

// Checks the damage twice: parsed from memory it must give an error with a message, and loaded
// from disk it must fail without affecting what tr() returns.
TEST_P(CatalogueBroken, IsRefusedCleanly)
{
    const auto& [broken, bigEndian] = GetParam();
    SCOPED_TRACE(broken.note);
    std::vector<std::byte> bytes = fixture(bigEndian);
    broken.damage(bytes, bigEndian);
    auto catalogue = Catalogue::fromBytes(bytes);
    ASSERT_FALSE(catalogue);
    EXPECT_FALSE(catalogue.error().message.empty());

    // Installed through a file it leaves tr() untranslated.
    TempFolder dir;
    writeBytes(dir.path() / "default.mo", bytes);
    // The catalogue is process-wide, so one left by an earlier test would make tr() answer "Stop"
    // here. Clearing it first makes the untranslated result depend on this load alone.
    setCatalogue(nullptr);
    EXPECT_FALSE(loadCatalogue(dir.path() / "default.mo"));
    EXPECT_EQ(tr("중지"), "중지");
}

// Header words are magic at 0, revision at 4, count at 8 and the table offsets at 12 and 16. The
// wrapping cases aim at 32-bit sums: 0xFFFFFFF0 plus a 40-byte table comes to 0x18, and length
// 0xFFFFFFFF plus offset 0xba comes to 0xb9, both seemingly inside the file. An original table at
// 0x14b starts exactly at the end, leaving no room for an entry. With translation length 3, "Stop"
// would end at 0x149, where the byte is 'p' and not a NUL.
const Broken kBroken[] = {
    {"empty", [](std::vector<std::byte>& b, bool) { b.clear(); }},
    {"shorter than the header", [](std::vector<std::byte>& b, bool) { b.resize(20); }},
    {"translation table cut off", [](std::vector<std::byte>& b, bool) { b.resize(0x60); }},
    {"strings cut off", [](std::vector<std::byte>& b, bool) { b.resize(0x100); }},
    {"last NUL missing", [](std::vector<std::byte>& b, bool) { b.pop_back(); }},
    {"bad magic", [](std::vector<std::byte>& b, bool e) { putWord(b, 0, 0x12345678, e); }},
    {"revision 2", [](std::vector<std::byte>& b, bool e) { putWord(b, 4, 0x00020000, e); }},
    {"count 0xFFFFFFFF", [](std::vector<std::byte>& b, bool e) { putWord(b, 8, 0xFFFFFFFF, e); }},
    {"original table at the end", [](std::vector<std::byte>& b, bool e) { putWord(b, 12, 0x14b, e); }},
    {"translation table offset wraps", [](std::vector<std::byte>& b, bool e) { putWord(b, 16, 0xFFFFFFF0, e); }},
    {"string offset past the end", [](std::vector<std::byte>& b, bool e) { putWord(b, kOriginals + 36, 0x200, e); }},
    {"length plus offset wraps 32 bits",
     [](std::vector<std::byte>& b, bool e) { putWord(b, kOriginals + 32, 0xFFFFFFFF, e); }},
    {"length reaches past the NUL",
     [](std::vector<std::byte>& b, bool e) { putWord(b, kTranslations + 32, 3, e); }},
};

// Thirteen kinds of damage times two byte orders give 26 cases. The flag varies fastest, so Case5
// is the third kind of damage on the big-endian file.
INSTANTIATE_TEST_SUITE_P(Files, CatalogueBroken, testing::Combine(testing::ValuesIn(kBroken), testing::Bool()),
                         [](const auto& row) {
                             // Test names may hold just letters, digits and underscores, so the
                             // notes with their spaces cannot serve. The trace in the test shows
                             // the note instead.
                             return "Case" + std::to_string(row.index);
                         });

INSTANTIATE_TEST_SUITE_P(Both, CatalogueByteOrder, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? std::string("BigEndian") : std::string("LittleEndian");
                         });

// Two edited fixtures: one with its order broken, one with a repeated key. The file's own hash
// table is left as it was in both, so it no longer matches the entries.
TEST(Catalogue, UnsortedTableAndDuplicatesStillWork)
{
    // Swap original entries 3 and 4 (and their translations): the table is
    // no longer sorted, and lookups must not depend on it.
    std::vector<std::byte> bytes = fixture(false);
    // Entry 3 starts at table + 24 and entry 4 at table + 32, eight bytes each. Both tables must
    // be swapped alike, since an original and its translation are paired by index alone.
    for (std::size_t table : {kOriginals, kTranslations})
        std::swap_ranges(bytes.begin() + std::ptrdiff_t(table + 24), bytes.begin() + std::ptrdiff_t(table + 32),
                         bytes.begin() + std::ptrdiff_t(table + 32));
    auto catalogue = Catalogue::fromBytes(bytes);
    ASSERT_TRUE(catalogue) << catalogue.error().message;
    EXPECT_EQ(catalogue->lookup("중지"), "Stop");
    EXPECT_EQ(catalogue->lookup("변환 중..."), "Converting...");

    // Entry 2 made a second copy of entry 4: the first one in the file wins.
    bytes = fixture(false);
    // Entry 2, the "menu" one, now has the same key and the same translation as entry 4, both
    // pointing at the shared strings.
    for (std::size_t table : {kOriginals, kTranslations})
        std::copy_n(bytes.begin() + std::ptrdiff_t(table + 32), 8, bytes.begin() + std::ptrdiff_t(table + 16));
    // 13 and 0x138 are the length and offset of "Converting..." in the translations. With
    // different texts behind the equal keys, the lookup shows which entry won: "Stop" means entry
    // 2, "Converting..." would mean entry 4.
    putWord(bytes, kTranslations + 32, 13, false);  // entry 4 now says "Converting..."
    putWord(bytes, kTranslations + 36, 0x138, false);
    catalogue = Catalogue::fromBytes(bytes);
    ASSERT_TRUE(catalogue) << catalogue.error().message;
    EXPECT_EQ(catalogue->lookup("중지"), "Stop");
}

TEST(Catalogue, MissingFileIsAnError)
{
    TempFolder dir;
    auto catalogue = Catalogue::load(dir.path() / "none.mo");
    ASSERT_FALSE(catalogue);
    EXPECT_FALSE(catalogue.error().message.empty());
    // On Linux a folder can be opened for reading and the failure comes with the first read, so
    // this is a different path from the missing file.
    EXPECT_FALSE(Catalogue::load(dir.path()));  // a folder
}

// The three values as the environment would give them, nullptr for unset, and whether the rule
// should then choose Korean.
struct Locale {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool korean;
};

// The first value that is neither unset nor empty decides alone, even if a later one disagrees:
// "C.UTF-8" in LC_ALL gives false although both others say Korean. With nothing set the answer is
// false.
TEST(Catalogue, LanguageRuleTable)
{
    const Locale cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "ko_KR.UTF-8", true},
        {nullptr, nullptr, "ko", true},
        {nullptr, nullptr, "en_US.UTF-8", false},
        {nullptr, nullptr, "C", false},
        {nullptr, "ko_KR.UTF-8", "en_US.UTF-8", true},   // LC_MESSAGES before LANG
        {nullptr, "en_GB.UTF-8", "ko_KR.UTF-8", false},
        {"ko_KR.UTF-8", "en_US.UTF-8", "en_US.UTF-8", true},  // LC_ALL before both
        {"C.UTF-8", "ko_KR.UTF-8", "ko_KR.UTF-8", false},
        {"", "", "ko_KR.UTF-8", true},                   // empty counts as unset
        {"", "en_US", "ko_KR", false},
        {nullptr, nullptr, "kok_IN", true},              // begins with "ko"
        {nullptr, nullptr, "KO_KR", false},              // the rule is case-sensitive
        {nullptr, nullptr, "en_KO", false},
    };
    for (const Locale& c : cases)
        EXPECT_EQ(koreanLocale(c.lcAll, c.lcMessages, c.lang), c.korean)
            << (c.lcAll ? c.lcAll : "(unset)") << " / " << (c.lcMessages ? c.lcMessages : "(unset)") << " / "
            << (c.lang ? c.lang : "(unset)");
}

// Sets environment variables for one test and restores them after it.
class Environment {
public:
    // Passing nullptr unsets the variable. Changing the environment is not thread-safe, so no
    // other thread may be using it meanwhile.
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // The old value is copied into a string because the pointer from getenv may stop being
        // valid once the variable changes.
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores in reverse so that the oldest value of a name set twice is written last. In the
    // test below LC_ALL is first unset and later set to "en_US.UTF-8": undoing goes back to unset,
    // then to what it was before the test.
    ~Environment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    // In the order of the calls, with repeats kept. An empty optional means the variable was
    // unset, which differs from set but empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Steps through locale and forced language on one folder. The order matters: each
// initTranslation() must replace the state left by the one before it.
TEST(Translation, FollowsTheLocaleAndTheForcedLanguage)
{
    TempFolder dir;
    writeBytes(catalogueFile(dir.path()), fixture(false));
    EXPECT_EQ(catalogueFile(dir.path()), dir.path() / "locale/en/LC_MESSAGES/default.mo");

    Environment env;
    // LC_ALL unset and LC_MESSAGES empty are both passed over, so LANG is what decides.
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", "");
    env.set("LANG", "ko_KR.UTF-8");
    initTranslation(dir.path());
    EXPECT_EQ(tr("중지"), "중지");  // Korean even though the catalogue exists
    initTranslation(dir.path(), "en");
    EXPECT_EQ(tr("중지"), "Stop");

    // LANG still says Korean, so "Stop" below shows that LC_ALL takes precedence and that a
    // language forced earlier is not needed.
    env.set("LC_ALL", "en_US.UTF-8");
    initTranslation(dir.path());
    EXPECT_EQ(tr("중지"), "Stop");
    EXPECT_EQ(tr("없는 문장"), "없는 문장");
    // The English catalogue is installed at this point, so forcing "ko" has to remove it and not
    // merely skip loading.
    initTranslation(dir.path(), "ko");
    EXPECT_EQ(tr("중지"), "중지");

    // No catalogue beside the executable: the Korean texts stand.
    TempFolder empty;
    initTranslation(empty.path(), "en");
    EXPECT_EQ(tr("중지"), "중지");
    // Leaves no catalogue behind for later tests in the same process.
    setCatalogue(nullptr);
}

// Three threads call tr() while this one keeps replacing the catalogue. It checks the texts that
// come back, and also gives a thread or address sanitizer something to work on.
TEST(Translation, CanBeCalledWhileTheCatalogueChanges)
{
    auto catalogue = Catalogue::fromBytes(fixture(true));
    ASSERT_TRUE(catalogue);
    const auto shared = std::make_shared<const Catalogue>(catalogue.take());
    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const std::string s = tr("중지");
                // The Korean text is right until the first catalogue is installed, and "Stop"
                // after that. Anything else would mean a torn or freed string. The threads report
                // through an atomic flag, which the main thread checks after joining.
                if (s != "Stop" && s != "중지")
                    wrong = true;
            }
        });
    // Even rounds install a fresh copy that the test keeps no reference to, so the next round can
    // drop its last owner while a reader is still using it. Odd rounds go back to the shared one.
    for (int i = 0; i < 2000; ++i)
        setCatalogue(i % 2 ? shared : std::make_shared<const Catalogue>(*shared));
    // Joining comes before the reset and the check: the readers refer to the local flag, and
    // destroying a joinable thread would end the process.
    for (std::thread& t : readers)
        t.join();
    setCatalogue(nullptr);
    EXPECT_FALSE(wrong);
}

// The project's own catalogue, compiled by msgfmt as the build does.
TEST(Translation, ProjectCatalogueCompilesAndTranslates)
{
    const fs::path po = fs::path(VANTELO_SOURCE_DIR) / "po/en.po";
    // A machine without gettext, or a tree without the .po file, skips the test instead of failing
    // it. The redirection keeps the probe's output out of the test log.
    if (!fs::exists(po) || std::system("msgfmt --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "msgfmt or po/en.po not available";
    TempFolder dir;
    const fs::path mo = dir.path() / "default.mo";
    // The quotes keep a path with spaces as one argument. With --check, msgfmt also rejects a bad
    // header or mismatched format strings, so such a mistake in the .po file fails at the next
    // line.
    const std::string command = "msgfmt --check -o '" + mo.string() + "' '" + po.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto catalogue = Catalogue::load(mo);
    ASSERT_TRUE(catalogue) << catalogue.error().message;
    // "변환 " and "변환" differ just by the trailing blank and have to stay separate entries, as
    // lookups match the exact text.
    const std::pair<const char*, const char*> expected[] = {
        {"변환 ", "Convert "},
        {"변환", "Convert"},
        {"중지", "Stop"},
        {"* 전체 %d 파일", "* Total %d files"},
        {"파일을 읽어들일 수 없습니다.", "Cannot read the file."},
        {"이미지 변환 실패", "Image conversion failed"},
        {"파일을 저장할 수 없습니다.", "Cannot save the file."},
        {"폴더를 생성할 수 없습니다.", "Cannot create the folder."},
        {"오류발생 : %d", "Errors : %d"},
        {"리소스가 부족합니다.", "Resources are insufficient."},
        {"변환 중...", "Converting..."},
    };
    for (const auto& [korean, english] : expected)
        EXPECT_EQ(catalogue->lookup(korean), english) << korean;
}

}  // namespace
}  // namespace vantelo
