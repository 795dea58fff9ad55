// INI documents that keep what they do not understand, and their atomic writing.
#include "settings/ini_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantelo {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A carriage return counts as blank, so one left in the middle of mixed line endings does not end
// up in a name or value. Newline is absent because parse has already split on it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Section and key names match without regard to case, for ASCII letters only; other bytes must be
// identical.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// Control characters never belong in an INI text; tab and a stray carriage
// return are blanks.
bool holdsControl(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r')
            return true;
    return false;
}

bool validName(std::string_view name)
{
    // An '=' in a key would move the split when the line is read back, and a ']' would close a
    // section header early. The carriage return is looked for separately because holdsControl lets
    // it through.
    return !trimmed(name).empty() && !holdsControl(name) && name.find('\r') == std::string_view::npos &&
           name.find_first_of("=[]") == std::string_view::npos;
}

// Reads errno, so it has to be called before anything else, such as close, can overwrite it.
std::string errnoText(const std::string& what, const std::filesystem::path& file)
{
    return what + " " + file.string() + ": " + std::strerror(errno);
}

// Writes all bytes, retrying after interruptions and short writes.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace

// Splits the text into lines and classifies each one, but keeps the original text and ending
// beside the parsed name and value. That is why text() gives back an unedited document byte for
// byte, with comments, blank lines and unrecognised lines included. Parsing cannot fail; damage
// only limits how far values are read.
IniFile IniFile::parse(std::string_view text)
{
    IniFile doc;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        doc.m_byteOrderMark = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    bool newlineChosen = false;
    std::optional<std::size_t> firstDamaged;
    while (!text.empty()) {
        Line line;
        const std::size_t eol = text.find('\n');
        std::string_view raw = text.substr(0, eol);
        if (eol == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(eol + 1);
            line.ending = "\n";
            // Only a carriage return directly before the newline belongs to the ending. The ending
            // is stored per line, so files with mixed endings are not normalised.
            if (!raw.empty() && raw.back() == '\r') {
                raw.remove_suffix(1);
                line.ending = "\r\n";
            }
            if (!newlineChosen) {
                doc.m_newline = line.ending;  // new lines follow the first line's ending
                newlineChosen = true;
            }
        }
        line.text = raw;
        if (holdsControl(raw)) {
            // Remembers the index of the first line holding a control character. value() and
            // hasSection() look no further than that line, though the text from there on is still
            // kept and written.
            if (!firstDamaged)
                firstDamaged = doc.m_lines.size();
        } else {
            const std::string_view t = trimmed(raw);
            // Anything after the ']' is ignored for the name but stays in the text. A line
            // starting with '[' never becomes a key, even if it has an '=' and no closing bracket.
            if (!t.empty() && t.front() == '[') {
                const std::size_t close = t.find(']');
                if (close != std::string_view::npos) {
                    line.kind = Kind::Section;
                    line.name = trimmed(t.substr(1, close - 1));
                }
            } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
                // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c". A line
                // with nothing before the '=' is kept as plain text.
                const std::size_t eq = t.find('=');
                if (eq != std::string_view::npos && !trimmed(t.substr(0, eq)).empty()) {
                    line.kind = Kind::Key;
                    line.name = trimmed(t.substr(0, eq));
                    line.value = trimmed(t.substr(eq + 1));
                }
            }
        }
        doc.m_lines.push_back(std::move(line));
    }
    // Without damage this equals the number of lines, so the whole document is readable.
    doc.m_intactLines = firstDamaged.value_or(doc.m_lines.size());
    return doc;
}

std::string IniFile::text() const
{
    std::string out;
    if (m_byteOrderMark)
        out += kByteOrderMark;
    for (const Line& line : m_lines) {
        out += line.text;
        out += line.ending;
    }
    return out;
}

