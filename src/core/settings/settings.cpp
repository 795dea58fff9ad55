// Loading, clamping and saving the Settings record, the window placement and
// the INI file's location.
#include "settings/settings.h"

#include "settings/ini_file.h"

#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <variant>

#include <pwd.h>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vantelo {
namespace {

namespace fs = std::filesystem;

// Moves settings between an INI document and a Settings record through a table that pairs key
// names with pointers to members. Loading walks that table, converts the text or copies a default
// into the member, then raises values that are too small. Saving from the dialog looks keys up in
// the same table, turns members into text and writes the whole document back, so entries it does
// not touch survive. Window placement goes through the same document class under
// kPlacementSection. Saving the last path or a placement needs a readable file, which
// saveDialogSettings creates when it is missing.
static_assert(std::is_same_v<std::int32_t, int>, "colours share the integer keys' reader");

using Field = std::variant<int Settings::*, bool Settings::*, std::string Settings::*>;

// One row of the table. The variant lets int, bool and string members share one list, and
// std::visit picks the conversion by member type. A row alone makes loadSettings read the key; the
// dialog writes it only if kDialogKeys names it too.
struct KeyField {
    std::string_view key;
    Field field;
};

// Every key of section "CONFIG", in the order the loader reads them.
const KeyField kKeys[] = {
    {"JPEGQ", &Settings::jpegQuality},
    {"GIFDI", &Settings::gifCode},
    {"TIFFC", &Settings::tiffCompression},
    {"OVERWRITE", &Settings::overwrite},
    {"BKGCL", &Settings::backColour},
    {"SELCL", &Settings::selectColour},
    {"SIZEX", &Settings::thumbWidth},
    {"SIZEY", &Settings::thumbHeight},
    {"EXIF", &Settings::exif},
    {"EXIFPHOTO", &Settings::exifPhoto},
    {"USEEXIMAGE", &Settings::useShellPreview},
    {"FILEICON", &Settings::fileIcon},
    {"MAXIMAGE", &Settings::maxImage},
    {"SAMPLEMODE", &Settings::sampleMode},
    {"SAMPLEMODEW", &Settings::sampleModeW},
    {"J2KLOSSLESS", &Settings::j2kLossless},
    {"PNGLVL", &Settings::pngLevel},
    {"J2KQUALITY", &Settings::j2kQuality},
    {"LASTPATH", &Settings::lastPath},
    {"FOLDERDRAG", &Settings::folderDrag},
    {"FOLDERREADONLY", &Settings::folderReadOnly},
    // Codec settings of the newer formats; no dialog control writes them.
    {"WEBPQUALITY", &Settings::webpQuality},
    {"WEBPLOSSLESS", &Settings::webpLossless},
    {"AVIFQUALITY", &Settings::avifQuality},
    {"JXLQUALITY", &Settings::jxlQuality},
    {"JXLLOSSLESS", &Settings::jxlLossless},
    {"KEEPMETADATA", &Settings::keepMetadata},
    {"EXIFORIENT", &Settings::exifOrient},
    {"AUTOORIENT", &Settings::autoOrient},
};

// The keys the settings dialog writes, in the order it writes them.
constexpr std::string_view kDialogKeys[] = {
    "JPEGQ",    "GIFDI",      "TIFFC",    "OVERWRITE",  "SELCL",       "BKGCL",  "SIZEX",
    "SIZEY",    "EXIF",       "EXIFPHOTO", "USEEXIMAGE", "FILEICON",   "MAXIMAGE", "SAMPLEMODE",
    "SAMPLEMODEW", "J2KLOSSLESS", "PNGLVL", "J2KQUALITY", "FOLDERDRAG",
    "EXIFORIENT",
};

// Finds a row by exact, case-sensitive match, unlike lookups in the INI document, so names in
// kDialogKeys must be spelled as they are in kKeys.
const KeyField& keyField(std::string_view key)
{
    for (const KeyField& k : kKeys)
        if (k.key == key)
            return k;
    std::abort();  // a name missing from kKeys is a programmer error
}

// Gives the text that readField turns back into the same value. Colours come out as signed
// decimal: 0xFF00000D is stored as "-16777203".
std::string storedText(const Settings& settings, const Field& field)
{
    struct Visitor {
        const Settings& s;
        std::string operator()(int Settings::*f) const { return std::to_string(s.*f); }
        std::string operator()(bool Settings::*f) const { return s.*f ? "1" : "0"; }
        std::string operator()(std::string Settings::*f) const { return s.*f; }
    };
    return std::visit(Visitor{settings}, field);
}

// Sets one field from its stored text; a text that is not a number gives the default.
void readField(Settings& settings, const Field& field, const std::string& text, const Settings& defaults)
{
    struct Visitor {
        Settings& s;
        const std::string& text;
        const Settings& d;
        void operator()(int Settings::*f) const { s.*f = parseIniInteger(text).value_or(d.*f); }
        void operator()(bool Settings::*f) const
        {
            // Any nonzero number counts as true, so "2" gives true and "0" false, while "yes" is
            // no number and gives the default.
            const auto n = parseIniInteger(text);
            s.*f = n ? *n != 0 : d.*f;
        }
        void operator()(std::string Settings::*f) const { s.*f = text; }
    };
    std::visit(Visitor{settings, text, defaults}, field);
}

// The generic lambda is built once for each member type in the variant, so a new type in Field
// needs no change here, whereas the two Visitor structs need another overload.
void copyField(Settings& to, const Settings& from, const Field& field)
{
    std::visit([&](auto member) { to.*member = from.*member; }, field);
}

// Reads an existing INI file; nothing when it is missing or unreadable.
std::optional<IniFile> existingIni(const fs::path& ini)
{
    std::error_code ec;
    // With an error code the check does not throw; a failed query counts as a missing file.
    if (!fs::exists(ini, ec))
        return std::nullopt;
    auto doc = readIniFile(ini);
    if (!doc)
        return std::nullopt;
    return doc.take();
}

// Reads exactly four comma-separated integers, with blanks allowed around each. On failure the
// numbers before the bad one are already in out: "10,20,x,4" leaves 10 and 20 there, so a caller
// must discard or overwrite the array.
bool parseFour(std::string_view text, int (&out)[4])
{
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',');
        // The first three parts must be followed by a comma and the fourth must not, so both
        // "1,2,3" and "1,2,3,4,5" are refused.
        if ((i < 3) == (comma == std::string_view::npos))
            return false;
        std::string_view part = text.substr(0, comma);
        // parseIniInteger accepts no blanks, and the document trims only the ends of the whole
        // value, so "1, 2, 3, 4" needs this trimming for each part.
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
            part.remove_suffix(1);
        const auto n = parseIniInteger(part);
        if (!n)
            return false;
        out[i] = *n;
        text = i < 3 ? text.substr(comma + 1) : std::string_view{};
    }
    return true;
}

