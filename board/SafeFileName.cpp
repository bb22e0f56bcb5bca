/*
 * Builds the name in a single pass, copying the characters that pass the filters.
 */
#include "board/SafeFileName.h"

#include <string_view>

std::string SafeFileName(std::string_view text)
{
    constexpr std::string_view kRefused = "/\\<>:\"|?*";
    std::string name;
    name.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || kRefused.find(c) != std::string_view::npos)
            continue;
        // Looks at the output, not the input, so "a./.b" also becomes "a.b".
        if (c == '.' && !name.empty() && name.back() == '.')
            continue;
        name.push_back(c);
    }
    if (name.empty() || name == ".")
        return "_";
    return name;
}
