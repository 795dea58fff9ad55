// Filling "%d" and "%s" in a (translated) message text without printf, so a
// catalogue text can never read arguments that are not there.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vantelo {

/// Each "%d" or "%s" of pattern, in order, takes the next argument; "%%" is "%";
/// placeholders beyond the arguments are left as they stand.
inline std::string formatText(std::string_view pattern, std::initializer_list<std::string> args)
{
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char c = pattern[i + 1];
            if (c == '%') {
                out += '%';
                ++i;
                continue;
            }
            if ((c == 'd' || c == 's') && next != args.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace vantelo
