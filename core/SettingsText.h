#pragma once

#include "platform/Format.h"

#include <string>
#include <string_view>

// Builds the text of a settings file: "[Section]" lines, "Key, value" lines and an empty line
// after every section.
class CSettingsText
{
public:
    std::string text;

    void Section(std::string_view name)
    {
        text += '[';
        text += name;
        text += "]\n";
    }
    void EndSection() { text += '\n'; }

    template <class... A> void Key(std::string_view key, std::string_view format, const A&... values)
    {
        text += key;
        text += ", ";
        platform::FormatTo(text, format, values...);
        text += '\n';
    }
};