std::string fourText(const int (&v)[4])
{
    return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "," +
           std::to_string(v[3]);
}

std::string sizedKey(std::string_view key, int width, int height)
{
    return std::string(key) + "(" + std::to_string(width) + "x" + std::to_string(height) + ")";
}

}  // namespace

// Values for a record before any INI file is read. Members not set here, such as webpQuality, keep
// the zero, false or empty value from their declaration.
Settings startSettings()
{
    Settings s;
    s.jpegQuality = 80;
    s.gifCode = kDefaultGifCode;
    s.tiffCompression = 1;
    s.overwrite = true;
    s.backColour = kSystemButtonShadowColour;
    s.selectColour = kSystemHighlightColour;
    s.thumbWidth = 94;
    s.thumbHeight = 94;
    s.exif = false;
    s.exifPhoto = true;
    s.useShellPreview = true;
    s.fileIcon = false;
    s.maxImage = 200;
    s.sampleMode = 0;
    s.sampleModeW = 1;
    s.j2kLossless = false;
    s.pngLevel = 0;
    s.j2kQuality = 0;
    s.folderDrag = false;
    s.folderReadOnly = true;
    s.keepMetadata = false;
    s.exifOrient = true;
    s.autoOrient = false;
    return s;
}

// Values for keys that an existing file lacks or holds as unreadable numbers. They differ from
// startSettings on purpose of use: with no readable file loadSettings leaves exif as passed in,
// while a file without the EXIF key sets it to true.
Settings keyDefaults()
{
    Settings s = startSettings();
    s.exif = true;
    s.useShellPreview = false;
    s.sampleMode = 3;
    s.pngLevel = 5;
    s.j2kQuality = 80;
    return s;
}

