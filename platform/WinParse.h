#pragma once

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Numbers read the way the Windows run time reads them (wcstol, wcstoul, _wtoi, wcstod in the
// "C" locale), whatever locale the process has. consumed receives the number of characters
// used, 0 when no number was found (the leading blanks are not counted then).
namespace platform {

// Leading blanks, an optional sign, then digits of base (2..36). Base 0 detects "0x"/"0X"
// (16), a leading "0" (8), else 10; base 16 also accepts the "0x" prefix. Saturates at the
// 32-bit range of Windows' long. An invalid base gives 0 with nothing consumed.
KORVEL_API std::int32_t ParseLong(std::string_view text, int base = 10, std::size_t* consumed = nullptr);

// The same for unsigned: a minus sign negates modulo 2^32 ("-1" is 4294967295); saturates at
// 4294967295 when the magnitude does not fit.
KORVEL_API std::uint32_t ParseULong(std::string_view text, int base = 10, std::size_t* consumed = nullptr);

// _wtoi: decimal ParseLong; garbage reads as 0.
KORVEL_API std::int32_t ParseInt(std::string_view text);

// wcstod in the "C" locale: leading blanks, sign, digits with an optional "." and exponent,
// "inf"/"infinity"/"nan", hexadecimal "0x1.8p3". Overflow gives +-HUGE_VAL, underflow 0.
KORVEL_API double ParseDouble(std::string_view text, std::size_t* consumed = nullptr);

} // namespace platform