// Finds the lines between a section's header and the next header, as a half-open range of indexes
// below limit. Only the first section of that name counts. The range may be empty, when the header
// is followed at once by another or by the limit.
std::optional<std::pair<std::size_t, std::size_t>> IniFile::sectionBody(std::string_view section,
                                                                        std::size_t limit) const
{
    for (std::size_t i = 0; i < limit; ++i) {
        if (m_lines[i].kind != Kind::Section || !sameName(m_lines[i].name, section))
            continue;
        std::size_t end = i + 1;
        while (end < limit && m_lines[end].kind != Kind::Section)
            ++end;
        return std::pair{i + 1, end};
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const auto body = sectionBody(section, m_intactLines);
    if (!body)
        return std::nullopt;
    // When a key is repeated the first one wins, which is also the one setValue changes.
    for (std::size_t i = body->first; i < body->second; ++i)
        if (m_lines[i].kind == Kind::Key && sameName(m_lines[i].name, key))
            return m_lines[i].value;
    return std::nullopt;
}

bool IniFile::hasSection(std::string_view section) const
{
    return sectionBody(section, m_intactLines).has_value();
}

void IniFile::insertLine(std::size_t at, Line line)
{
    // Only the last line of a document can lack an ending. Adding y=2 after a final "x=1" without
    // this would produce "x=1y=2" on one line.
    if (at > 0 && m_lines[at - 1].ending.empty())
        m_lines[at - 1].ending = m_newline;  // the old last line had no line ending
    line.ending = m_newline;
    m_lines.insert(m_lines.begin() + std::ptrdiff_t(at), std::move(line));
    // Keeps the boundary at the same damaged line. Inserting exactly at the boundary puts the new
    // line before the damage, so it counts as intact too.
    if (at <= m_intactLines)
        ++m_intactLines;
}

// Changes the key where it stands, or adds it to its section, or appends a new section, in that
// order of preference. Returns false and leaves the document untouched when a name or the value
// could not be stored in a line.
bool IniFile::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    if (!validName(section) || !validName(key) || holdsControl(value) ||
        value.find('\r') != std::string_view::npos)
        return false;
    section = trimmed(section);
    key = trimmed(key);
    // Blanks around a value would be trimmed away when read back; keep them
    // out so that what is written is what is read.
    value = trimmed(value);

    Line keyLine;
    keyLine.kind = Kind::Key;
    keyLine.name = key;
    keyLine.value = value;
    keyLine.text = std::string(key) + "=" + std::string(value);

    // Searches all lines, not just the intact ones, so an existing section after a damaged line is
    // edited and not duplicated.
    if (const auto body = sectionBody(section, m_lines.size())) {
        for (std::size_t i = body->first; i < body->second; ++i) {
            Line& line = m_lines[i];
            if (line.kind == Kind::Key && sameName(line.name, key)) {
                line.value = value;
                // Keeps the file's own spelling of the key and the line's ending, but blanks
                // around the '=' are dropped: "Key = 1" becomes "Key=2".
                line.text = line.name + "=" + std::string(value);
                return true;
            }
        }
        // After the section's last non-blank line, so that a blank line
        // separating it from the next section stays where it is.
        std::size_t at = body->first;
        // For "[a]", "x=1", an empty line and "[b]", the body is 1 to 3 and at becomes 2, just
        // after x=1. Comments count as non-blank, so the key goes below them. In an empty section
        // it goes right under the header.
        for (std::size_t i = body->first; i < body->second; ++i)
            if (!trimmed(m_lines[i].text).empty())
                at = i + 1;
        insertLine(at, std::move(keyLine));
        return true;
    }

    // Sets the new section apart with one blank line, unless the document is empty or already ends
    // in one.
    if (!m_lines.empty() && !trimmed(m_lines.back().text).empty())
        insertLine(m_lines.size(), Line{});
    Line header;
    header.kind = Kind::Section;
    header.name = section;
    header.text = "[" + std::string(section) + "]";
    insertLine(m_lines.size(), std::move(header));
    insertLine(m_lines.size(), std::move(keyLine));
    return true;
}

