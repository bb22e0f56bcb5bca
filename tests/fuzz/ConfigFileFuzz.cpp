// Feeds arbitrary bytes to the settings-file and recent-files readers. A settings file that
// loads must save and load again into the same text.
#include "core/Config.h"
#include "core/ConfigList.h"
#include "tests/fuzz/FuzzFiles.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The readers log every bad value: keep the log, and the files saved, in a folder of our own.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::OpenScratchLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A work folder named by the input would be created on this machine.
    if (korvel::fuzz::ScratchFolder().empty() || text.find("TempFolder") != std::string_view::npos)
        return 0;
    const std::string path = korvel::fuzz::InputFile(data, size);
    if (path.empty())
        return 0;

    CConfigList list;
    list.Load(path);
    if (list.Entries().size() > CConfigList::kMaxEntries)
        __builtin_trap();

    static const auto config = std::make_unique<CConfig>();
    if (!config->Load(path))
        return 0;
    const auto first = korvel::fuzz::ScratchFolder() / "first.ini";
    const auto second = korvel::fuzz::ScratchFolder() / "second.ini";
    if (!config->Save(first))
        return 0;
    const auto reread = std::make_unique<CConfig>();
    if (!reread->Load(first) || !reread->Save(second) || korvel::fuzz::ReadAll(first) != korvel::fuzz::ReadAll(second))
        __builtin_trap(); // a file the program wrote must read back as written
    return 0;
}