std::optional<std::int32_t> parseIniInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    // Requires a digit after the prefix: a bare "0x" stays decimal and fails at the x, and a bare
    // "$" is left empty and refused below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // The negative decimal limit is one larger, so "-2147483648" is accepted while "2147483648" is
    // not.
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
        // Checking after every digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit arithmetic cannot overflow however long the text is.
        if (value > limit)
            return std::nullopt;
    }
    // Hexadecimal is a 32-bit pattern: $FF00000D is the colour -16777203.
    const std::uint32_t bits = negative ? 0u - std::uint32_t(value) : std::uint32_t(value);
    return std::int32_t(bits);
}

// Updates the record in place. When no file can be read the members keep what the caller passed
// in, so the record must be filled beforehand.
void loadSettings(const fs::path& ini, Settings& settings)
{
    if (const auto doc = existingIni(ini)) {
        const Settings defaults = keyDefaults();
        for (const KeyField& k : kKeys) {
            if (const auto text = doc->value(kConfigSection, k.key))
                readField(settings, k.field, *text, defaults);
            else if (!doc->damaged())
                copyField(settings, defaults, k.field);
            // In a damaged file an absent key may have been lost with the
            // damage: it was never read, so it keeps its current value.
        }
    }
    // The lower bounds apply whether or not a file was read: a stored MAXIMAGE of 50 becomes 100,
    // and a SIZEX of 10 becomes 64.
    if (settings.maxImage < 100)
        settings.maxImage = 100;
    if (settings.thumbWidth < 64)
        settings.thumbWidth = 64;
    if (settings.thumbHeight < 64)
        settings.thumbHeight = 64;
}

// Changes the document in memory first and writes it once at the end, so a refused value returns
// an error with the file untouched. Keys outside kDialogKeys, such as LASTPATH, keep what the file
// holds.
Status saveDialogSettings(const fs::path& ini, const Settings& settings)
{
    IniFile doc;
    std::error_code ec;
    if (fs::exists(ini, ec)) {
        auto existing = readIniFile(ini);
        if (!existing)
            return existing.error();  // rewriting it would lose what could not be read
        doc = existing.take();
    } else {
        // exists returns false both for a missing file and for a failed query; only the error code
        // tells them apart, and only a missing file may be created.
        if (ec)
            return Error::io("cannot look for the settings file: " + ec.message());
        // A bare file name has an empty parent path, which create_directories would report as an
        // error. writeIniFile needs the folder to exist.
        if (const fs::path folder = ini.parent_path(); !folder.empty()) {
            fs::create_directories(folder, ec);
            if (ec)
                return Error::io("cannot create the settings folder: " + ec.message());
        }
    }
    for (std::string_view key : kDialogKeys)
        if (!doc.setValue(kConfigSection, key, storedText(settings, keyField(key).field)))
            return Error::invalidArgument("the value of " + std::string(key) + " cannot be stored");
    return writeIniFile(ini, doc);
}

void saveLastPath(const fs::path& ini, const std::string& lastPath)
{
    auto doc = existingIni(ini);
    if (!doc)
        return;  // the file is not created for this
    // A path with a line break cannot be stored; the old value stays.
    if (doc->setValue(kConfigSection, "LASTPATH", lastPath))
        (void)writeIniFile(ini, *doc);
}

