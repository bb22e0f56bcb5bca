#include "core/ErrorText.h"

#include "platform/Format.h"

#include <cerrno>
#include <cstring>

std::string ErrorText(std::uint32_t code)
{
    if (code == 0)
        code = static_cast<std::uint32_t>(errno);
    if (code & 0x20000000u)
        return platform::Format("User Error: %d", static_cast<std::int32_t>(code));
    // The untranslated description, null for a number the C library does not know.
    if (const char* text = strerrordesc_np(static_cast<int>(code)))
        return text;
    return platform::Format("Error %lu", code);
}
