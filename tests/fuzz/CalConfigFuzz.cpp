// Feeds arbitrary bytes to the calibration settings reader and the identity reader. Settings
// that read must write and read again into the same text.
#include "calibration/wizard/CalConfig.h"
#include "tests/fuzz/FuzzFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The readers log every bad value: keep the log, and the files written, in a folder of our own.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::OpenScratchLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = korvel::fuzz::InputFile(data, size);
    if (korvel::fuzz::ScratchFolder().empty() || path.empty())
        return 0;

    CCalConfig identity;
    identity.ReadIdentity(path);

    CCalConfig config;
    if (!config.Read(path))
        return 0;
    for (std::int32_t p = -1; p <= kCalTaskCount; ++p)
        if (!IsCalTaskSelected(0xFFFFFFFFu, config.GetTaskOrderItem(p)) && config.GetTaskOrderItem(p) != 0)
            __builtin_trap(); // the reader keeps only kinds in the order
    const auto first = korvel::fuzz::ScratchFolder() / "first.ini";
    const auto second = korvel::fuzz::ScratchFolder() / "second.ini";
    if (!config.Write(first))
        return 0;
    CCalConfig reread;
    if (!reread.Read(first) || !reread.Write(second) || korvel::fuzz::ReadAll(first) != korvel::fuzz::ReadAll(second))
        __builtin_trap(); // a file the program wrote must read back as written
    return 0;
}
