#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Wide strings appear only at the edge of the driver support library (its wide names). The
// program's text is UTF-8, so both conversions are between UTF-8 and wchar_t code points,
// whatever the process locale; invalid input becomes U+FFFD.
std::wstring ToWideString(std::string_view text);
// Sized by the converted text, so characters beyond ASCII are never cut.
std::string ToNarrowString(std::wstring_view text);

// Each byte becomes the wide character of the same code (Latin-1 reading).
std::wstring WidenString(std::string text);

// The impedance's display text of the driver support library ("50 Ohm"), as the settings
// writers store it; empty for a value that names no impedance.
std::string ImpedanceToText(std::int32_t impedance);

// The text without the white space (blank, tab, line ends, vertical tab, form feed) at its ends.
std::string_view TrimBlanks(std::string_view text);