// Prefers an INI file beside the program: "/opt/app/tool" gives "/opt/app/tool.ini" if the folder
// is writable. Otherwise the file goes under the user's configuration folder. The environment
// values come in as arguments, so the choice depends on them and the folder's access rights alone.
std::filesystem::path iniPathFor(const fs::path& executable, const char* xdgConfigHome, const char* home)
{
    fs::path beside = executable;
    beside.replace_extension(".ini");
    const fs::path folder = executable.has_parent_path() ? executable.parent_path() : fs::path(".");
    if (::access(folder.c_str(), W_OK) == 0)
        return beside;
    // XDG_CONFIG_HOME counts only as an absolute path, as the XDG rules say.
    fs::path config;
    if (xdgConfigHome && *xdgConfigHome && fs::path(xdgConfigHome).is_absolute())
        config = xdgConfigHome;
    else
        config = fs::path(home ? home : "") / ".config";
    return config / "vantelo" / "vantelo.ini";
}

std::filesystem::path iniPathFor(const fs::path& executable)
{
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        // The password database stands in when HOME is unset or empty. pw_dir points into storage
        // that a later getpwuid call may overwrite, so it is used at once.
        if (const passwd* pw = ::getpwuid(::getuid()))
            home = pw->pw_dir;
    }
    return iniPathFor(executable, std::getenv("XDG_CONFIG_HOME"), home);
}

std::filesystem::path executablePath()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

std::optional<WindowPlacement> loadPlacement(const fs::path& ini, int screenWidth, int screenHeight)
{
    const auto doc = existingIni(ini);
    if (!doc || !doc->hasSection(kPlacementSection))
        return std::nullopt;

    // The rectangle for this screen size, else the one saved last on any screen.
    const auto rectangle = [&](std::string_view key, int (&out)[4]) {
        // On a 1920 by 1080 screen this tries "NormPos(1920x1080)", then "NormPos". A sized entry
        // that does not parse also falls through to the plain one.
        for (const std::string& name : {sizedKey(key, screenWidth, screenHeight), std::string(key)})
            if (const auto text = doc->value(kPlacementSection, name); text && parseFour(*text, out))
                return true;
        return false;
    };
    const auto integer = [&](std::string_view key) {
        const auto text = doc->value(kPlacementSection, key);
        return text ? parseIniInteger(*text).value_or(0) : 0;
    };

    WindowPlacement p;
    if (!rectangle("NormPos", p.normPos))
        return std::nullopt;
    // Only NormPos is required. The zeroing also clears numbers that a failed parseFour left
    // behind.
    if (!rectangle("MinMaxPos", p.minMaxPos))
        for (int& v : p.minMaxPos)
            v = 0;
    p.flags = integer("Flags");
    p.showCmd = integer("ShowCmd");
    p.pixelsPerInch = integer("PixelsPerInch");
    return p;
}

// Writes each rectangle twice, under the plain key and under the key for this screen size. Entries
// for other screen sizes stay, so each size keeps its own last rectangle.
Status savePlacement(const fs::path& ini, const WindowPlacement& placement, int screenWidth, int screenHeight)
{
    auto doc = existingIni(ini);
    if (!doc)
        return Error::io("no readable settings file to keep the placement in");
    const std::string minMax = fourText(placement.minMaxPos);
    const std::string norm = fourText(placement.normPos);
    const std::pair<std::string, std::string> values[] = {
        {"Flags", std::to_string(placement.flags)},
        {"ShowCmd", std::to_string(placement.showCmd)},
        {"PixelsPerInch", std::to_string(placement.pixelsPerInch)},
        {"MinMaxPos", minMax},
        {"NormPos", norm},
        {sizedKey("MinMaxPos", screenWidth, screenHeight), minMax},
        {sizedKey("NormPos", screenWidth, screenHeight), norm},
    };
    for (const auto& [key, value] : values)
        doc->setValue(kPlacementSection, key, value);
    return writeIniFile(ini, *doc);
}

bool HasMMX()
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the processor does not support the requested leaf, and the
    // registers then hold no answer.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (edx & (1u << 23)) != 0;
#else
    return true;
#endif
}

}  // namespace vantelo
