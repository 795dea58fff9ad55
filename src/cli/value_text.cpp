// Reading the text of option values: integers, numbers, colours and lists.
#include "value_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vantelo::cli {

// Converts option text to typed values, giving nullopt unless the whole text fits the form.
// parseIntList builds on parseInt and parseHundredths on parseReal, so they inherit those
// refusals. No state is shared, and no messages are made here; the caller words them.
std::optional<int> parseInt(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end || text.empty())
        return std::nullopt;
    return value;
}

std::optional<double> parseReal(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Stopping short of the end refuses trailing text such as "1.5x"; isfinite refuses "inf",
    // "nan" and overflow.
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> parseHundredths(const std::string& text)
{
    const auto value = parseReal(text);
    if (!value)
        return std::nullopt;
    // In the default rounding mode ties go to the even number: 0.125 gives 12.5, then 12.
    return std::nearbyint(*value * 100);
}

std::optional<std::uint32_t> parseColour(std::string text)
{
    if (!text.empty() && text[0] == '#')
        text.erase(0, 1);
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(c); }))
        return std::nullopt;
    return std::uint32_t(std::strtoul(text.c_str(), nullptr, 16));
}

std::optional<std::vector<int>> parseIntList(const std::string& text, std::size_t count)
{
    std::vector<int> values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // An empty piece fails in parseInt, so "1,,2", "1,2," and an empty text are all refused.
        auto n = parseInt(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!n)
            return std::nullopt;
        values.push_back(*n);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (values.size() != count)
        return std::nullopt;
    return values;
}

std::string lowered(std::string text)
{
    // tolower needs a value in unsigned char's range; a negative char would be undefined
    // behaviour.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace vantelo::cli
