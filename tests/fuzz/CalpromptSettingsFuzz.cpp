// Feeds arbitrary bytes to the manual calibrator's settings reader as its file. A file it
// accepts is written back as the plugin writes it and must read back to the same text.
#include "plugins/Calprompt/Config.h"
#include "tests/fuzz/FuzzFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    calprompt::CConfig config;
    config.Path = korvel::fuzz::InputFile(data, size);
    if (config.Path.empty() || !config.Read(nullptr))
        return 0;
    const std::string text = config.Text();
    std::string crlf;
    for (const char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    calprompt::CConfig again;
    again.Path = korvel::fuzz::InputFile(reinterpret_cast<const std::uint8_t*>(crlf.data()), crlf.size());
    if (again.Path.empty())
        return 0;
    if (!again.Read(nullptr) || again.Text() != text)
        __builtin_trap();
    return 0;
}
