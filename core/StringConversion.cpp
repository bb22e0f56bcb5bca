/*
 * Converts between UTF-8 and wide text one code point at a time, and holds two small text helpers.
 * WidenString stands apart: it decodes nothing and maps byte to character.
 */
#include "core/StringConversion.h"

#include "kvx/Electrical.h"
#include "platform/Utf.h"

#include <sstream>

std::wstring ToWideString(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        out.push_back(static_cast<wchar_t>(platform::DecodeUtf8(text, pos, length)));
        // DecodeUtf8 reports through length how many bytes the character took.
        pos += length;
    }
    return out;
}

std::string ToNarrowString(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text)
        platform::AppendCodePoint(out, static_cast<char32_t>(c));
    return out;
}

std::wstring WidenString(std::string text)
{
    std::wstring out(text.size(), L'\0');
    // Through unsigned char, since a negative char would be sign-extended: byte E9 must become
    // 0xE9.
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    return out;
}

std::string ImpedanceToText(std::int32_t impedance)
{
    std::ostringstream os;
    os << static_cast<kvx::impedance_t>(impedance);
    return os.str();
}

std::string_view TrimBlanks(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // For "  ab " the first and last kept positions are 2 and 3, so the length is 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
