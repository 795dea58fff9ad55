// vantelo-convert's options, one row each: what value it takes, what it fills, its help.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"

namespace vantelo::cli {

/// What an option's value is.
enum class ValueKind {
    Flag,        ///< no value
    Text,        ///< any text (with a refusal: any but empty)
    Int,         ///< an integer in range (the default range: any)
    Real,        ///< a number in range
    Hundredths,  ///< a number in range, kept in hundredths (1.5 -> 150)
    Colour,      ///< RRGGBB or #RRGGBB
    Choice,      ///< one of names, kept as its index
    NamedIndex,  ///< a name or its number in range, kept as the number
    IntList,     ///< a fixed count of comma-separated integers, each in its range
    Custom,      ///< read by the row's own reader
};

/// The values a number takes: lo..hi in units of 1/scale, shown with unit.
struct Range {
    int lo = std::numeric_limits<int>::min();  ///< the default range takes any int
    int hi = std::numeric_limits<int>::max();
    int scale = 1;
    std::string_view unit = {};
};

/// True when value (in the range's units) lies in range.
inline bool inRange(double value, const Range& range)
{
    return value >= range.lo && value <= range.hi;
}

/// A value as its kind read it.
struct Value {
    std::string text;  ///< the argument as given
    int number = 0;    ///< Int, Hundredths, Choice, NamedIndex; Flag: flagValue
    double real = 0;   ///< Real
    std::uint32_t colour = 0;
    std::vector<int> numbers;  ///< IntList
};

/// Names a choice takes, by index (empty for none).
using NameAt = std::string_view (*)(int index);

/// A set of operations.
struct OperationSet {
    std::uint32_t bits = 0;
    constexpr OperationSet() = default;
    constexpr OperationSet(std::initializer_list<OperationKind> kinds)
    {
        for (OperationKind k : kinds)
            bits |= 1u << int(k);
    }
    constexpr bool has(OperationKind k) const { return bits >> int(k) & 1u; }
    constexpr bool empty() const { return bits == 0; }
};

struct OptionRow;
/// A Custom row's reader: fills o from value given to the option typed as arg;
/// the message when the value is refused.
using ReadValue = std::string (*)(const OptionRow& row, const std::string& arg, const std::string& value, Options& o);
/// Where a read value goes.
using StoreValue = void (*)(Options& o, const Value& value);

/// One option. Text in usage, help and refusals may name a range as "{0}"
/// ("lo..hi") or "{0 to}" ("lo to hi"), where 0..2 picks the range.
struct OptionRow {
    std::string_view name;  ///< "--output"
    char shortName = 0;     ///< 'o' for "-o"; one that takes a value also reads "-oVALUE"
    ValueKind kind = ValueKind::Flag;
    std::array<Range, 3> ranges = {};  ///< Int, Real, Hundredths, NamedIndex: [0]; IntList: one per number
    int count = 0;                     ///< IntList: how many numbers; Choice, NamedIndex: how many names
    NameAt names = nullptr;            ///< Choice, NamedIndex: the names; NamedIndex shows those in ranges[0]
    NameAt otherNames = nullptr;       ///< NamedIndex: names also taken, matched exactly
    bool anyCase = false;              ///< Choice: names match in any case (else only in lower case);
                                       ///< NamedIndex names always match in any case
    std::string_view what = {};        ///< the value in a refusal: "a number", "blend mode", ...
    std::string_view choices = {};     ///< NamedIndex: the list in a refusal (default: the names and the range)
    std::string_view missing = "needs a value";  ///< said when the value is missing
    std::string_view refusal = {};     ///< said instead of the kind's own refusal (Text: of an empty value)
    std::optional<OperationKind> selects = {};   ///< the operation this option chooses
    bool sharesOperation = false;      ///< with the other rows selecting it: one of them, once
    OperationSet modifies = {};        ///< the operations this option belongs to
    std::string_view excludes = {};    ///< an option that cannot be given with this one
    std::string_view needs = {};       ///< an option this one goes with
    std::string_view needsWhy = {};    ///< the reason, for the refusal and the help
    bool orPrevious = false;           ///< shown as an alternative to the row before it
    StoreValue store = nullptr;        ///< where the value goes
    ReadValue read = nullptr;          ///< Custom
    std::string_view usage = {};       ///< after the name in the help; "\n" starts another form
    std::string_view help = {};        ///< lines of help, one per usage form then more
    bool hidden = false;               ///< left out of the help
    /// A codec setting's option: the value goes to o.codec.
    const CodecSetting* codecSetting = nullptr;
    const CodecOption* codecOption = nullptr;

    bool takesValue() const { return kind != ValueKind::Flag; }
    bool bounded(int index = 0) const { return ranges[std::size_t(index)].lo != Range{}.lo || ranges[std::size_t(index)].hi != Range{}.hi; }
    bool isOperation() const { return selects.has_value(); }
    bool isModifier() const { return !modifies.empty(); }
};

/// All options, in the order the help shows them.
std::span<const OptionRow> optionTable();

/// The row for "--name" or "-x"; null when there is none.
const OptionRow* findOption(std::string_view arg);
/// The row with a short name that takes a value ("-oDIR"); null when there is none.
const OptionRow* findShortWithValue(char shortName);

/// text with "{0}", "{1 to}", ... replaced by the row's ranges and "{names}" by its
/// names joined by spaces.
std::string withRanges(std::string_view text, const OptionRow& row);
/// "lo to hi" (to = " to ") or "lo..hi" (to = "..") of a range, in its unit.
std::string rangeText(const Range& range, std::string_view to);
/// The names of a row, lower case, joined by separator (NamedIndex: those in its range).
std::string namesOf(const OptionRow& row, std::string_view separator);

}  // namespace vantelo::cli
