// Reading option values: numbers, colours, lists and names, each checked against its row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "option_table.h"

namespace vantelo::cli {

/// A whole decimal integer ("12", "-3"); nothing else.
std::optional<int> parseInt(const std::string& text);
/// A finite number as strtod reads it, taking the whole text.
std::optional<double> parseReal(const std::string& text);
/// "RRGGBB" or "#RRGGBB" as 0xRRGGBB.
std::optional<std::uint32_t> parseColour(std::string text);
/// Exactly count comma-separated integers.
std::optional<std::vector<int>> parseIntList(const std::string& text, std::size_t count);
/// text in ASCII lower case.
std::string lowered(std::string text);

/// Reads text as the row's kind into value; the refusal message (with the
/// option's name) when the value is not taken, else empty. Custom rows are
/// not read here.
std::string readValue(const OptionRow& row, const std::string& arg, const std::string& text, Value& value);
/// A number as hundredths (1.5 -> 150), rounded to the nearest.
std::optional<double> parseHundredths(const std::string& text);
/// True when value (in the range's units) lies in range.
bool inRange(double value, const Range& range);

}  // namespace vantelo::cli
