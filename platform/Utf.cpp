/*
 * Converts between UTF-8 and UTF-16 and counts, cuts and checks UTF-8 text. DecodeUtf8 is the one
 * place that judges multi-byte sequences: the converter, the counting functions and the validity
 * check step through text by the length it reports. In the other direction AppendUtf16ToUtf8 joins
 * surrogate pairs and leaves the encoding to AppendCodePoint. The fixed-field functions build on
 * these conversions.
 */
#include "platform/Utf.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Expects a code point that is no surrogate and at most U+10FFFF, as DecodeUtf8 returns. Above
// U+FFFF it writes a pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D and
// lower ten bits 0x200 give DE00.
void AppendUnit16(std::u16string& out, char32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Start of the code point after the one at i, stepping over ASCII without decoding it.
std::size_t NextCodePoint(std::string_view text, std::size_t i)
{
    if (static_cast<unsigned char>(text[i]) < 0x80)
        return i + 1;
    std::size_t len;
    DecodeUtf8(text, i, len);
    return i + len;
}

} // namespace

char32_t DecodeUtf8(std::string_view text, std::size_t pos, std::size_t& length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const unsigned char c = s[pos];
    // Covers the failures at the first byte; the loop below raises it with each accepted byte, so
    // on a later failure it holds the valid prefix.
    length = 1;
    if (c < 0x80)
        return c;
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so these
    // fall to the last branch together with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        cp = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0; // overlong
        else if (c == 0xED)
            hi = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        cp = c & 0x07;
        // F0 needs a second byte from 90 to stay at or above U+10000, and F4 one up to 8F to stay
        // within U+10FFFF.
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return kReplacementChar;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= n)
            return kReplacementChar;
        const unsigned char b = s[pos + i];
        if (i == 1 ? (b < lo || b > hi) : !IsContinuation(b))
            return kReplacementChar;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC. For
        // E2 82 41 the loop stops at 41 with length 2, and 41 is decoded next as a letter.
        cp = (cp << 6) | (b & 0x3F);
        length = i + 1;
    }
    return cp;
}

void AppendCodePoint(std::string& out, char32_t cp)
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = kReplacementChar;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 2);
    } else if (cp < 0x10000) {
        const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[4] = {
            static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 4);
    }
}

void AppendUtf8ToUtf16(std::u16string& out, std::string_view text)
{
    // Enough for the whole text: no sequence gives more units than it has bytes, four bytes giving
    // two units.
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t len;
        AppendUnit16(out, DecodeUtf8(text, i, len));
        i += len;
    }
}

void AppendUtf16ToUtf8(std::string& out, std::u16string_view text)
{
    // Only a lower bound, since one unit can take three bytes; the string grows when needed.
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Reverses the split of AppendUnit16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendCodePoint(out, cp); // a lone surrogate becomes U+FFFD there
    }
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    AppendUtf8ToUtf16(out, text);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    AppendUtf16ToUtf8(out, text);
    return out;
}

std::size_t Utf8PrefixBytes(std::string_view text, std::size_t count)
{
    std::size_t i = 0;
    // A count beyond the end of the text gives the whole size.
    while (count > 0 && i < text.size()) {
        i = NextCodePoint(text, i);
        --count;
    }
    return i;
}

std::size_t Utf8Length(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        i = NextCodePoint(text, i);
    }
    return count;
}

bool IsValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // U+FFFD may also stand in the text itself as EF BF BD. The length alone does not tell: a
        // four-byte sequence cut after its third byte fails with length 3 too, so the bytes are
        // compared.
        if (DecodeUtf8(text, i, len) == kReplacementChar &&
            !(len == 3 && text.substr(i, 3) == "\xEF\xBF\xBD"))
            return false;
        i += len;
    }
    return true;
}

std::string Utf16FieldToUtf8(const char16_t* field, std::size_t capacity)
{
    if (!field)
        return {};
    // A field filled to the last unit has no NUL; find then returns its end and all capacity units
    // are taken.
    const char16_t* end = std::find(field, field + capacity, u'\0');
    return Utf16ToUtf8(std::u16string_view(field, static_cast<std::size_t>(end - field)));
}

bool Utf8ToUtf16Field(std::string_view text, char16_t* field, std::size_t capacity)
{
    // With no room even for the NUL, only an empty text counts as stored.
    if (!field || capacity == 0)
        return text.empty();
    const std::u16string wide = Utf8ToUtf16(text);
    std::size_t n = std::min(wide.size(), capacity - 1);
    // When the cut falls inside a pair, its first half goes too. With capacity 3, "a" and U+1F600
    // make three units: n starts at 2, drops to 1, and the field holds "a" and two NULs.
    if (n < wide.size() && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF)
        --n;
    std::copy_n(wide.data(), n, field);
    std::fill(field + n, field + capacity, u'\0');
    return n == wide.size();
}

} // namespace platform
