// The message catalogue: a GNU .mo reader, the language rule and the
// process-wide tr() every caption and message passes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace vantelo {

/// Catalogue files larger than this are refused unread.
constexpr std::size_t kMaxCatalogueBytes = std::size_t(64) << 20;

/// The translations of one compiled catalogue (a GNU .mo file), msgid -> msgstr.
class Catalogue {
public:
    /// Parses .mo bytes of either byte order. Every table entry and string is
    /// checked against the bytes present; a broken or truncated file is an Error.
    /// Plural entries are kept under their singular msgid with their first form;
    /// the header entry (empty msgid) and empty translations are left out.
    static Result<Catalogue> fromBytes(std::span<const std::byte> bytes);

    /// Reads and parses a .mo file.
    static Result<Catalogue> load(const std::filesystem::path& file);

    /// The translation of an exact msgid, or nothing.
    std::optional<std::string_view> lookup(std::string_view msgid) const;

    /// The translation, or the text itself when the catalogue lacks it.
    std::string translate(std::string_view text) const;

    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {  // offsets into m_data, so that copies stay valid
        std::uint32_t id, idLength, text, textLength;
    };
    std::string_view at(std::uint32_t offset, std::uint32_t length) const
    {
        return std::string_view(m_data.data() + offset, length);
    }

    std::vector<char> m_data;      // the file's bytes
    std::vector<Entry> m_entries;  // sorted by msgid, no duplicates
};

/// The language rule: Korean when the first of LC_ALL, LC_MESSAGES and LANG that
/// is set and not empty begins with "ko". Null means unset.
bool koreanLocale(const char* lcAll, const char* lcMessages, const char* lang);

/// Where the English catalogue lies: <dir>/locale/en/LC_MESSAGES/default.mo.
std::filesystem::path catalogueFile(const std::filesystem::path& executableDir);

/// Chooses the language and installs the catalogue for tr(). A forced language
/// (from the command line, "ko" or "en") replaces the locale rule: one beginning
/// with "ko" is Korean, any other is English. Korean installs no catalogue;
/// English loads catalogueFile(executableDir), and when that fails no catalogue
/// is installed and the Korean texts stand.
void initTranslation(const std::filesystem::path& executableDir,
                     const std::optional<std::string>& forcedLanguage = std::nullopt);

/// Installs a catalogue for tr(); null removes it.
void setCatalogue(std::shared_ptr<const Catalogue> catalogue);

/// Loads a .mo file and installs it; on failure the current catalogue stays
/// and the result says why.
Status loadCatalogue(const std::filesystem::path& file);

/// Translates a Korean text through the installed catalogue; a text it lacks,
/// or any text when none is installed, comes back unchanged. Safe to call from
/// any thread.
std::string tr(std::string_view korean);

}  // namespace vantelo
