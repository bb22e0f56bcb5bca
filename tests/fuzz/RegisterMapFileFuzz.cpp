// Feeds arbitrary bytes to the coprocessor register map reader. A map that reads must hold only
// registers in range and pauses of 1 to 9999 ms, and must write and read back the same.
#include "core/FileException.h"
#include "tests/fuzz/FuzzFiles.h"
#include "tools/diag/RegisterMapFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The reader logs every refused line: keep that log, and the file written back, out of the build tree.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::OpenScratchLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = korvel::fuzz::InputFile(data, size);
    if (path.empty())
        return 0;
    CRegisterMap map;
    try {
        if (!cpfmap::ReadMapFile(path, map))
            return 0;
    } catch (const CFileException&) {
        return 0;
    }
    CRegisterMap registers;
    for (const CAddressValue& entry : map) {
        if (entry.IsPause()) {
            if (entry.value < cpfmap::kMinPause_ms || entry.value > cpfmap::kMaxPause_ms)
                __builtin_trap();
        } else if (entry.address >= cpfmap::kRegisterCount) {
            __builtin_trap();
        } else {
            registers.push_back(entry);
        }
    }
    if (korvel::fuzz::ScratchFolder().empty())
        return 0;
    const std::filesystem::path copy = korvel::fuzz::ScratchFolder() / "map.txt";
    CRegisterMap back;
    try {
        cpfmap::WriteMapFile(registers, copy);
        if (!cpfmap::ReadMapFile(copy, back) || back != registers)
            __builtin_trap();
    } catch (const CFileException&) {
        return 0;
    }
    return 0;
}
