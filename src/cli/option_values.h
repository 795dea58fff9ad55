// Reading option values as their rows say: numbers, colours, lists and names, each checked.
#pragma once

#include <string>

#include "option_table.h"

namespace vantelo::cli {

/// Reads text as the row's kind into value; the refusal message (with the
/// option's name) when the value is not taken, else empty. Custom rows are
/// not read here.
std::string readValue(const OptionRow& row, const std::string& arg, const std::string& text, Value& value);

}  // namespace vantelo::cli
