// GNU .mo reading, the language rule and the process-wide translation.
#include "settings/catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "imagefiles/byte_order.h"

namespace vantelo {
namespace {

namespace fs = std::filesystem;

// A little-endian file begins with the bytes DE 12 04 95. The magic number is checked in both byte
// orders, and the order that matches is used for every later word.
constexpr std::uint32_t kMoMagic = 0x950412DEu;
constexpr std::size_t kHeaderBytes = 28;  // magic, revision, count, two table offsets, hash size and offset

// The 32-bit word at at, which the caller has checked lies inside bytes.
std::uint32_t readWord(std::span<const std::byte> bytes, std::size_t at, bool bigEndian)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
    return bigEndian ? be32(p) : le32(p);
}

// Guards only the g_catalogue pointer. The catalogue behind it is const, so readers need no lock
// once they hold their own reference.
std::mutex g_catalogueMutex;
std::shared_ptr<const Catalogue> g_catalogue;

// Returns a counted reference taken under the lock, so a translation in progress keeps its
// catalogue alive even if setCatalogue replaces it meanwhile.
std::shared_ptr<const Catalogue> installedCatalogue()
{
    std::lock_guard lock(g_catalogueMutex);
    return g_catalogue;
}

}  // namespace

// Checks the header, then both tables, then each string, and only then copies the bytes and sorts
// the entries. Each stage relies on the bounds the one before it proved.
Result<Catalogue> Catalogue::fromBytes(std::span<const std::byte> bytes)
{
    // Must come before any readWord call: the header words are read without further checks.
    if (bytes.size() < kHeaderBytes)
        return Error::corrupt("message catalogue shorter than its header");
    if (bytes.size() > kMaxCatalogueBytes)
        return Error::unsupported("message catalogue larger than 64 MiB");
    bool bigEndian = false;
    if (readWord(bytes, 0, false) != kMoMagic) {
        if (readWord(bytes, 0, true) != kMoMagic)
            return Error::corrupt("not a message catalogue (bad magic number)");
        bigEndian = true;
    }
    const auto word = [&](std::size_t at) { return readWord(bytes, at, bigEndian); };
    // The upper 16 bits are the major revision, and 0 and 1 are accepted. 0x00010001 passes as
    // major 1, while 0x00020000 is refused.
    if ((word(4) >> 16) > 1)
        return Error::unsupported("message catalogue revision " + std::to_string(word(4) >> 16));

    // Widened to 64 bits so that the sums below cannot wrap: a table offset near 4 GiB plus count
    // * 8 stays a large number and fails the comparison.
    const std::uint64_t count = word(8);
    const std::uint64_t originals = word(12);
    const std::uint64_t translations = word(16);
    const std::uint64_t size = bytes.size();
    // Both tables of count (length, offset) pairs lie inside the file.
    if (count > size / 8 || originals + count * 8 > size || translations + count * 8 > size)
        return Error::corrupt("message catalogue tables past the end of the file");

    // A string is length bytes at offset followed by a NUL, all inside the file.
    const auto stringAt = [&](std::uint64_t table, std::uint64_t i, Entry& e, bool isId) -> bool {
        const std::uint32_t length = word(std::size_t(table + i * 8));
        const std::uint32_t offset = word(std::size_t(table + i * 8 + 4));
        // The comparison is >= because the terminating NUL needs a place too. In a file of 100
        // bytes, offset 90 with length 9 puts the NUL at byte 99 and passes; length 10 would put
        // it at 100 and is refused.
        if (std::uint64_t(offset) + length >= size || bytes[std::size_t(offset) + length] != std::byte{0})
            return false;
        // Plural entries hold their forms NUL-separated; the first one counts.
        std::uint32_t first = 0;
        // For "file", NUL, "files" the length is 10 and this stops at 4, so the entry is found
        // under "file".
        while (first < length && bytes[offset + first] != std::byte{0})
            ++first;
        (isId ? e.id : e.text) = offset;
        (isId ? e.idLength : e.textLength) = first;
        return true;
    };

    Catalogue catalogue;
    catalogue.m_entries.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        Entry e{};
        if (!stringAt(originals, i, e, true) || !stringAt(translations, i, e, false))
            return Error::corrupt("message catalogue string " + std::to_string(i) + " past the end of the file");
        if (e.idLength > 0 && e.textLength > 0)  // not the header, not untranslated
            catalogue.m_entries.push_back(e);
    }
    // The offsets in the entries count from the start of the file, so the whole file is copied
    // unchanged. This has to happen before the sort, whose comparison reads the msgids from
    // m_data.
    catalogue.m_data.resize(bytes.size());
    std::transform(bytes.begin(), bytes.end(), catalogue.m_data.begin(),
                   [](std::byte b) { return static_cast<char>(b); });

    // The file's own order is meant to be sorted, but nothing here relies on it.
    const auto idOf = [&](const Entry& e) { return catalogue.at(e.id, e.idLength); };
    // Stable, so entries with the same msgid keep their file order and std::unique below keeps the
    // one that came first. The sorted order is what lookup's binary search depends on.
    std::stable_sort(catalogue.m_entries.begin(), catalogue.m_entries.end(),
                     [&](const Entry& a, const Entry& b) { return idOf(a) < idOf(b); });
    const auto last = std::unique(catalogue.m_entries.begin(), catalogue.m_entries.end(),
                                  [&](const Entry& a, const Entry& b) { return idOf(a) == idOf(b); });
    catalogue.m_entries.erase(last, catalogue.m_entries.end());
    return catalogue;
}

