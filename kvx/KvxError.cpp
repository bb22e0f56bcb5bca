#include "kvx/KvxError.h"

#include "kvx/EnumName.h"
#include "kvx/ReturnCode.h"

#include <fmt/format.h>

namespace kvx {

namespace {

std::string compose_message(std::int32_t code, const std::string& text)
{
    // Throwers only pass named codes; a stray one still gives a readable error rather than
    // an exception from inside the exception's constructor.
    if (!find_name(return_code_names(), code))
        return fmt::format("{} failed with error {}", text, code);
    return fmt::format("{} failed with error {}", text, static_cast<return_code_t>(code));
}

} // namespace

kvx_error::kvx_error(std::int32_t code, const std::string& text)
    : std::runtime_error(text), code_(code), message_(compose_message(code, text))
{
}

kvx_error::~kvx_error() = default;

const char* kvx_error::what() const noexcept
{
    return message_.c_str();
}

} // namespace kvx
