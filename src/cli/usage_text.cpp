// vantelo-convert's --help text, laid out from the option table.
#include <algorithm>
#include <string>
#include <vector>

#include "cli_options.h"
#include "option_table.h"

namespace vantelo::cli {
namespace {

constexpr std::size_t kHelpColumn = 25;      // where help text starts
constexpr std::size_t kListWidth = 81;       // an option's value list breaks after a '|' past this
constexpr std::size_t kOperationWidth = 93;  // an operation's options break past this
constexpr std::size_t kOperationIndent = 10; // and go on this far in

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// The row's usage; a choice without one shows its names.
std::string usageOf(const OptionRow& row)
{
    if (row.usage.empty() && (row.kind == ValueKind::Choice || row.kind == ValueKind::NamedIndex))
        return namesOf(row, "|");
    return withRanges(row.usage, row);
}

// Appends text to the last line of out, breaking after each '|' (and, with
// spaced, before text) where the line would pass width; new lines start at indent.
void flow(std::vector<std::string>& out, const std::string& text, bool spaced, std::size_t width, std::size_t indent)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('|', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string piece = text.substr(start, end - start);
        const std::string gap = spaced && start == 0 && out.back().size() > indent ? " " : "";
        if (out.back().size() > indent && out.back().size() + gap.size() + piece.size() > width)
            out.push_back(std::string(indent, ' ') + piece);
        else
            out.back() += gap + piece;
        start = end;
    }
}

// "  -o, --output DIR       help", usage forms and help lines paired, more help
// lines under the help column.
std::vector<std::string> optionLines(const OptionRow& row, std::size_t width)
{
    const std::string head = std::string(row.shortName ? std::string("  -") + row.shortName + ", " : "      ") +
                             std::string(row.name);
    const std::vector<std::string> forms = linesOf(usageOf(row));
    const std::vector<std::string> help = linesOf(withRanges(row.help, row));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < std::max<std::size_t>({1, forms.size(), help.size()}); ++i) {
        out.push_back(i == 0 || i < forms.size() ? head : "");
        if (i < forms.size())
            flow(out, " " + forms[i], false, width, out.back().size() + 1);
        if (i < help.size()) {
            std::string& line = out.back();
            line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
            line += help[i];
        }
    }
    return out;
}

// Each operation's own options as "[--name USAGE]" after its last line, then
// the lines those options add.
void addModifiers(std::vector<std::string>& out, const OptionRow& operation)
{
    const auto table = optionTable();
    if (std::none_of(table.begin(), table.end(), [&](const OptionRow& row) { return row.modifies.has(*operation.selects); }))
        return;
    if (operation.help.ends_with('\n'))
        out.push_back(std::string(kOperationIndent, ' '));
    else if (operation.help.empty())
        out.back().resize(std::max(out.back().size(), kHelpColumn), ' ');
    const OptionRow* previous = nullptr;
    std::vector<std::string> notes;
    for (const OptionRow& row : table) {
        if (!row.modifies.has(*operation.selects))
            continue;
        std::string item = std::string(row.name) + (row.takesValue() ? " " + usageOf(row) : "");
        const bool alternative = previous && (row.orPrevious || row.excludes == previous->name);
        if (alternative) {
            out.back().pop_back();  // the ']' of the previous item
            item = (row.takesValue() || previous->takesValue() ? " | " : "|") + item + "]";
            flow(out, item, false, kOperationWidth, kOperationIndent);
        } else {
            flow(out, "[" + item + "]", out.back().size() > kHelpColumn || !operation.help.empty(), kOperationWidth,
                 kOperationIndent);
        }
        if (!row.help.empty())
            notes.push_back(withRanges(row.help, row));
        if (!row.needs.empty())
            notes.push_back(std::string(row.name) + " goes with " + std::string(row.needs) + " (" +
                            std::string(row.needsWhy) + ")");
        previous = &row;
    }
    if (out.back().find_first_not_of(' ') == std::string::npos)
        out.pop_back();
    for (const std::string& note : notes)
        out.push_back(std::string(kOperationIndent, ' ') + note);
}

}  // namespace

std::string usageText()
{
    std::vector<std::string> out = {"Usage: vantelo-convert [OPTION]... FILE...",
                                    "Convert image files into another folder; results never overwrite existing files.",
                                    ""};
    const auto table = optionTable();
    for (const OptionRow& row : table)
        if (!row.hidden && !row.isOperation() && !row.isModifier())
            for (std::string& line : optionLines(row, kListWidth))
                out.push_back(std::move(line));
    out.push_back("");
    out.push_back("Operations (at most one per run; without one the files are only re-encoded):");
    const OptionRow* last = nullptr;  // the operation row before, when it had no value or help
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionRow& row = table[i];
        if (!row.isOperation())
            continue;
        const bool plain = !row.takesValue() && row.help.empty();
        if (plain && last)
            out.back() += " | " + std::string(row.name);
        else
            for (std::string& line : optionLines(row, kOperationWidth))
                out.push_back(std::move(line));
        last = plain ? &row : nullptr;
        // The operation's options follow the last row that selects it.
        bool lastOfIt = true;
        for (std::size_t k = i + 1; k < table.size(); ++k)
            if (table[k].selects == row.selects)
                lastOfIt = false;
        if (lastOfIt)
            addModifiers(out, row);
    }
    out.push_back("");
    out.push_back("Exit status: 0 every file converted, 1 one or more failed, 2 bad usage,");
    out.push_back("128 + the signal when Ctrl-C or kill stopped the run (a second one stops at once).");
    std::string text;
    for (const std::string& line : out)
        text += line + "\n";
    return text;
}

}  // namespace vantelo::cli
