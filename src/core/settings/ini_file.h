// IniFile: an INI document kept line by line, so that writing it back keeps
// comments, blank lines and every section and key this program does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace vantelo {

/// An INI document. Section and key names compare without regard to ASCII case,
/// as INI readers have always done; the first section and the first key of a
/// name win when a file repeats them.
///
///   ; comment            kept as it stands
///   [CONFIG]             section header
///   JPEGQ = 80           key "JPEGQ", value "80" (blanks around both trimmed)
///   garbage line         kept as it stands, skipped by lookups
class IniFile {
public:
    /// Parses INI text. Nothing is rejected: a line that is not a section header
    /// or a key=value pair is kept and skipped by lookups. A line holding a
    /// control character other than tab and carriage return (a NUL from a
    /// half-written or binary file) marks the document as damaged: lookups stop
    /// before that line, while writing the document back still keeps every line.
    static IniFile parse(std::string_view text);

    /// The document as text: unchanged lines byte for byte, new lines with the
    /// document's own line ending.
    std::string text() const;

    /// The value of a key, or nothing when the section or key is absent (or
    /// lies after the damage of a damaged document).
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    /// Replaces the key's value in place, or appends the key at the end of its
    /// section, creating the section at the end of the document. Returns false
    /// and changes nothing when a name or the value holds a control character
    /// such as a line break, or a name is empty or holds '=', '[' or ']': such a
    /// line could not be read back as written.
    bool setValue(std::string_view section, std::string_view key, std::string_view value);

    /// True when the section is present (before any damage).
    bool hasSection(std::string_view section) const;

    /// True when a line holds a control character (see parse).
    bool damaged() const { return m_intactLines < m_lines.size(); }

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string text;    // the line without its line ending
        std::string ending;  // "\n", "\r\n", or "" for a last line without one
        Kind kind = Kind::Other;
        std::string name;   // section or key name, trimmed
        std::string value;  // key value, trimmed
    };

    // [first body line, one past the last body line] of the first section of
    // that name among the first `limit` lines; nothing when it is absent.
    std::optional<std::pair<std::size_t, std::size_t>> sectionBody(std::string_view section,
                                                                   std::size_t limit) const;
    void insertLine(std::size_t at, Line line);

    std::vector<Line> m_lines;
    std::size_t m_intactLines = 0;  // lines before the first damaged one
    bool m_byteOrderMark = false;
    std::string m_newline = "\n";
};

/// Files larger than this are not read as INI files.
constexpr std::size_t kMaxIniFileBytes = std::size_t(4) << 20;

/// Reads and parses an INI file. An open or read error, something that is not a
/// regular file, or a file larger than kMaxIniFileBytes is an Error.
Result<IniFile> readIniFile(const std::filesystem::path& file);

/// Writes the document atomically: a new file beside the target, then a rename
/// over it. An existing file keeps its permissions; a symbolic link is followed
/// and its target replaced. The folder must exist.
Status writeIniFile(const std::filesystem::path& file, const IniFile& document);

/// Reads an INI file that exists; nothing when it is missing or unreadable.
std::optional<IniFile> readExistingIniFile(const std::filesystem::path& file);

/// Reads an INI integer: decimal, or hexadecimal after "0x" or "$", with an
/// optional sign; hexadecimal up to 0xFFFFFFFF wraps to a 32-bit value.
/// Nothing when the text is not such a number or does not fit 32 bits.
std::optional<std::int32_t> parseIniInteger(std::string_view text);

}  // namespace vantelo
