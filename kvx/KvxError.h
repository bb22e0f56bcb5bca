#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kvx {

// The library's one exception: every refused conversion (code 574) and every failed driver call.
class kvx_error : public std::runtime_error
{
public:
    // text: the entry point's name or the conversion's text; the message names the code.
    kvx_error(std::int32_t code, const std::string& text);
    ~kvx_error() override;

    const char* what() const noexcept override;
    std::int32_t code() const noexcept { return code_; }

private:
    std::int32_t code_;
    std::string message_;
};

} // namespace kvx
