#pragma once

#include "platform/Export.h"

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 is the text of the whole program; UTF-16 appears only in binary records and files.
// Every conversion is tolerant: an invalid sequence becomes U+FFFD, never an error.
namespace platform {

inline constexpr char32_t kReplacementChar = 0xFFFD;

KORVEL_API std::u16string Utf8ToUtf16(std::string_view text);
KORVEL_API std::string Utf16ToUtf8(std::u16string_view text);

// Appending forms, for callers that reuse their buffers.
KORVEL_API void AppendUtf8ToUtf16(std::u16string& out, std::string_view text);
KORVEL_API void AppendUtf16ToUtf8(std::string& out, std::u16string_view text);

// Encodes one code point; surrogates and values above U+10FFFF give U+FFFD.
KORVEL_API void AppendCodePoint(std::string& out, char32_t cp);

// Decodes the sequence at text[pos] (pos < size). Returns its code point, U+FFFD for an
// invalid one, and sets length to the bytes it covers (at least 1; an invalid sequence covers
// its longest valid prefix, so that replacement never swallows a following character).
KORVEL_API char32_t DecodeUtf8(std::string_view text, std::size_t pos, std::size_t& length);

// Number of characters (code points; an invalid byte counts as one).
KORVEL_API std::size_t Utf8Length(std::string_view text);

// Byte length of the first `count` characters of text, never splitting a sequence.
KORVEL_API std::size_t Utf8PrefixBytes(std::string_view text, std::size_t count);

KORVEL_API bool IsValidUtf8(std::string_view text);

// Fixed-size WCHAR fields of records: the text up to the first NUL within capacity units.
KORVEL_API std::string Utf16FieldToUtf8(const char16_t* field, std::size_t capacity);
// Stores text NUL-terminated into a field of capacity units (capacity - 1 characters at most,
// never half a surrogate pair), zero-filling the rest. Returns false when text was cut.
KORVEL_API bool Utf8ToUtf16Field(std::string_view text, char16_t* field, std::size_t capacity);

} // namespace platform
