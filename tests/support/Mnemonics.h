#pragma once

#include <QString>

namespace korvel::test {

// True when text holds an "&" that is not one of a pair "&&": what a widget without mnemonic
// handling would print as it stands.
inline bool HasLoneAmpersand(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                ++i;
            else
                return true;
        }
    return false;
}

} // namespace korvel::test
