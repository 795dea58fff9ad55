// Reading option values as their rows say: numbers, colours, lists and names, each checked.
#include "option_values.h"

#include "value_text.h"

namespace vantelo::cli {

namespace {

// Turns one option's text into the field of Value that the row's kind calls for, or into a refusal
// message; an empty result means the text was taken. readValue switches on the kind, lets the
// value_text parsers convert, then applies the row's ranges. Kinds given by name go through
// nameIndex, directly or by way of readNamedIndex. Typed fields are written only once their checks
// have passed.
enum class Match { AnyCase, LowerCase, Exact };

// The index of the name text matches, from first to last; -1 when none does.
// LowerCase: text must be the name in lower case.
int nameIndex(NameAt names, Match match, const std::string& text, int first, int last)
{
    for (int k = first; k <= last; ++k) {
        const std::string name(names(k));
        // An empty name is a gap in the numbering; skipping it also keeps an empty text from
        // matching.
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

// A number is tried before the names, so a name that reads as an integer can't be reached by name.
// The other names come last and must match in exact case.
std::string readNamedIndex(const OptionRow& row, const std::string& arg, const std::string& v, Value& value)
{
    const Range& range = row.ranges[0];
    int index = -1;
    if (auto n = parseInt(v))
        index = *n;
    else if ((index = nameIndex(row.names, Match::AnyCase, v, range.lo, range.hi)) < 0 && row.otherNames)
        index = nameIndex(row.otherNames, Match::Exact, v, range.lo, range.hi);
    // One check covers both a number out of range and the -1 of a failed lookup, which relies on
    // range.lo being above -1.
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
    // The raw text is stored before any check, so it is set even when the value is then refused.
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
        // Hundredths are compared after scaling, so the row's bounds are in hundredths too: 1.5 is
        // checked as 150.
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
        // A count of 0 makes the last index -1, so the search finds nothing and the value is
        // refused.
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
        // parseIntList has ensured exactly row.count numbers, so the index stays inside the list.
        // Numbers beyond the last range are taken unchecked.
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
