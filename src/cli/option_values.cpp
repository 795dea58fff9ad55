// Reading option values: numbers, colours, lists and names, each checked against its row.
#include "option_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vantelo::cli {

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
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> parseHundredths(const std::string& text)
{
    const auto value = parseReal(text);
    if (!value)
        return std::nullopt;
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
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool inRange(double value, const Range& range)
{
    return value >= range.lo && value <= range.hi;
}

namespace {

enum class Match { AnyCase, LowerCase, Exact };

// The index of the name text matches, from first to last; -1 when none does.
// LowerCase: text must be the name in lower case.
int nameIndex(NameAt names, Match match, const std::string& text, int first, int last)
{
    for (int k = first; k <= last; ++k) {
        const std::string name(names(k));
        if (name.empty())
            continue;
        const bool same = match == Match::AnyCase     ? lowered(name) == lowered(text)
                          : match == Match::LowerCase ? lowered(name) == text
                                                      : name == text;
        if (same)
            return k;
    }
    return -1;
}

std::string readNamedIndex(const OptionRow& row, const std::string& arg, const std::string& v, Value& value)
{
    const Range& range = row.ranges[0];
    int index = -1;
    if (auto n = parseInt(v))
        index = *n;
    else if ((index = nameIndex(row.names, Match::AnyCase, v, range.lo, range.hi)) < 0 && row.otherNames)
        index = nameIndex(row.otherNames, Match::Exact, v, range.lo, range.hi);
    if (!inRange(index, range)) {
        const std::string choices = row.choices.empty() ? namesOf(row, ", ") + " or " + rangeText(range, "..")
                                                        : withRanges(row.choices, row);
        return arg + ": unknown " + std::string(row.what) + " '" + v + "' (" + choices + ")";
    }
    value.number = index;
    return {};
}

}  // namespace

std::string readValue(const OptionRow& row, const std::string& arg, const std::string& v, Value& value)
{
    value.text = v;
    const std::string refused = arg + ": " + v + " is not ";
    switch (row.kind) {
    case ValueKind::Flag:
    case ValueKind::Custom:
        return {};
    case ValueKind::Text:
        if (!row.refusal.empty() && v.empty())
            return arg + " " + std::string(row.refusal);
        return {};
    case ValueKind::Int: {
        const auto n = parseInt(v);
        if (!row.bounded()) {
            if (!n)
                return refused + "an integer";
        } else if (!n || !inRange(*n, row.ranges[0])) {
            return refused + std::string(row.what.empty() ? "a number" : row.what) + " from " +
                   rangeText(row.ranges[0], " to ");
        }
        value.number = *n;
        return {};
    }
    case ValueKind::Real:
    case ValueKind::Hundredths: {
        const bool real = row.kind == ValueKind::Real;
        const auto n = real ? parseReal(v) : parseHundredths(v);
        if (!n || !inRange(*n, row.ranges[0]))
            return refused + std::string(row.what) + " from " + rangeText(row.ranges[0], " to ");
        if (real)
            value.real = *n;
        else
            value.number = int(*n);
        return {};
    }
    case ValueKind::Colour: {
        const auto c = parseColour(v);
        if (!c)
            return refused + "a colour RRGGBB";
        value.colour = *c;
        return {};
    }
    case ValueKind::Choice: {
        const int k = nameIndex(row.names, row.anyCase ? Match::AnyCase : Match::LowerCase, v, 0, row.count - 1);
        if (k < 0) {
            if (!row.refusal.empty())
                return arg + " " + std::string(row.refusal);
            return arg + ": unknown value '" + v + "' (one of " + namesOf(row, ", ") + ")";
        }
        value.number = k;
        return {};
    }
    case ValueKind::NamedIndex:
        return readNamedIndex(row, arg, v, value);
    case ValueKind::IntList: {
        auto numbers = parseIntList(v, std::size_t(row.count));
        bool taken = numbers.has_value();
        for (int i = 0; taken && i < row.count && i < int(row.ranges.size()); ++i)
            taken = inRange((*numbers)[std::size_t(i)], row.ranges[std::size_t(i)]);
        if (!taken)
            return refused + withRanges(row.what, row);
        value.numbers = std::move(*numbers);
        return {};
    }
    }
    return {};
}

}  // namespace vantelo::cli
