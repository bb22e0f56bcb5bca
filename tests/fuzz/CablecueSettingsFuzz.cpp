// Feeds arbitrary bytes to the manual switch's settings reader as its file: it must take any
// file that begins with the header it writes, and nothing else may break it.
#include "plugins/Cablecue/SwitchSettings.h"
#include "tests/fuzz/FuzzFiles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = korvel::fuzz::InputFile(data, size);
    if (path.empty())
        return 0;
    const bool valid = cablecue::CSwitchSettings::Read(path);
    constexpr std::string_view header = "[Switchcue.ini]\r\nFileVersion, 3\r\n\r\n[Preferences]\r\n";
    const std::string_view input(reinterpret_cast<const char*>(data), std::min(size, header.size()));
    if (!valid && input == header)
        __builtin_trap();
    return 0;
}