// The size is checked before the buffer is allocated. A file that shrinks before the read gives an
// Io error, and an empty one is refused by fromBytes as shorter than its header.
Result<Catalogue> Catalogue::load(const fs::path& file)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec)
        return Error::io("cannot read " + file.string() + ": " + ec.message());
    if (size > kMaxCatalogueBytes)
        return Error::unsupported("message catalogue larger than 64 MiB: " + file.string());
    std::ifstream in(file, std::ios::binary);
    std::vector<std::byte> bytes(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return Error::io("cannot read " + file.string());
    return fromBytes(bytes);
}

// Binary search by byte comparison, the same order fromBytes sorted by. The view returned points
// into m_data and must not outlive this catalogue.
std::optional<std::string_view> Catalogue::lookup(std::string_view msgid) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), msgid,
                                     [&](const Entry& e, std::string_view id) { return at(e.id, e.idLength) < id; });
    if (it == m_entries.end() || at(it->id, it->idLength) != msgid)
        return std::nullopt;
    return at(it->text, it->textLength);
}

std::string Catalogue::translate(std::string_view text) const
{
    return std::string(lookup(text).value_or(text));
}

bool koreanLocale(const char* lcAll, const char* lcMessages, const char* lang)
{
    // The first value that is set and not empty decides alone: with LC_ALL "C" and LANG
    // "ko_KR.UTF-8" the answer is false.
    for (const char* value : {lcAll, lcMessages, lang})
        if (value && *value)
            return std::string_view(value).starts_with("ko");
    return false;
}

fs::path catalogueFile(const fs::path& executableDir)
{
    return executableDir / "locale" / "en" / "LC_MESSAGES" / "default.mo";
}

void initTranslation(const fs::path& executableDir, const std::optional<std::string>& forcedLanguage)
{
    const bool korean = forcedLanguage
                            ? std::string_view(*forcedLanguage).starts_with("ko")
                            : koreanLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    // Cleared first because loadCatalogue leaves the current catalogue in place when it fails;
    // without this an earlier English catalogue would survive a switch to Korean or a failed load.
    setCatalogue(nullptr);
    if (!korean)
        (void)loadCatalogue(catalogueFile(executableDir));  // on failure the Korean texts stand
}

void setCatalogue(std::shared_ptr<const Catalogue> catalogue)
{
    std::lock_guard lock(g_catalogueMutex);
    g_catalogue = std::move(catalogue);
}

Status loadCatalogue(const fs::path& file)
{
    // Reading and parsing happen outside the lock, so threads in tr() wait only for the pointer
    // swap in setCatalogue.
    auto catalogue = Catalogue::load(file);
    if (!catalogue)
        return catalogue.error();
    setCatalogue(std::make_shared<const Catalogue>(catalogue.take()));
    return {};
}

std::string tr(std::string_view korean)
{
    if (const auto catalogue = installedCatalogue())
        return catalogue->translate(korean);
    return std::string(korean);
}

}  // namespace vantelo
