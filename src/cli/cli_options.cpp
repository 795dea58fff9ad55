// Parsing vantelo-convert's arguments: a loop over the option table, every value checked for its range.
#include "cli_options.h"

#include <algorithm>

#include "option_table.h"
#include "option_values.h"

namespace vantelo::cli {
namespace {

// "--name=value" and "-oVALUE" (short options that take a value): the value,
// with arg cut down to the name.
std::optional<std::string> splitInlineValue(std::string& arg)
{
    std::optional<std::string> value;
    if (arg.rfind("--", 0) == 0) {
        // Only the first '=' splits, so "--name=a=b" gives the name "--name" and the value "a=b".
        // "--name=" gives an empty value, which still counts as given.
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
        }
    } else if (arg.size() > 2 && findShortWithValue(arg[1])) {
        // The value has to be copied out before arg is cut to its two-character name. A cluster
        // whose letter takes no value stays whole and is looked up as typed.
        value = arg.substr(2);  // -j2, -oDIR, -fpng
        arg.erase(2);
    }
    return value;
}

// "--filter and --kernel": the rows that select the row's operation.
std::string sharingNames(const OptionRow& row)
{
    std::string names;
    for (const OptionRow& other : optionTable())
        if (other.selects == row.selects)
            names += (names.empty() ? "" : " and ") + std::string(other.name);
    return names;
}

// One option typed as arg with its value (none when missing) into o; the
// message when it is refused.
std::string applyOption(const OptionRow& row, const std::string& arg, const std::optional<std::string>& value, Options& o)
{
    const bool missing = row.takesValue() && !value;
    if (row.isOperation()) {
        // A second operation is refused before its missing value is looked at, so the message
        // names the real conflict. Repeating the same operation gets past this line when its value
        // is there.
        if (o.operation && (missing || *o.operation != *row.selects))
            return arg + ": only one operation per run";
        if (o.operation && row.takesValue() && !row.sharesOperation)
            return arg + " given twice";
    }
    if (missing)
        return arg + " " + std::string(row.missing);
    // Stays at its default for flags and for Custom rows, whose read function writes into o
    // itself.
    Value v;
    if (row.kind == ValueKind::Custom) {
        if (std::string error = row.read(row, arg, *value, o); !error.empty())
            return error;
    } else if (row.takesValue()) {
        if (std::string error = readValue(row, arg, *value, v); !error.empty())
            return error;
    }
    // The value has been read by now, so a bad value is reported ahead of this clash.
    if (row.sharesOperation && o.operation)
        return sharingNames(row) + ": one of them, once";
    if (row.store)
        row.store(o, v);
    // A flag is recorded as 1, and entries keep the order in which they were typed.
    if (row.codecOption)
        o.codec.push_back({row.codecSetting, row.codecOption, row.takesValue() ? v.number : 1});
    // Set last, because the checks above need to see the operation as it was before this option.
    if (row.selects)
        o.operation = row.selects;
    return {};
}

// What the options given (in order) say together; empty when they fit.
std::string combinationError(const std::vector<const OptionRow*>& given, const Options& o)
{
    auto wasGiven = [&](std::string_view name) {
        return std::any_of(given.begin(), given.end(), [&](const OptionRow* row) { return row->name == name; });
    };
    // Checked once all arguments are read, so a modifier may stand before its operation on the
    // command line.
    for (const OptionRow* row : given)
        if (row->isModifier() && (!o.operation || !row->modifies.has(*o.operation)))
            return std::string(row->name) + " belongs to another operation than the one given";
    // One row naming the other is enough, whichever of the two was typed first.
    for (const OptionRow& row : optionTable())
        if (!row.excludes.empty() && wasGiven(row.name) && wasGiven(row.excludes))
            return std::string(row.excludes) + " and " + std::string(row.name) + " cannot be used together";
    // Works one way only: the needed option may be given alone.
    for (const OptionRow& row : optionTable())
        if (!row.needs.empty() && wasGiven(row.name) && !wasGiven(row.needs))
            return std::string(row.name) + " goes with " + std::string(row.needs) + " (" + std::string(row.needsWhy) +
                   ")";
    return {};
}

}  // namespace

void applyOperation(const Options& o, ConversionJob& job)
{
    job.operation = o.operation.value_or(OperationKind::FormatOnly);
    job.resize = o.resize;
    job.rotate = o.rotate;
    job.colour = o.colour;
    job.gamma = o.gamma;
    job.overlay = o.overlay;
    job.textOverlay = o.text;
    job.textAnchor = o.textAnchor;
    job.matrixFilter = o.filter;
    job.roundCorner = o.roundCorner;
    job.blendOverlayPath = o.blendOverlay;
}

// Stops at the first problem. The options may then be half filled, so callers must test error
// before using them.
Parsed parseArguments(const std::vector<std::string>& args)
{
    Parsed parsed;
    Options& o = parsed.options;
    auto fail = [&](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    bool onlyFiles = false;
    std::vector<const OptionRow*> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // An empty argument and a lone "-" count as files, as does everything after "--".
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        const std::optional<std::string> inlineValue = splitInlineValue(arg);
        const OptionRow* row = findOption(arg);
        if (!row)
            return fail("unknown option " + arg);
        std::optional<std::string> value = inlineValue;
        // The next argument is taken whatever it looks like: "-o -x" makes "-x" the value, and ++i
        // keeps it from being parsed again.
        if (row->takesValue() && !value && i + 1 < args.size())
            value = args[++i];
        if (std::string error = applyOption(*row, arg, value, o); !error.empty())
            return fail(error);
        if (inlineValue && !row->takesValue())
            return fail(arg + " takes no value");
        given.push_back(row);
    }
    // Comes before the help and version exit, so a bad combination is reported even with help
    // asked for.
    if (std::string error = combinationError(given, o); !error.empty())
        return fail(error);
    // These need neither files nor an output folder, so they leave before those checks.
    if (o.help || o.version)
        return parsed;
    if (o.warmThumbnails) {
        if (o.operation || !o.output.empty() || !o.format.empty())
            return fail("--warm-thumbnails takes folders only (no output folder, format or operation)");
        if (o.files.empty())
            return fail("--warm-thumbnails needs one or more folders");
        return parsed;
    }
    if (o.output.empty())
        return fail("an output folder is required (-o DIR)");
    if (o.files.empty())
        return fail("no files given");
    return parsed;
}

}  // namespace vantelo::cli
