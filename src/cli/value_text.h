// Reading the text of option values: integers, numbers, colours and lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

/// A number as hundredths (1.5 -> 150), rounded to the nearest.
std::optional<double> parseHundredths(const std::string& text);

}  // namespace vantelo::cli
