// Loading, clamping and saving the Settings record, and the INI file's location.
#include "settings/settings_file.h"

#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "imagefiles/bitmap.h"
#include "settings/codec_settings.h"
#include "settings/ini_file.h"

namespace vantelo {
namespace {

namespace fs = std::filesystem;

static_assert(std::is_same_v<std::int32_t, int>, "colours share the integer keys' reader");

using Field = std::variant<int Settings::*, bool Settings::*, std::string Settings::*>;

struct KeyField {
    std::string_view key;
    Field field;
};

// The keys of section "CONFIG" besides the codec settings' (codec_settings.cpp).
const KeyField kKeys[] = {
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
    {"LASTPATH", &Settings::lastPath},
    {"FOLDERDRAG", &Settings::folderDrag},
    {"FOLDERREADONLY", &Settings::folderReadOnly},
    {"KEEPMETADATA", &Settings::keepMetadata},
    {"EXIFORIENT", &Settings::exifOrient},
    {"AUTOORIENT", &Settings::autoOrient},
    {"MAXPIXELS", &Settings::maxPixels},
};

// The keys the settings dialog writes, in the order it writes them.
constexpr std::string_view kDialogKeys[] = {
    "JPEGQ",    "GIFDI",      "TIFFC",    "OVERWRITE",  "SELCL",       "BKGCL",  "SIZEX",
    "SIZEY",    "EXIF",       "EXIFPHOTO", "USEEXIMAGE", "FILEICON",   "MAXIMAGE", "SAMPLEMODE",
    "SAMPLEMODEW", "J2KLOSSLESS", "PNGLVL", "J2KQUALITY", "FOLDERDRAG",
    "EXIFORIENT", "AUTOORIENT",
};

// Every key of section "CONFIG": the codec settings', then the others.
std::vector<KeyField> allKeys()
{
    std::vector<KeyField> keys;
    for (const CodecSetting& setting : codecSettings())
        keys.push_back({setting.iniKey, std::visit([](auto member) { return Field(member); }, setting.stored)});
    keys.insert(keys.end(), std::begin(kKeys), std::end(kKeys));
    return keys;
}

const std::vector<KeyField>& everyKey()
{
    static const std::vector<KeyField> keys = allKeys();
    return keys;
}

const KeyField& keyField(std::string_view key)
{
    for (const KeyField& k : everyKey())
        if (k.key == key)
            return k;
    std::abort();  // a name missing from the key lists is a programmer error
}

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
            const auto n = parseIniInteger(text);
            s.*f = n ? *n != 0 : d.*f;
        }
        void operator()(std::string Settings::*f) const { s.*f = text; }
    };
    std::visit(Visitor{settings, text, defaults}, field);
}

void copyField(Settings& to, const Settings& from, const Field& field)
{
    std::visit([&](auto member) { to.*member = from.*member; }, field);
}

}  // namespace

Settings startSettings()
{
    Settings s;
    setCodecStartValues(s);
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
    s.folderDrag = false;
    s.folderReadOnly = true;
    s.keepMetadata = false;
    s.exifOrient = true;
    s.autoOrient = true;
    s.maxPixels = int(kMaxPixels);
    return s;
}

Settings keyDefaults()
{
    Settings s = startSettings();
    setCodecKeyDefaults(s);
    s.exif = true;
    s.useShellPreview = false;
    s.sampleMode = 3;
    return s;
}


void loadSettings(const fs::path& ini, Settings& settings)
{
    if (const auto doc = readExistingIniFile(ini)) {
        const Settings defaults = keyDefaults();
        for (const KeyField& k : everyKey()) {
            if (const auto text = doc->value(kConfigSection, k.key))
                readField(settings, k.field, *text, defaults);
            else if (!doc->damaged())
                copyField(settings, defaults, k.field);
            // In a damaged file an absent key may have been lost with the
            // damage: it was never read, so it keeps its current value.
        }
    }
    if (settings.maxImage < 100)
        settings.maxImage = 100;
    if (settings.thumbWidth < 64)
        settings.thumbWidth = 64;
    if (settings.thumbHeight < 64)
        settings.thumbHeight = 64;
    // The limit may only be lowered: the readers are made for pictures up to kMaxPixels.
    if (settings.maxPixels < 1 || std::uint64_t(settings.maxPixels) > kMaxPixels)
        settings.maxPixels = int(kMaxPixels);
}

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
        if (ec)
            return Error::io("cannot look for the settings file: " + ec.message());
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
    auto doc = readExistingIniFile(ini);
    if (!doc)
        return;  // the file is not created for this
    // A path with a line break cannot be stored; the old value stays.
    if (doc->setValue(kConfigSection, "LASTPATH", lastPath))
        (void)writeIniFile(ini, *doc);
}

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


}  // namespace vantelo
