// Reading and writing the main window's placement.
#include "settings/window_placement.h"

#include <string>
#include <string_view>
#include <utility>

#include "settings/ini_file.h"

namespace vantelo {
namespace {

namespace fs = std::filesystem;

// Takes one number per pass from the front of text, trimming blanks and tabs around it, so "10,
// 20,30,40" gives 10, 20, 30 and 40. Numbers are stored as they are read: "1,2,3" fails on its
// third pass with out[0] and out[1] already written, so a caller must not use out after false.
bool parseFour(std::string_view text, int (&out)[4])
{
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',');
        // The first three numbers must be followed by a comma and the fourth must not, so both
        // "1,2,3" and "1,2,3,4,5" are refused.
        if ((i < 3) == (comma == std::string_view::npos))
            return false;
        std::string_view part = text.substr(0, comma);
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

std::optional<WindowPlacement> loadPlacement(const fs::path& ini, int screenWidth, int screenHeight)
{
    const auto doc = readExistingIniFile(ini);
    if (!doc || !doc->hasSection(kPlacementSection))
        return std::nullopt;

    // The rectangle for this screen size, else the one saved last on any screen.
    const auto rectangle = [&](std::string_view key, int (&out)[4]) {
        // A sized value that is present but malformed does not end the search; the plain key is
        // still tried after it.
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
    // The failed parse may have left its first numbers in the array, so all four are set back to
    // 0.
    if (!rectangle("MinMaxPos", p.minMaxPos))
        for (int& v : p.minMaxPos)
            v = 0;
    p.flags = integer("Flags");
    p.showCmd = integer("ShowCmd");
    p.pixelsPerInch = integer("PixelsPerInch");
    return p;
}

Status savePlacement(const fs::path& ini, const WindowPlacement& placement, int screenWidth, int screenHeight)
{
    auto doc = readExistingIniFile(ini);
    if (!doc)
        return Error::io("no readable settings file to keep the placement in");
    const std::string minMax = fourText(placement.minMaxPos);
    const std::string norm = fourText(placement.normPos);
    // Each save overwrites the plain keys, so they hold the rectangle of the last screen used,
    // while every screen size keeps a pair of its own. This is what lets loadPlacement fall back
    // to the plain key on a screen size it has not met.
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


}  // namespace vantelo
