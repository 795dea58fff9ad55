// The command line of vantelo-convert: parsing into a job and its run options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace vantelo::cli {

/// Puts the operation and its parameters into a job.
void applyOperation(const Options& options, ConversionJob& job);

/// The outcome of parsing: options, or a message for exit status 2.
struct Parsed {
    Options options;
    std::string error;
};

Parsed parseArguments(const std::vector<std::string>& args);

/// The --help text.
std::string usageText();

}  // namespace vantelo::cli