Result<IniFile> readIniFile(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error::io(errnoText("cannot open", file));
    // Checked on the open descriptor, not the path, so the file examined is the one that is read.
    // Directories and devices are refused here.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > kMaxIniFileBytes) {
        ::close(fd);
        return Error::io("not a readable INI file: " + file.string());
    }
    std::string bytes;
    // The reported size only sets the reservation; the loop reads until end of file and applies
    // the limit again to what really arrives.
    bytes.reserve(std::size_t(st.st_size));
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The message is built before close, which may change errno.
            Error error = Error::io(errnoText("cannot read", file));
            ::close(fd);
            return error;
        }
        if (n == 0)
            break;
        if (bytes.size() + std::size_t(n) > kMaxIniFileBytes) {  // the file grew while being read
            ::close(fd);
            return Error::io("not a readable INI file: " + file.string());
        }
        bytes.append(chunk, std::size_t(n));
    }
    ::close(fd);
    return IniFile::parse(bytes);
}

// Writes the document to a new file beside the target and renames it over the target once
// everything is on disk. A reader sees either the old contents or the new ones, and after a
// failure before the rename the old file is still there.
Status writeIniFile(const std::filesystem::path& file, const IniFile& document)
{
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    std::filesystem::path target = file;
    // Renaming over a symbolic link would replace the link itself, so the file it points to
    // becomes the target.
    if (std::filesystem::is_symlink(file, ec)) {
        target = std::filesystem::weakly_canonical(file, ec);
        if (ec)
            return Error::io("cannot follow the link " + file.string() + ": " + ec.message());
    }
    // The temporary file must be in the target's own folder, because rename does not work across
    // file systems. A bare file name has an empty parent, which stands for the current folder.
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";

    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;

    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The process id keeps separate processes apart and the counter keeps threads and repeated
        // calls apart. O_EXCL turns a leftover file of the same name into EEXIST, and the next
        // attempt uses a new number.
        temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                         std::to_string(counter.fetch_add(1)));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Error::io(errnoText("cannot create", temp));
    }
    if (fd < 0)
        return Error::io("cannot create a temporary file in " + folder.string());

    bool ok = writeAll(fd, document.text());
    // The new file was created with 0666 less the umask, so an existing file's permission bits are
    // copied over. A file made private would otherwise become readable to others after a save.
    if (ok && existed)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    // Flushed before the rename; otherwise a crash could leave the target's name on a file whose
    // contents never reached the disk.
    if (ok)
        ok = ::fsync(fd) == 0;
    Error error;
    // Each step above is skipped once one has failed, so errno still belongs to the failing step.
    if (!ok)
        error = Error::io(errnoText("cannot write", temp));
    // Some file systems report a failed write only at close, so this result counts as well, unless
    // an earlier error is already recorded.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = Error::io(errnoText("cannot write", temp));
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = Error::io(errnoText("cannot replace", target));
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return error;
    }
    return Status::success();
}

// Accepts an optional sign, then decimal digits or hexadecimal after "0x" or "$". The whole text
// must be a number: blanks, trailing characters, a lone sign or a lone "$" give nothing.
std::optional<std::int32_t> parseIniInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Decimal may reach 2147483647, or 2147483648 after a minus sign. Hexadecimal may fill all 32
    // bits whatever the sign.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        // Tested after every digit, so value never exceeds 32 bits before the next multiplication
        // and the 64-bit arithmetic cannot overflow, however long the text is.
        if (value > limit)
            return std::nullopt;
    }
    // Hexadecimal is a 32-bit pattern: $FF00000D is the colour -16777203.
    const std::uint32_t bits = negative ? 0u - std::uint32_t(value) : std::uint32_t(value);
    return std::int32_t(bits);
}


// A missing file and one that cannot be read both give nothing, and the reason is dropped; callers
// that need it use readIniFile. A file with damaged lines still yields a document.
std::optional<IniFile> readExistingIniFile(const std::filesystem::path& ini)
{
    std::error_code ec;
    if (!std::filesystem::exists(ini, ec))
        return std::nullopt;
    auto doc = readIniFile(ini);
    if (!doc)
        return std::nullopt;
    return doc.take();
}

}  // namespace vantelo
